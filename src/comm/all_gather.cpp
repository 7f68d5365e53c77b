// All-gather with GEMM: every rank copies its block of B into its peers' buffers
// with a flag write per copy, then computes over the gathered B: after a wait
// kernel and one GEMM (the normal road), or by one module kernel that waits on
// the flags itself while the copies run on the copy stream (the fused road).
#include <zq_comm_kernel_name.h>
#include <zq_comm_record.h>
#include <zq_runtime.h>

#include "comm/collective_kernels.h"
#include "comm/comm_drivers.h"
#include "comm/fusion_lookup.h"
#include "comm/fused_road.h"
#include "common/log.h"
#include "common/status.h"
#include "context/handle_stream.h"
#include "context/matmul_desc.h"
#include "gemm/gemmex.h"
#include "gemm/mixed/gemmex_services.h"
#include "launch/module_kernel_launch.h"

namespace zqblaslt {

namespace {

// -1: Btype has no copy.
int copy_blocks(const RankGroup& group, int count, int chunks, tovaDataType_t Btype, zqStream_t stream)
{
    if (Btype == R_16F)
        return tova_detail::AG_copyBySDMA<__half>(group, count, chunks, stream);
    if (Btype == R_16BF)
        return tova_detail::AG_copyBySDMA<__tova_bfloat16>(group, count, chunks, stream);
    ZQBLASLT_LOG(4, "Btype is not supported currently in reduce scatter func.\n");
    return -1;
}

// This rank's block will not come: its peers, which wait for its flags, are
// released with the abort mark and fail too.
zqblasStatus_t fail_releasing_peers(const RankGroup& group, int chunks, zqStream_t stream)
{
    tova_detail::AG_abortPeers(group, chunks, stream);
    return ZQBLAS_STATUS_INTERNAL_ERROR;
}

bool bias_variant(const _zqblaslt_impl_matmul_desc* desc, const void* bias)
{
    return bias != nullptr && desc->epilogue == ZQBLASLT_EPILOGUE_BIAS;
}

}  // namespace

zqblasStatus_t zqblaslt_all_gather_gemm(const CommRequest& request, const RankGroup& group,
                                        const fuse_tune::CommFuseKernelDescSolution& solution)
{
    const GemmProblem& p = request.product;
    // The checks admitted 32-bit sizes: the lookup, the copies and the kernel record take them so.
    const int m = static_cast<int>(p.m), n = static_cast<int>(p.n), k = static_cast<int>(p.k);
    const int lda = static_cast<int>(p.A.ld), ldb = static_cast<int>(p.B.ld), ldd = static_cast<int>(p.D.ld);
    const _zqblaslt_impl_matmul_desc* desc = p.desc;
    const zqStream_t stream = request.stream;
    const fuse_tune::CommFuseKernelDescSolution record = comm_detail::pick_record(
        solution, "Call zqblaslt_all_gather_gemm with specific base Kernel: %s, copy chunk num: %d.\n",
        "Call zqblaslt_all_gather_gemm with base Kernel: %s, copy chunk num: %d.\n", 3, [&] {
            return GetSolutionFromLib(p.opA, p.opB, m, n, k, p.A.type, p.B.type, p.D.type, p.compute, p.desc, false);
        });
    const int R = group.count;
    const int chunks = record.tuneParams[3];
    // A non-positive chunk count cannot split a block: such a record takes the normal road.
    if (chunks <= 0 || !comm_detail::fused_road_fits(record, m, n, k, R, chunks)) {
        ZQBLASLT_LOG(2, "Call zqblaslt_all_gather_gemm with normal mode after kernsel.\n");
        return zqblaslt_all_gather_gemm_normal(request, group);
    }
    const float alphaValue = comm_detail::host_float(p.alpha);
    const float betaValue = comm_detail::host_float(p.beta);
    const int per = n / R;
    if (copy_blocks(group, per * ldb, chunks, p.B.type, desc->AG_copy_stream) != 0) {
        ZQBLASLT_LOG(4, "%s %s\n", "zqblaslt_all_gather_gemm", "failed to call AG_copyBySDMA.");
        return fail_releasing_peers(group, chunks, stream);
    }
    if (set_handle_stream(request.handle, stream) != ZQBLAS_STATUS_SUCCESS) {
        ZQBLASLT_LOG(4, "failed to set stream for zqblaslt handle.\n");
        return ZQBLAS_STATUS_INTERNAL_ERROR;
    }
    const unsigned long* localWords = group.local_words();
    const dim3 grid(static_cast<unsigned>((m + record.tileM - 1) / record.tileM),
                    static_cast<unsigned>(n / record.tileN), 1);
    const dim3 block(static_cast<unsigned>(record.blockSize), 1, 1);

    zqrec::CommAllGatherRecord args;
    comm_detail::set_operands(args.gemm.head, p.A.data, p.B.data, m, n, k, lda, ldb);
    args.gemm.head.D = p.output();
    args.gemm.head.ldd = ldd;
    args.gemm.alpha = alphaValue;
    args.rankNum = R;
    args.rankIndex = group.index;
    args.chunks = chunks;
    args.tilesPerRank = (n / record.tileN) / R;
    args.barrier = reinterpret_cast<const uint64_t*>(localWords);
    args.barrierValue = static_cast<uint64_t>(group.barrierValue);
    std::string name;
    if (bias_variant(desc, request.bias)) {
        name = zqname::CommKernelName::launched(record.kernelName, true);
        ZQBLASLT_LOG(2, "zqblaslt_all_gather_gemm with epilogue bias will launch Kernel name with: %s.\n",
                     name.c_str());
        args.gemm.head.C = request.bias;
        args.gemm.head.ldc = 0;
        args.gemm.beta = 1.0f;
    } else {
        name = zqname::CommKernelName::launched(record.kernelName, false);
        ZQBLASLT_LOG(2, "zqblaslt_all_gather_gemm with epilogue default will launch Kernel name with: %s.\n",
                     name.c_str());
        args.gemm.head.C = p.output();
        args.gemm.head.ldc = ldd;
        args.gemm.beta = betaValue;
    }
    if (LaunchModuleKernel(name, grid, block, 0, stream, args) != ZQBLAS_STATUS_SUCCESS) {
        ZQBLASLT_LOG(4, "%s %s\n", "zqblaslt_all_gather_gemm", "failed to launch the fused kernel.");
        return ZQBLAS_STATUS_INTERNAL_ERROR;
    }
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t zqblaslt_all_gather_gemm_normal(const CommRequest& request, const RankGroup& group)
{
    const GemmProblem& p = request.product;
    const zqStream_t stream = request.stream;
    // The checks admitted a block of B within 32 bits: the copies count it so.
    const int block = static_cast<int>(p.n / group.count * p.B.ld);
    if (copy_blocks(group, block, 1, p.B.type, stream) != 0) {
        ZQBLASLT_LOG(4, "%s %s\n", "zqblaslt_all_gather_gemm_normal", "failed to call AG_copyBySDMA.");
        return fail_releasing_peers(group, 1, stream);
    }
    if (const zqblasStatus_t waited = tova_detail::AG_waitBarrier(group, stream); waited != ZQBLAS_STATUS_SUCCESS) {
        ZQBLASLT_LOG(4, "failed to call AG_waitBarrier.\n");
        return waited;
    }
    if (set_handle_stream(request.handle, stream) != ZQBLAS_STATUS_SUCCESS) {
        ZQBLASLT_LOG(4, "failed to set stream for zqblaslt handle.\n");
        return ZQBLAS_STATUS_INTERNAL_ERROR;
    }
    zqblasStatus_t status;
    if (bias_variant(p.desc, request.bias)) {
        ZQBLASLT_LOG(2, "zqblaslt_all_gather_gemm with epilogue bias will launch normal kernel.\n");
        status = gemm_comm_fuse_gemmex(request);
    } else {
        ZQBLASLT_LOG(2, "zqblaslt_all_gather_gemm with epilogue dafault will launch normal kernel.\n");
        status = guarded([&] { return run_gemm_ex(request.handle, p); });
    }
    if (status != ZQBLAS_STATUS_SUCCESS) {
        ZQBLASLT_LOG(4, "failed to call zqblaslt_all_gather_gemm_normal.\n");
        return ZQBLAS_STATUS_INTERNAL_ERROR;
    }
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t gemm_comm_fuse_gemmex(const CommRequest& r)
{
    const GemmProblem& p = r.product;
    const bool floatCompute = p.compute == ZQBLAS_COMPUTE_32F || p.compute == ZQBLAS_COMPUTE_32F_PEDANTIC;
    const float one = 1.0f;
    // One product; the bias takes C's place, read with ldc 0 and beta one.
    const GemmExCall call{.handle = r.handle,
                          .problem = {.opA = p.opA,
                                      .opB = p.opB,
                                      .m = p.m,
                                      .n = p.n,
                                      .k = p.k,
                                      .alpha = p.alpha,
                                      .beta = &one,
                                      .A = {.data = p.A.data, .type = p.A.type, .ld = p.A.ld},
                                      .B = {.data = p.B.data, .type = p.B.type, .ld = p.B.ld},
                                      .C = {.data = r.bias, .type = p.D.type},
                                      .D = {.data = p.D.data, .type = p.D.type, .ld = p.D.ld},
                                      .compute = p.compute}};
    if (floatCompute && p.A.type == R_16F && p.B.type == R_16F && p.D.type == R_16F)
        return run_gemmex<false, __half, __half, float>(call);
    if (floatCompute && p.A.type == R_16BF && p.B.type == R_16BF && p.D.type == R_16BF)
        return run_gemmex<false, __tova_bfloat16, __tova_bfloat16, float>(call);
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

zqblasStatus_t zqblaslt_all_gather_copy(const _zqblaslt_impl_matmul_desc* desc, int count, int chunks,
                                        tovaDataType_t Btype, zqStream_t stream)
{
    if (Btype != R_16F && Btype != R_16BF) {
        ZQBLASLT_LOG(4, "Btype is not supported currently in reduce scatter func.\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    if (desc == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    const RankGroup group = rank_group(*desc, 2);
    if (const int fields = check_rank_group(group); fields != kArgumentsValid)
        return static_cast<zqblasStatus_t>(fields);
    if (count < 0 || chunks < 1) {
        ZQBLASLT_LOG(4, "Invalid count or chunks for the all gather copies.\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (copy_blocks(group, count, chunks, Btype, stream) != 0)
        return fail_releasing_peers(group, chunks, stream);
    return ZQBLAS_STATUS_SUCCESS;
}

}  // namespace zqblaslt
