// The per-block work of the drivers' GEMV kernels for the element types that
// are not plain float or double: single and double complex, int8 with float
// or int32 output, and complex int8. The kernel templates of driver_kernels.h
// reach these overloads exactly as they reach those of driver_blocks.h.
#pragma once

#include <cstdint>

#include <zq_types.h>

#include "gemv/kernels/driver_blocks.h"

namespace zqblaslt::gemv_impl {

// The combinations (y and scalar type T, element type E of A and x):
// (float, int8_t), (int32_t, int8_t), (float2, char2), (float2, float2),
// (double2, double2). int8 elements are widened exactly to float and every
// product and sum is formed in float; complex products are
// re = a.re v.re - a.im v.im, im = a.im v.re + a.re v.im.
#define ZQ_GEMV_MIXED_BLOCKS(T, E)                                                                                 \
    void gemvn_block(unsigned rowBlock, const GemvEntry<T, E>& e, int dimX, int dimY, bool tf32);                   \
    void gemvt_block(unsigned column, const GemvEntry<T, E>& e, int nb, ColumnReduce reduce, bool tf32);            \
    void gemvt_small_m_block(const GemvEntry<T, E>& e, bool tf32);                                                  \
    void gemvt_small_n_block(unsigned rowBlock, unsigned rowBlocks, const GemvEntry<T, E>& e, T* workspace,         \
                             bool tf32);
ZQ_GEMV_MIXED_BLOCKS(float, int8_t)
ZQ_GEMV_MIXED_BLOCKS(int32_t, int8_t)
ZQ_GEMV_MIXED_BLOCKS(float2, char2)
ZQ_GEMV_MIXED_BLOCKS(float2, float2)
ZQ_GEMV_MIXED_BLOCKS(double2, double2)
#undef ZQ_GEMV_MIXED_BLOCKS

// The small-n reduction of int32 partials (wrapping integer sums, an integer
// beta) and of complex partials (componentwise sums, beta * y complex).
void gemvt_small_n_reduce_block(int32_t* y, int32_t beta, const int32_t* partials, int nSums, int perStep,
                                int threads, int nb);
void gemvt_small_n_reduce_block(float2* y, float2 beta, const float2* partials, int nSums, int perStep, int threads,
                                int nb);
void gemvt_small_n_reduce_block(double2* y, double2 beta, const double2* partials, int nSums, int perStep,
                                int threads, int nb);

// One run of complex chains: chain[f] = chain[f] + widen(a[f]) * x_f for
// f < count, x_f the element f * incx of x (incx 0: x[0] for every f), the
// imaginary parts of a negated after widening when conj; products as above,
// on vectors of complex values.
void complex_run(float2* chain, const float2* a, const float2* x, long long incx, int count, bool conj);
void complex_run(float2* chain, const char2* a, const char2* x, long long incx, int count, bool conj);
void complex_run(double2* chain, const double2* a, const double2* x, long long incx, int count, bool conj);

}  // namespace zqblaslt::gemv_impl
