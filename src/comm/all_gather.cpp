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
    const int m = request.m, n = request.n, k = request.k;
    const _zqblaslt_impl_matmul_desc* desc = request.desc;
    const zqStream_t stream = request.stream;
    const fuse_tune::CommFuseKernelDescSolution record = comm_detail::pick_record(
        solution, "Call zqblaslt_all_gather_gemm with specific base Kernel: %s, copy chunk num: %d.\n",
        "Call zqblaslt_all_gather_gemm with base Kernel: %s, copy chunk num: %d.\n", 3, [&] {
            return GetSolutionFromLib(request.transa, request.transb, m, n, k, request.Atype, request.Btype,
                                      request.Ctype, request.computeType, request.desc, false);
        });
    const int R = group.count;
    const int chunks = record.tuneParams[3];
    // A non-positive chunk count cannot split a block: such a record takes the normal road.
    if (chunks <= 0 || !comm_detail::fused_road_fits(record, m, n, k, R, chunks)) {
        ZQBLASLT_LOG(2, "Call zqblaslt_all_gather_gemm with normal mode after kernsel.\n");
        return zqblaslt_all_gather_gemm_normal(request, group);
    }
    const float alphaValue = comm_detail::host_float(request.alpha);
    const float betaValue = comm_detail::host_float(request.beta);
    const int per = n / R;
    if (copy_blocks(group, per * request.ldb, chunks, request.Btype, desc->AG_copy_stream) != 0) {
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
    comm_detail::set_operands(args.gemm.head, request.A, request.B, m, n, k, request.lda, request.ldb);
    args.gemm.head.D = request.C;
    args.gemm.head.ldd = request.ldc;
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
        args.gemm.head.C = request.C;
        args.gemm.head.ldc = request.ldc;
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
    const _zqblaslt_impl_matmul_desc* desc = request.desc;
    const zqStream_t stream = request.stream;
    const int per = request.n / group.count;
    if (copy_blocks(group, per * request.ldb, 1, request.Btype, stream) != 0) {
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
    if (bias_variant(desc, request.bias)) {
        ZQBLASLT_LOG(2, "zqblaslt_all_gather_gemm with epilogue bias will launch normal kernel.\n");
        status = gemm_comm_fuse_gemmex(request);
    } else {
        ZQBLASLT_LOG(2, "zqblaslt_all_gather_gemm with epilogue dafault will launch normal kernel.\n");
        const CommRequest& r = request;
        status = guarded([&] {
            return gemm_ex(r.handle, r.transa, r.transb, r.m, r.n, r.k, r.alpha, r.A, r.Atype, r.lda, r.B, r.Btype,
                           r.ldb, r.beta, r.C, r.Ctype, r.ldc, r.computeType, zqblasGemmAlgo_t(-1));
        });
    }
    if (status != ZQBLAS_STATUS_SUCCESS) {
        ZQBLASLT_LOG(4, "failed to call zqblaslt_all_gather_gemm_normal.\n");
        return ZQBLAS_STATUS_INTERNAL_ERROR;
    }
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t gemm_comm_fuse_gemmex(const CommRequest& r)
{
    const tovaDataType_t Atype = r.Atype, Btype = r.Btype, Ctype = r.Ctype;
    const zqblasComputeType_t computeType = r.computeType;
    const bool floatCompute = computeType == ZQBLAS_COMPUTE_32F || computeType == ZQBLAS_COMPUTE_32F_PEDANTIC;
    const float one = 1.0f;
    // The bias takes C's place, read with ldc 0 and beta one.
    const GemmExCall call{.handle = r.handle,
                          .problem = {.opA = r.transa,
                                      .opB = r.transb,
                                      .m = r.m,
                                      .n = r.n,
                                      .k = r.k,
                                      .alpha = r.alpha,
                                      .beta = &one,
                                      .A = {.data = r.A, .type = Atype, .ld = r.lda},
                                      .B = {.data = r.B, .type = Btype, .ld = r.ldb},
                                      .C = {.data = r.bias, .type = Ctype},
                                      .D = {.data = r.C, .type = Ctype, .ld = r.ldc},
                                      .compute = computeType}};
    if (floatCompute && Atype == R_16F && Btype == R_16F && Ctype == R_16F)
        return run_gemmex<false, __half, __half, float>(call);
    if (floatCompute && Atype == R_16BF && Btype == R_16BF && Ctype == R_16BF)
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
