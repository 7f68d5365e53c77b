// The two matmul paths that end in the mixed-precision GEMM template: the
// default epilogue, and the bias epilogue with beta zero and a bias of D's type.
#pragma once

#include <zqblasLt.h>

struct _zqblaslt_impl_matmul_desc;

// D = alpha * op(A) * op(B) + beta * C; C and D may differ.
zqblasStatus_t zqblaslt_matmul_default(zqblasLtContext& handle, zqblasOperation_t opA, zqblasOperation_t opB, long m,
                                       long n, long k, const void* alpha, const void* A, tovaDataType_t Atype,
                                       long lda, long strideA, const void* B, tovaDataType_t Btype, long ldb,
                                       long strideB, const void* beta, const void* C, tovaDataType_t Ctype, long ldc,
                                       long strideC, void* D, long ldd, long strideD, int batchCount,
                                       zqblasComputeType_t computeType, _zqblaslt_impl_matmul_desc* desc);

// D = alpha * op(A) * op(B) + bias, the bias (one value per row) added to every column.
zqblasStatus_t zqblaslt_addmm_with_zero_beta(zqblasLtContext& handle, zqblasOperation_t opA, zqblasOperation_t opB,
                                             long m, long n, long k, const void* alpha, const void* A,
                                             tovaDataType_t Atype, long lda, long strideA, const void* B,
                                             tovaDataType_t Btype, long ldb, long strideB, void* D,
                                             tovaDataType_t Dtype, long ldd, long strideD, const void* bias,
                                             long biasBatchStride, int batchCount, zqblasComputeType_t computeType);
