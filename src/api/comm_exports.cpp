// The exported functions of GEMM with communication fusion. Those that take a
// handle open a call with it; those that answer a status turn an escaping
// exception into it.
#include "api/comm_exports.h"

#include "comm/collective_kernels.h"
#include "comm/comm_drivers.h"
#include "comm/comm_request.h"
#include "comm/communication_fusion.h"
#include "comm/fusion_lookup.h"
#include "common/status.h"
#include "context/handle.h"
#include "context/matmul_desc.h"

using zqblaslt::CommRequest;
using zqblaslt::fuse_tune::CommFuseKernelDescSolution;

namespace {

// Runs `body` inside a call of `handle` (none for a null handle) and converts
// what escapes it.
template <class Body>
zqblasStatus_t in_call(zqblasLtContext* handle, Body&& body)
{
    return zqblaslt::guarded([&] {
        const zqblasLtCall call(handle);
        return body();
    });
}

// The descriptor's group of collective `comm` (by default the one it asks
// for); none without a descriptor.
zqblaslt::RankGroup group_of(const _zqblaslt_impl_matmul_desc* desc, int comm = 0)
{
    return desc != nullptr ? zqblaslt::rank_group(*desc, comm != 0 ? comm : desc->comm_type) : zqblaslt::RankGroup{};
}

}  // namespace

zqblasStatus_t zqblaslt_communication_fusion(zqblasLtContext*& handle, ZQstream_st* stream, zqblasOperation_t transa,
                                             zqblasOperation_t transb, int m, int n, int k, const void* alpha,
                                             const void* A, tovaDataType_t Atype, int lda, const void* B,
                                             tovaDataType_t Btype, int ldb, const void* beta, void* C,
                                             tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
                                             _zqblaslt_impl_matmul_desc* desc, zqblasLtEpilogue_t epilogue,
                                             const void* bias, const CommFuseKernelDescSolution& /*solution*/)
{
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    const CommRequest request{handle, stream, transa, transb, m, n, k, alpha, A, Atype, lda,
                              B, Btype, ldb, beta, C, Ctype, ldc, computeType, desc, bias};
    return in_call(handle, [&] { return zqblaslt::communication_fusion(request, epilogue); });
}

zqblasStatus_t zqblaslt_gemm_comm_fuse(
    zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
    int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
    int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
    _zqblaslt_impl_matmul_desc* desc, const void* bias, const CommFuseKernelDescSolution& solution)
{
    const CommRequest request{handle, stream, transa, transb, m, n, k, alpha, A, Atype, lda,
                              B, Btype, ldb, beta, C, Ctype, ldc, computeType, desc, bias};
    return in_call(handle, [&] { return zqblaslt::zqblaslt_gemm_comm_fuse(request, solution); });
}

zqblasStatus_t zqblaslt_gemm_comm_fuse_export(zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa,
                                              zqblasOperation_t transb, int m, int n, int k, const void* alpha,
                                              const void* A, tovaDataType_t Atype, int lda, const void* B,
                                              tovaDataType_t Btype, int ldb, const void* beta, void* C,
                                              tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
                                              zqblasLtMatmulDescOpaque_t* opaque,
                                              const CommFuseKernelDescSolution& solution)
{
    _zqblaslt_impl_matmul_desc* desc = zqblaslt::impl(opaque);
    const CommRequest request{handle, stream, transa, transb, m, n, k, alpha, A, Atype, lda,
                              B, Btype, ldb, beta, C, Ctype, ldc, computeType, desc, nullptr};
    return in_call(handle, [&] { return zqblaslt::zqblaslt_gemm_comm_fuse_export(request, solution); });
}

int zqblaslt_gemm_comm_fuse_valid_input(
    zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
    int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
    int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
    _zqblaslt_impl_matmul_desc* desc)
{
    const CommRequest request{handle, stream, transa, transb, m, n, k, alpha, A, Atype, lda,
                              B, Btype, ldb, beta, C, Ctype, ldc, computeType, desc, nullptr};
    return zqblaslt::zqblaslt_gemm_comm_fuse_valid_input(request, group_of(desc));
}

std::string zqblaslt_gemm_comm_fuse_log(zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
                                        const void* alpha, tovaDataType_t Atype, int lda, tovaDataType_t Btype,
                                        int ldb, const void* beta, tovaDataType_t Ctype, int ldc,
                                        zqblasComputeType_t computeType, _zqblaslt_impl_matmul_desc* desc,
                                        const void* bias)
{
    const CommRequest request{.transa = transa,
                              .transb = transb,
                              .m = m,
                              .n = n,
                              .k = k,
                              .alpha = alpha,
                              .Atype = Atype,
                              .lda = lda,
                              .Btype = Btype,
                              .ldb = ldb,
                              .beta = beta,
                              .Ctype = Ctype,
                              .ldc = ldc,
                              .computeType = computeType,
                              .desc = desc,
                              .bias = bias};
    return zqblaslt::zqblaslt_gemm_comm_fuse_log(request, group_of(desc));
}

int CheckIfNormalMode(
    zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
    int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
    int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
    _zqblaslt_impl_matmul_desc* desc, const void* bias, const CommFuseKernelDescSolution& solution)
{
    const CommRequest request{handle, stream, transa, transb, m, n, k, alpha, A, Atype, lda,
                              B, Btype, ldb, beta, C, Ctype, ldc, computeType, desc, bias};
    return in_call(handle,
                   [&] {
                       return static_cast<zqblasStatus_t>(
                           zqblaslt::CheckIfNormalMode(request, group_of(desc), solution));
                   });
}

zqblasStatus_t zqblaslt_gemm_reduce_scatter(
    zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
    int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
    int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
    _zqblaslt_impl_matmul_desc* desc, const CommFuseKernelDescSolution& solution)
{
    const CommRequest request{handle, stream, transa, transb, m, n, k, alpha, A, Atype, lda,
                              B, Btype, ldb, beta, C, Ctype, ldc, computeType, desc, nullptr};
    return in_call(handle,
                   [&] { return zqblaslt::zqblaslt_gemm_reduce_scatter(request, group_of(desc, 1), solution); });
}

zqblasStatus_t zqblaslt_gemm_reduce_scatter_normal(
    zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
    int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
    int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
    _zqblaslt_impl_matmul_desc* desc)
{
    const CommRequest request{handle, stream, transa, transb, m, n, k, alpha, A, Atype, lda,
                              B, Btype, ldb, beta, C, Ctype, ldc, computeType, desc, nullptr};
    return in_call(handle, [&] { return zqblaslt::zqblaslt_gemm_reduce_scatter_normal(request, group_of(desc, 1)); });
}

zqblasStatus_t zqblaslt_all_gather_gemm(
    zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
    int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
    int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
    _zqblaslt_impl_matmul_desc* desc, const void* bias, const CommFuseKernelDescSolution& solution)
{
    const CommRequest request{handle, stream, transa, transb, m, n, k, alpha, A, Atype, lda,
                              B, Btype, ldb, beta, C, Ctype, ldc, computeType, desc, bias};
    return in_call(handle, [&] { return zqblaslt::zqblaslt_all_gather_gemm(request, group_of(desc, 2), solution); });
}

zqblasStatus_t zqblaslt_all_gather_gemm_normal(
    zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
    int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
    int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
    _zqblaslt_impl_matmul_desc* desc, const void* bias)
{
    const CommRequest request{handle, stream, transa, transb, m, n, k, alpha, A, Atype, lda,
                              B, Btype, ldb, beta, C, Ctype, ldc, computeType, desc, bias};
    return in_call(handle, [&] { return zqblaslt::zqblaslt_all_gather_gemm_normal(request, group_of(desc, 2)); });
}

zqblasStatus_t gemm_comm_fuse_gemmex(zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa,
                                     zqblasOperation_t transb, int m, int n, int k, const void* alpha, const void* A,
                                     tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype, int ldb,
                                     void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
                                     const void* bias)
{
    const void* beta = nullptr;  // the bias takes C's place with its own factor one
    _zqblaslt_impl_matmul_desc* desc = nullptr;
    const CommRequest request{handle, stream, transa, transb, m, n, k, alpha, A, Atype, lda,
                              B, Btype, ldb, beta, C, Ctype, ldc, computeType, desc, bias};
    return in_call(handle, [&] { return zqblaslt::gemm_comm_fuse_gemmex(request); });
}

zqblasStatus_t zqblaslt_wait_and_reduce_scatter(tovaDataType_t Ctype, void* C, _zqblaslt_impl_matmul_desc* desc,
                                                int m, int n, int ldc, ZQstream_st* stream)
{
    return zqblaslt::guarded(
        [&] { return zqblaslt::zqblaslt_wait_and_reduce_scatter(Ctype, C, desc, m, n, ldc, stream); });
}

zqblasStatus_t zqblaslt_all_gather_copy(_zqblaslt_impl_matmul_desc* desc, int count, int chunks, tovaDataType_t Btype,
                                        ZQstream_st* stream)
{
    return zqblaslt::guarded([&] { return zqblaslt::zqblaslt_all_gather_copy(desc, count, chunks, Btype, stream); });
}

CommFuseKernelDescSolution GetSolutionFromLib(zqblasOperation_t transA, zqblasOperation_t transB, int m, int n, int k,
                                              tovaDataType_t Atype, tovaDataType_t Btype, tovaDataType_t Ctype,
                                              zqblasComputeType_t computeType, _zqblaslt_impl_matmul_desc* desc,
                                              bool useBeta)
{
    return zqblaslt::GetSolutionFromLib(transA, transB, m, n, k, Atype, Btype, Ctype, computeType, desc, useBeta);
}

namespace tova_detail {

zqblasStatus_t AG_waitBarrier(int rank_num, int rank_index, unsigned long** rank_array_barrier, int barrier_step,
                              int barrier_offset, unsigned long barrier_value, ZQstream_st* stream)
{
    const zqblaslt::RankGroup group{.count = rank_num,
                                    .index = rank_index,
                                    .barriers = rank_array_barrier,
                                    .barrierStep = barrier_step,
                                    .barrierOffset = barrier_offset,
                                    .barrierValue = barrier_value,
                                    .hostLists = true};
    return zqblaslt::guarded([&] { return zqblaslt::tova_detail::AG_waitBarrier(group, stream); });
}

}  // namespace tova_detail
