// The GEMV driver: what the sibling library's GEMV entries and the GEMM paths
// with one row or column call.
#pragma once

#include <cstdint>

#include <zqblasLt.h>

struct zqblasLtContext;

namespace zqblaslt {

// The GEMV driver: y_b = alpha_b * op(A_b) * x_b + beta_b * y_b for every batch
// entry b, on the handle's stream. Tex is the accumulation type, Ts the scalar
// type, Ta the element of A and x (or, for pointer arrays, a pointer to const
// elements) and Ty the element of y (or a const pointer to elements). Scalars
// are host or device memory by the handle's pointer mode; in device memory
// entry b reads alpha[b * strideAlpha] and beta[b * strideBeta]. Answers 1 for
// a null handle, 7 for invalid arguments, 0 when nothing is to be done or the
// kernels are enqueued, or the status of a device-scalar copy or the selector.
// Instances: ZQ_GEMV_INSTANCES (gemv/gemv_instances.h) with Ta, Ty the
// elements, or Ta a pointer to const elements and Ty a const element pointer.
template <typename Tex, typename Ts, typename Ta, typename Ty>
zqblasStatus_t zqblaslt_gemv_template(zqblasLtContext* handle, zqblasOperation_t trans, int m, int n, const Ts* alpha,
                                      long long stride_alpha, const Ta* A, long long shifta, int lda,
                                      long long strideA, const Ta* x, long long shiftx, int incx, long long stridex,
                                      const Ts* beta, long long stride_beta, Ty* y, long long shifty, int incy,
                                      long long stridey, int batch_count);

}  // namespace zqblaslt
