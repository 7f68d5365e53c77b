// GEMM with reduce-scatter: every rank's partial product of rank r's column
// block lands in slot (rank index) of rank r's receive buffer, by R GEMMs (the
// normal road) or one module kernel (the fused road); the local reduce then
// meets the peers and sums the slots in rank order.
#include <vector>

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
#include "launch/module_kernel_launch.h"

namespace zqblaslt {

namespace {

// -1: Ctype has no local reduce.
int local_reduce(tovaDataType_t Ctype, void* C, const RankGroup& group, int m, int n, int ldc, zqStream_t stream)
{
    if (Ctype == R_16F)
        return tova_detail::RS_localReduce<__half>(C, group, m, n, ldc, stream);
    if (Ctype == R_16BF)
        return tova_detail::RS_localReduce<__tova_bfloat16>(C, group, m, n, ldc, stream);
    ZQBLASLT_LOG(4, "Ctype is not supported currently in reduce scatter fun.\n");
    return -1;
}

// This rank will not arrive: its peers, which wait for it in their local
// reduce, are released with the abort mark and fail too.
zqblasStatus_t fail_releasing_peers(const RankGroup& group, zqStream_t stream)
{
    tova_detail::RS_abortPeers(group, stream);
    return ZQBLAS_STATUS_INTERNAL_ERROR;
}

zqblasStatus_t finish_with_reduce(const char* driver, const CommRequest& r, const RankGroup& group)
{
    const GemmProblem& p = r.product;
    // The checks admitted 32-bit sizes: the local reduce takes them so.
    if (local_reduce(p.D.type, p.output(), group, static_cast<int>(p.m), static_cast<int>(p.n),
                     static_cast<int>(p.D.ld), r.stream) != 0) {
        ZQBLASLT_LOG(4, "%s %s\n", driver, "failed to call RS_localReduce.");
        return fail_releasing_peers(group, r.stream);
    }
    return ZQBLAS_STATUS_SUCCESS;
}

}  // namespace

zqblasStatus_t zqblaslt_gemm_reduce_scatter(const CommRequest& request, const RankGroup& group,
                                            const fuse_tune::CommFuseKernelDescSolution& solution)
{
    const GemmProblem& p = request.product;
    // The checks admitted 32-bit sizes: the lookup and the kernel record take them so.
    const int m = static_cast<int>(p.m), n = static_cast<int>(p.n), k = static_cast<int>(p.k);
    const int lda = static_cast<int>(p.A.ld), ldb = static_cast<int>(p.B.ld), ldd = static_cast<int>(p.D.ld);
    const zqStream_t stream = request.stream;
    const fuse_tune::CommFuseKernelDescSolution record = comm_detail::pick_record(
        solution, "Call zqblaslt_gemm_reduce_scatter with specific Kernel name: %s, swap: %d\n",
        "Call zqblaslt_gemm_reduce_scatter with Kernel name: %s, swap: %d\n", 1, [&] {
            return GetSolutionFromLib(p.opA, p.opB, m, n, k, p.A.type, p.B.type, p.D.type, p.compute, p.desc, false);
        });
    const int R = group.count;
    if (!comm_detail::fused_road_fits(record, m, n, k, R, 0)) {
        ZQBLASLT_LOG(2, "Call zqblaslt_gemm_reduce_scatter with normal mode after kernsel.\n");
        return zqblaslt_gemm_reduce_scatter_normal(request, group);
    }
    const float alphaValue = comm_detail::host_float(p.alpha);
    const float betaValue = comm_detail::host_float(p.beta);
    if (set_handle_stream(request.handle, stream) != ZQBLAS_STATUS_SUCCESS) {
        ZQBLASLT_LOG(4, "%s %s\n", "zqblaslt_gemm_reduce_scatter", "failed to set stream for zqblaslt handle.");
        return fail_releasing_peers(group, stream);
    }
    const unsigned tilesM = static_cast<unsigned>((m + record.tileM - 1) / record.tileM);
    const unsigned tilesN = static_cast<unsigned>(n / record.tileN);
    const int swap = record.tuneParams[1];
    const dim3 grid = swap == 0 ? dim3(tilesM, tilesN, 1) : dim3(tilesN, tilesM, 1);
    const dim3 block(static_cast<unsigned>(record.blockSize), 1, 1);
    const std::string name = zqname::CommKernelName::launched(record.kernelName, false);
    ZQBLASLT_LOG(2, "zqblaslt_gemm_reduce_scatter with epilogue default will launch Kernel name with: %s.\n",
                 name.c_str());

    zqrec::CommReduceScatterRecord args;
    comm_detail::set_operands(args.gemm.head, p.A.data, p.B.data, m, n, k, lda, ldb);
    args.gemm.head.C = group.list;
    args.gemm.head.D = group.list;
    args.gemm.head.ldc = ldd;
    args.gemm.head.ldd = ldd;
    args.gemm.is_swap = swap;
    args.gemm.alpha = alphaValue;
    args.gemm.beta = betaValue;
    args.rankNum = R;
    args.rankIndex = group.index;
    args.cStep = group.listStep;
    args.tilesPerRank = (n / record.tileN) / R;
    if (LaunchModuleKernel(name, grid, block, 0, stream, args) != ZQBLAS_STATUS_SUCCESS) {
        ZQBLASLT_LOG(4, "%s %s\n", "zqblaslt_gemm_reduce_scatter", "failed to launch the fused kernel.");
        return fail_releasing_peers(group, stream);
    }
    return finish_with_reduce("zqblaslt_gemm_reduce_scatter", request, group);
}

zqblasStatus_t zqblaslt_gemm_reduce_scatter_normal(const CommRequest& r, const RankGroup& group)
{
    const zqStream_t stream = r.stream;
    if (set_handle_stream(r.handle, stream) != ZQBLAS_STATUS_SUCCESS) {
        ZQBLASLT_LOG(4, "failed to set stream for zqblaslt handle.\n");
        return fail_releasing_peers(group, stream);
    }
    const int R = group.count;
    const int step = group.listStep;
    // The runtime completes a device-to-host copy into pageable memory before
    // the call returns, so the list can be read at once.
    std::vector<void*> list(static_cast<size_t>(step) * static_cast<size_t>(R), nullptr);
    if (zqMemcpyAsync(list.data(), group.list, sizeof(void*) * list.size(), zqMemcpyDeviceToHost, stream) !=
        zqSuccess) {
        ZQBLASLT_LOG(4, "reduce scatter normel mode failed to copy RS_rank_array_C\n");
        return fail_releasing_peers(group, stream);
    }
    // Every rank reads the same list and refuses here, before any product:
    // none is left waiting.
    if (const int checked = check_rank_list(list.data(), step, R); checked != kArgumentsValid)
        return static_cast<zqblasStatus_t>(checked);
    // Rank r's share: its block of per columns of B, written to this rank's
    // slot of r's receive buffer (16-bit elements).
    const int per = static_cast<int>(r.product.n / R);
    const int64_t rankOffset = int64_t(group.index) * per * r.product.D.ld;
    GemmProblem share = r.product;
    share.n = per;
    for (int rank = 0; rank < R; ++rank) {
        share.B.data = static_cast<const std::byte*>(r.product.B.data) + 2 * int64_t(rank) * per * r.product.B.ld;
        share.D.data =
            static_cast<std::byte*>(list[static_cast<size_t>(rank) * static_cast<size_t>(step)]) + 2 * rankOffset;
        const zqblasStatus_t status = guarded([&] { return run_gemm_ex(r.handle, share); });
        if (status != ZQBLAS_STATUS_SUCCESS) {
            ZQBLASLT_LOG(4, "failed to call zqblasGemmEx.\n");
            return fail_releasing_peers(group, stream);
        }
    }
    return finish_with_reduce("zqblaslt_gemm_reduce_scatter_normal", r, group);
}

zqblasStatus_t zqblaslt_wait_and_reduce_scatter(tovaDataType_t Ctype, void* C, const _zqblaslt_impl_matmul_desc* desc,
                                                int m, int n, int ldc, zqStream_t stream)
{
    if (Ctype != R_16F && Ctype != R_16BF) {
        ZQBLASLT_LOG(4, "Ctype is not supported currently in reduce scatter fun.\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    if (desc == nullptr || C == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    const RankGroup group = rank_group(*desc, 1);
    if (const int fields = check_rank_group(group); fields != kArgumentsValid)
        return static_cast<zqblasStatus_t>(fields);
    // The slice size is a 32-bit product.
    if (m < 0 || n < 0 || n % group.count != 0 || int64_t(m) * n >= (int64_t(1) << 31)) {
        ZQBLASLT_LOG(4, "Invalid m/n/k to compute.\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    const int status = local_reduce(Ctype, C, group, m, n, ldc, stream);
    // Refused here, this rank never signals: its peers would wait for it.
    if (status != ZQBLAS_STATUS_SUCCESS)
        fail_releasing_peers(group, stream);
    return static_cast<zqblasStatus_t>(status);
}

}  // namespace zqblaslt
