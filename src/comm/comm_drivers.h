// The drivers of the collectives and the door's pieces, for the door and the tests.
#pragma once

#include <string>

#include <zqblasLt.h>

#include "comm/fuse_tune_types.h"

struct zqblasLtContext;
struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

// Argument checks: 1111 valid, 0 nothing to do, else the status to answer.
int zqblaslt_gemm_comm_fuse_valid_input(zqblasLtContext* handle, zqStream_t stream, zqblasOperation_t transa,
                                        zqblasOperation_t transb, int m, int n, int k, const void* alpha,
                                        const void* A, tovaDataType_t Atype, int lda, const void* B,
                                        tovaDataType_t Btype, int ldb, const void* beta, void* C,
                                        tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
                                        const _zqblaslt_impl_matmul_desc* desc);

std::string zqblaslt_gemm_comm_fuse_log(zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
                                        const void* alpha, tovaDataType_t Atype, int lda, tovaDataType_t Btype,
                                        int ldb, const void* beta, tovaDataType_t Ctype, int ldc,
                                        zqblasComputeType_t computeType, const _zqblaslt_impl_matmul_desc* desc,
                                        const void* bias);

// The rank fields of collective `comm` (1 reduce-scatter, 2 all-gather), for
// the door and the exported pieces: 1111 when they can run, else the status to
// refuse them with, after a level-4 message. Lists present, a rank count of 1,
// 2, 4 or 8 that the process has devices for, a rank index below it, steps of
// at least 1 and a barrier offset of at least 0: a rank whose request fails
// here refuses before any launch, where later it would leave its peers waiting.
int check_collective_fields(const _zqblaslt_impl_matmul_desc* desc, int comm);

// Log, validate, choose the road and run it. `solution` with valid true is
// used instead of a lookup.
zqblasStatus_t zqblaslt_gemm_comm_fuse(zqblasLtContext* handle, zqStream_t stream, zqblasOperation_t transa,
                                       zqblasOperation_t transb, int m, int n, int k, const void* alpha,
                                       const void* A, tovaDataType_t Atype, int lda, const void* B,
                                       tovaDataType_t Btype, int ldb, const void* beta, void* C, tovaDataType_t Ctype,
                                       int ldc, zqblasComputeType_t computeType, _zqblaslt_impl_matmul_desc* desc,
                                       const void* bias, const fuse_tune::CommFuseKernelDescSolution& solution);

// The door of a tuning tool: runs the request with the given kernel record.
zqblasStatus_t zqblaslt_gemm_comm_fuse_export(zqblasLtContext* handle, zqStream_t stream, zqblasOperation_t transa,
                                              zqblasOperation_t transb, int m, int n, int k, const void* alpha,
                                              const void* A, tovaDataType_t Atype, int lda, const void* B,
                                              tovaDataType_t Btype, int ldb, const void* beta, void* C,
                                              tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
                                              zqblasLtMatmulDescOpaque_t* desc,
                                              const fuse_tune::CommFuseKernelDescSolution& solution);

#define ZQ_COMM_DRIVER_PARAMS                                                                                       \
    zqblasLtContext *handle, zqStream_t stream, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,  \
        int k, const void *alpha, const void *A, tovaDataType_t Atype, int lda, const void *B, tovaDataType_t Btype, \
        int ldb, const void *beta, void *C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,          \
        _zqblaslt_impl_matmul_desc *desc

zqblasStatus_t zqblaslt_gemm_reduce_scatter(ZQ_COMM_DRIVER_PARAMS,
                                            const fuse_tune::CommFuseKernelDescSolution& solution);
zqblasStatus_t zqblaslt_gemm_reduce_scatter_normal(ZQ_COMM_DRIVER_PARAMS);
zqblasStatus_t zqblaslt_all_gather_gemm(ZQ_COMM_DRIVER_PARAMS, const void* bias,
                                        const fuse_tune::CommFuseKernelDescSolution& solution);
zqblasStatus_t zqblaslt_all_gather_gemm_normal(ZQ_COMM_DRIVER_PARAMS, const void* bias);

// Only the barrier and the local reduce, for a caller that filled the receive
// buffers itself; 15 for a Ctype other than half and bf16, 7 for rank fields
// or sizes the collective cannot run with.
zqblasStatus_t zqblaslt_wait_and_reduce_scatter(tovaDataType_t Ctype, void* C, const _zqblaslt_impl_matmul_desc* desc,
                                                int m, int n, int ldc, zqStream_t stream);
// Only the all-gather's copies; 15 for a Btype other than half and bf16, 7 for
// rank fields the collective cannot run with, a negative count or chunks < 1.
zqblasStatus_t zqblaslt_all_gather_copy(const _zqblaslt_impl_matmul_desc* desc, int count, int chunks,
                                        tovaDataType_t Btype, zqStream_t stream);

// The normal road's GEMM with a bias: C = alpha * op(A) * op(B) + bias broadcast
// over the columns. 15 for types other than all half or all bf16 with float compute.
zqblasStatus_t gemm_comm_fuse_gemmex(zqblasLtContext* handle, zqStream_t stream, zqblasOperation_t transa,
                                     zqblasOperation_t transb, int m, int n, int k, const void* alpha, const void* A,
                                     tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype, int ldb,
                                     void* C, tovaDataType_t Ctype, int ldc, zqblasComputeType_t computeType,
                                     const void* bias);

}  // namespace zqblaslt
