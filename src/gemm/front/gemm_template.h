// The typed GEMM below the entries: the GEMM template (empty problems, device
// scalars, the beta-only case, batch folding) and the dispatcher that chooses
// one road per product. Batched false: strided batches, TA = const T, TD = T.
// Batched true: arrays of matrix pointers, TA = const T* const, TD = T* const.
// Instances: ZQ_GEMM_FRONT_TYPES, both forms.
#pragma once

#include <zqblasLt.h>

#include "common/type_catalog.h"

struct zqblasLtContext;

namespace zqblaslt {

// C = alpha * op(A) * op(B) + beta * C in place, for batch_count members. The
// arguments are expected to have been checked (validateArgs). Returns 0 at once
// for an empty problem; with k 0 or alpha zero scales C by beta (nothing when
// beta is one); folds strided batches that share A and lie back to back into
// one product of n * batch_count columns; otherwise the dispatcher's status.
template <bool Batched, class T, class TA, class TD>
zqblasStatus_t zqblaslt_gemm_template(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                      int m, int n, int k, const T* alpha, TA* A, long long offsetA, int lda,
                                      long long strideA, TA* B, long long offsetB, int ldb, long long strideB,
                                      const T* beta, TD* C, long long offsetC, int ldc, long long strideC,
                                      int batch_count);

// One non-empty product with k >= 1, alpha not zero and host scalars: the
// Q200-family road, the deterministic path, the optimised paths, a GEMV for one
// row or column, the split-k database, or the kernel selector. Each operand is
// (pointer, leading dimension, stride, offset). Returns the chosen road's status.
template <bool Batched, class T, class TA, class TD>
zqblasStatus_t zqblas_gemm_launch(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                  int m, int n, int k, T alpha, TA* A, int lda, long long strideA, long long offsetA,
                                  TA* B, int ldb, long long strideB, long long offsetB, T beta, TD* C, int ldc,
                                  long long strideC, long long offsetC, int batch_count);

// Products with one row or column that do not go to the GEMV driver outside
// the Q200 family (tuned shapes that run faster as a GEMM).
bool gemv_shape_exception(bool columnRule, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
                          int batch_count);

#define ZQ_GEMM_TEMPLATE_DECLARE(ZQ_EXTERN, T)                                                                      \
    ZQ_EXTERN template zqblasStatus_t zqblaslt::zqblaslt_gemm_template<false, T, const T, T>(                       \
        zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const T*, const T*, long long, int,  \
        long long, const T*, long long, int, long long, const T*, T*, long long, int, long long, int);              \
    ZQ_EXTERN template zqblasStatus_t zqblaslt::zqblaslt_gemm_template<true, T, const T* const, T* const>(         \
        zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const T*, const T* const*,          \
        long long, int, long long, const T* const*, long long, int, long long, const T*, T* const*, long long, int, \
        long long, int);                                                                                            \
    ZQ_EXTERN template zqblasStatus_t zqblaslt::zqblas_gemm_launch<false, T, const T, T>(                           \
        zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, T, const T*, int, long long,         \
        long long, const T*, int, long long, long long, T, T*, int, long long, long long, int);                     \
    ZQ_EXTERN template zqblasStatus_t zqblaslt::zqblas_gemm_launch<true, T, const T* const, T* const>(             \
        zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, T, const T* const*, int, long long,  \
        long long, const T* const*, int, long long, long long, T, T* const*, int, long long, long long, int);

}  // namespace zqblaslt

#define ZQ_GEMM_TEMPLATE_EXTERN(T) ZQ_GEMM_TEMPLATE_DECLARE(extern, T)
ZQ_GEMM_FRONT_TYPES(ZQ_GEMM_TEMPLATE_EXTERN)
#undef ZQ_GEMM_TEMPLATE_EXTERN
