// The epilogue launchers that run after the product: bias, ReLU and GELU
// forward and backward, and the bias gradients of A and B. They are exported
// from the library; inside it the matmul's generic path calls them.
//
// Each enqueues its work on `stream` and reports nothing back: a launch that
// the runtime refused, or that answered an earlier failure of the stream, goes
// to the thread's LaunchOutcome when the caller keeps one (and is lost to a
// caller that keeps none), and a launcher of several kernels launches nothing
// after it. C is updated in place; strides and leading dimensions count
// elements of the matrix they belong to, except those of a ReLU bit mask
// (`lde`, `stride_e`), which count bits (64-bit words, one bit per element).
// A type code outside the launcher's types logs "data type: %d is not
// supported for <launcher>" when it is C's (or A's, B's) and launches nothing
// silently when it is another. No other argument is checked.
#pragma once

#include <zqblasLt.h>

// C(i, j, b) += bias(i, b).
ZQBLASLT_EXPORT void AddBiasForward(void* C, long m, long n, tovaDataType_t type, long ldc, long batch_stride_c,
                                    int num_batches, void* bias, tovaDataType_t bias_type, long bias_batch_stride,
                                    zqStream_t stream);

// With Bias the bias first, then ReLU in place; with Aux one bit per element
// (set where the value before the ReLU is >= 0) into the mask `e`.
template <bool Aux, bool Bias>
ZQBLASLT_EXPORT void ReluFusedForward(void* C, long m, long n, tovaDataType_t type, long ldc, long batch_stride_c,
                                      int num_batches, void* bias, tovaDataType_t bias_type, long bias_batch_stride,
                                      void* e, long lde, long stride_e, zqStream_t stream);

// With Bias the bias first; with Aux the pre-activation value into `e` (type
// aux_type); then GELU (tanh form, single precision) in place.
template <bool Aux, bool Bias>
ZQBLASLT_EXPORT void GeluFusedForward(void* C, long m, long n, tovaDataType_t type, long ldc, long batch_stride_c,
                                      int num_batches, void* bias, tovaDataType_t bias_type, long bias_batch_stride,
                                      void* e, tovaDataType_t aux_type, long lde, long stride_e, zqStream_t stream);

// ReLU gradient: elements whose mask bit is clear become +0. With Bgrad each
// batch's vector in `bias` (type of C) receives the row sums of the result;
// vectors that overlap receive the sum over the batches that share them.
template <bool Bgrad>
ZQBLASLT_EXPORT void ReluFusedBackward(void* C, long m, long n, tovaDataType_t type, long ldc, long batch_stride_c,
                                       int num_batches_a, void* bias, long bias_batch_stride, void* e, long lde,
                                       long stride_e, zqStream_t stream);

// GELU gradient: C times the derivative at the pre-activation values in `e`
// (type of C); Bgrad as for the ReLU gradient.
template <bool Bgrad>
ZQBLASLT_EXPORT void GeluFusedBackward(void* C, long m, long n, tovaDataType_t type, long ldc, long batch_stride_c,
                                       int num_batches_a, void* bias, long bias_batch_stride, void* e, long lde,
                                       long stride_e, zqStream_t stream);

// Bias gradient from op(A) (m x k): the m row sums of each batch into `bias`.
ZQBLASLT_EXPORT void BgradaFusedForward(const void* A, zqblasOperation_t trans, long m, long k, tovaDataType_t type_a,
                                        long lda, long batch_stride_a, void* bias, tovaDataType_t bias_type,
                                        long bias_batch_stride, int num_batches, zqStream_t stream);

// Bias gradient from op(B) (k x n): the n column sums of each batch into `bias`.
ZQBLASLT_EXPORT void BgradbFusedForward(const void* B, zqblasOperation_t trans, long k, long n, tovaDataType_t type_b,
                                        long ldb, long batch_stride_b, void* bias, tovaDataType_t bias_type,
                                        long bias_batch_stride, int num_batches, zqStream_t stream);

namespace zqblaslt {

// The bias gradients as the matmul calls them: the launchers above, answering
// ZQBLAS_STATUS_ALLOC_FAILED when their accumulator could not be allocated
// (nothing was launched), the mapped runtime code when its clearing or a
// launch failed or answered an earlier failure of the stream (nothing is
// launched after it: the bias vectors keep their values), and
// ZQBLAS_STATUS_SUCCESS otherwise. The exported launchers hand that answer
// to the thread's LaunchOutcome.
ZQ_CHECKED zqblasStatus_t bias_gradient_of_a(const void* A, zqblasOperation_t trans, long m, long k,
                                             tovaDataType_t type_a, long lda, long batch_stride_a, void* bias,
                                             tovaDataType_t bias_type, long bias_batch_stride, int num_batches,
                                             zqStream_t stream);
ZQ_CHECKED zqblasStatus_t bias_gradient_of_b(const void* B, zqblasOperation_t trans, long k, long n,
                                             tovaDataType_t type_b, long ldb, long batch_stride_b, void* bias,
                                             tovaDataType_t bias_type, long bias_batch_stride, int num_batches,
                                             zqStream_t stream);

}  // namespace zqblaslt
