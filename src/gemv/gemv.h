// The GEMV driver: what the sibling library's GEMV entries and the GEMM paths
// with one row or column call.
#pragma once

#include <cstdint>

#include <zqblasLt.h>

struct zqblasLtContext;

namespace zqblaslt {

// y = alpha * op(A) * x + beta * y for batchCount batches on the handle's stream.
// A null handle answers 1, invalid arguments 7, nothing to do or enqueued 0.
// Instances <execution, scalar, A and x, y>: ZQ_GEMV_INSTANCES of common/type_catalog.h.
template <typename Te, typename Ts, typename Tx, typename Ty>
zqblasStatus_t gemv(zqblasLtContext* handle, zqblasOperation_t trans, int m, int n, const Ts* alpha,
                    long long strideAlpha, const Tx* A, long long offsetA, int lda, long long strideA, const Tx* x,
                    long long offsetx, int incx, long long stridex, const Ts* beta, long long strideBeta, Ty* y,
                    long long offsety, int incy, long long stridey, int batchCount);

// The same with A, x and y given as arrays of batchCount pointers.
template <typename Te, typename Ts, typename Tx, typename Ty>
zqblasStatus_t gemv_batched(zqblasLtContext* handle, zqblasOperation_t trans, int m, int n, const Ts* alpha,
                            long long strideAlpha, const Tx* const* A, long long offsetA, int lda, long long strideA,
                            const Tx* const* x, long long offsetx, int incx, long long stridex, const Ts* beta,
                            long long strideBeta, Ty* const* y, long long offsety, int incy, long long stridey,
                            int batchCount);

}  // namespace zqblaslt
