// The matmul entry behind zqblasLtMatmul: the pointer and type checks, the
// decision procedure, the installation of the call's stream and workspace, and
// the replayable API line.
#pragma once

#include <cstddef>

#include <zqblasLt.h>

#include "context/handle.h"

struct _zqblaslt_impl_matmul_desc;
struct _zqblaslt_impl_matrix_layout;

zqblasStatus_t zqblaslt_matmul(zqblasLtContext* handle, _zqblaslt_impl_matmul_desc* desc, const void* alpha,
                               const void* A, _zqblaslt_impl_matrix_layout* Adesc, const void* B,
                               _zqblaslt_impl_matrix_layout* Bdesc, const void* beta, const void* C,
                               _zqblaslt_impl_matrix_layout* Cdesc, void* D, _zqblaslt_impl_matrix_layout* Ddesc,
                               const zqblasLtMatmulAlgo_t* algo, void* workspace, size_t workspaceSizeInBytes,
                               zqStream_t stream);

// Expects the checks of zqblaslt_matmul to have passed (non-null records and operands).
zqblasStatus_t zqblaslt_matmul_impl(zqblasLtContext* handle, _zqblaslt_impl_matmul_desc* desc, const void* A,
                                    const void* B, const void* C, void* D, _zqblaslt_impl_matrix_layout* Adesc,
                                    _zqblaslt_impl_matrix_layout* Bdesc, _zqblaslt_impl_matrix_layout* Cdesc,
                                    _zqblaslt_impl_matrix_layout* Ddesc, const void* alpha, const void* beta,
                                    const zqblasLtMatmulAlgo_t* algo, void* workspace, size_t workspaceSizeInBytes,
                                    zqStream_t stream);

// Installs the stream, which the handle keeps after the call, and the workspace
// when one is given, in `callWorkspace`: for as long as that object lives.
// Returns zqblaslt::kArgumentsValid or a failure status.
int zqblaslt_set_stream_and_workspace(zqblasLtContext* handle, void* workspace, size_t workspaceSizeInBytes,
                                      zqStream_t stream, zqblasLtCall& call);

// Writes, at level 2, the equivalent strided-batched GEMM call. The scalars are
// read from host memory.
void print_zqblaslt_matmul_api_info(zqblasOperation_t transa, zqblasOperation_t transb, long m, long n, long k,
                                    const void* alpha, const void* A, tovaDataType_t Atype, long lda, long strideA,
                                    const void* B, tovaDataType_t Btype, long ldb, long strideB, const void* beta,
                                    const void* C, tovaDataType_t Ctype, long ldc, long strideC, int batchCount,
                                    zqblasComputeType_t computeType, const _zqblaslt_impl_matmul_desc* desc);

// Repoints alpha at a single-precision 1.0, whatever the compute type.
ZQBLASLT_EXPORT void SetAlphaToOne(const void*& alpha, zqblasComputeType_t computeType);
