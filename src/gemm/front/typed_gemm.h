// The typed GEMM implementations behind the exported zqblasLt?gemm entries and
// the single, double and complex rows of the GemmEx entries: C = alpha *
// op(A) * op(B) + beta * C in place, one matrix, arrays of matrix pointers, or
// strided batches. Each writes its call line (level 2), checks the handle,
// brings device scalars to the host once, runs in host pointer mode (restored
// on every way out) and checks its arguments before the GEMM template.
// Instances: float, double, float2, double2.
#pragma once

#include <zqblasLt.h>

struct zqblasLtContext;

namespace zqblaslt {

template <class T>
zqblasStatus_t zqblas_gemm_impl(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb, int m,
                                int n, int k, const T* alpha, const T* A, int lda, const T* B, int ldb,
                                const T* beta, T* C, int ldc);

template <class T>
zqblasStatus_t zqblas_gemm_batched_impl(zqblasLtContext* handle, zqblasOperation_t transa,
                                        zqblasOperation_t transb, int m, int n, int k, const T* alpha,
                                        const T* const A[], int lda, const T* const B[], int ldb, const T* beta,
                                        T* const C[], int ldc, int batchCount);

template <class T>
zqblasStatus_t zqblas_gemm_strided_batched_impl(zqblasLtContext* handle, zqblasOperation_t transa,
                                                zqblasOperation_t transb, int m, int n, int k, const T* alpha,
                                                const T* A, int lda, long long strideA, const T* B, int ldb,
                                                long long strideB, const T* beta, T* C, int ldc, long long strideC,
                                                int batchCount);

}  // namespace zqblaslt
