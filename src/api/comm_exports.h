// The functions of GEMM with communication fusion under the names and
// signatures the library exports: the doors (the matmul path's and a tuning
// tool's), the checks, the drivers of both collectives and their pieces, and
// the fusion tuning lookup. Thin adapters that build the collective's request
// record and call the services with it.
#pragma once

#include <string>

#include <zqblasLt.h>

#include "kernsel/fusion_records.h"

struct _zqblaslt_impl_matmul_desc;

// The door from the matmul path (the solution is not read: every call runs with
// its own default kernel record). ZQBLAS_STATUS_NOT_INITIALIZED for a null handle.
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_communication_fusion(
    zqblasLtContext*& handle, ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
    int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
    int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
    _zqblaslt_impl_matmul_desc* desc, zqblasLtEpilogue_t epilogue, const void* bias,
    const zqblaslt::fuse_tune::CommFuseKernelDescSolution& solution);
// Log, validate, choose the road and run it; a valid solution names the kernel.
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_gemm_comm_fuse(
    zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
    int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
    int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
    _zqblaslt_impl_matmul_desc* desc, const void* bias,
    const zqblaslt::fuse_tune::CommFuseKernelDescSolution& solution);
// The tuning tool's door: the request with the kernel record it wants to try.
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_gemm_comm_fuse_export(
    zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
    int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
    int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
    zqblasLtMatmulDescOpaque_t* desc, const zqblaslt::fuse_tune::CommFuseKernelDescSolution& solution);
// 1111 valid, 0 nothing to do, else the status to answer.
ZQBLASLT_EXPORT int zqblaslt_gemm_comm_fuse_valid_input(
    zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
    int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
    int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
    _zqblaslt_impl_matmul_desc* desc);
// The one-line description of a request that the door logs.
ZQBLASLT_EXPORT std::string zqblaslt_gemm_comm_fuse_log(zqblasOperation_t transa, zqblasOperation_t transb, int m,
                                                        int n, int k, const void* alpha, tovaDataType_t Atype,
                                                        int lda, tovaDataType_t Btype, int ldb, const void* beta,
                                                        tovaDataType_t Ctype, int ldc,
                                                        zqblasComputeType_t computeType,
                                                        _zqblaslt_impl_matmul_desc* desc, const void* bias);

// 1111 when the request goes on to the fused driver; otherwise the request ran
// on the normal road (the solution's normal mode or the road switch of its
// collective) and this is that run's status.
ZQBLASLT_EXPORT int CheckIfNormalMode(
    zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
    int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
    int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
    _zqblaslt_impl_matmul_desc* desc, const void* bias,
    const zqblaslt::fuse_tune::CommFuseKernelDescSolution& solution);

// The drivers: fused (with the kernel record) and normal road of each collective.
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_gemm_reduce_scatter(
    zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
    int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
    int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
    _zqblaslt_impl_matmul_desc* desc, const zqblaslt::fuse_tune::CommFuseKernelDescSolution& solution);
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_gemm_reduce_scatter_normal(
    zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
    int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
    int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
    _zqblaslt_impl_matmul_desc* desc);
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_all_gather_gemm(
    zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
    int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
    int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
    _zqblaslt_impl_matmul_desc* desc, const void* bias,
    const zqblaslt::fuse_tune::CommFuseKernelDescSolution& solution);
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_all_gather_gemm_normal(
    zqblasLtContext* handle, ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
    int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
    int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
    _zqblaslt_impl_matmul_desc* desc, const void* bias);
// The normal all-gather's GEMM with the bias broadcast over the columns.
ZQBLASLT_EXPORT zqblasStatus_t gemm_comm_fuse_gemmex(zqblasLtContext* handle, ZQstream_st* stream,
                                                     zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
                                                     int k, const void* alpha, const void* A, tovaDataType_t Atype,
                                                     int lda, const void* B, tovaDataType_t Btype, int ldb, void* C,
                                                     tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
                                                     const void* bias);
// Only the barrier and the local reduce of the reduce-scatter, for a caller that
// filled the receive buffers itself; only the copies of the all-gather.
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_wait_and_reduce_scatter(tovaDataType_t Ctype, void* C,
                                                                _zqblaslt_impl_matmul_desc* desc, int m, int n,
                                                                int ldc, ZQstream_st* stream);
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_all_gather_copy(_zqblaslt_impl_matmul_desc* desc, int count, int chunks,
                                                        tovaDataType_t Btype, ZQstream_st* stream);

// The tuned fused kernel for a request, or the default record (valid false).
ZQBLASLT_EXPORT zqblaslt::fuse_tune::CommFuseKernelDescSolution GetSolutionFromLib(
    zqblasOperation_t transA, zqblasOperation_t transB, int m, int n, int k, tovaDataType_t Atype,
    tovaDataType_t Btype, tovaDataType_t Ctype, zqblasComputeType_t computeType, _zqblaslt_impl_matmul_desc* desc,
    bool useBeta);

namespace tova_detail {
// Waits on the stream until every peer's barrier word of this rank holds the value.
ZQBLASLT_EXPORT zqblasStatus_t AG_waitBarrier(int rank_num, int rank_index, unsigned long** rank_array_barrier,
                                              int barrier_step, int barrier_offset, unsigned long barrier_value,
                                              ZQstream_st* stream);
}  // namespace tova_detail
