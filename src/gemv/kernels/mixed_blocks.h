// The per-block work of the drivers' GEMV kernels for the element types that
// are not plain float or double: single and double complex, int8 with float
// or int32 output, and complex int8. The kernel templates of driver_kernels.h
// reach these overloads exactly as they reach those of driver_blocks.h; the
// complex ones are defined in complex_blocks.cpp.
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

// The overloads above for (T, E), defined by the function templates gemvn,
// gemvt, gemvt_small_m and gemvt_small_n of the unit that expands this.
#define ZQ_GEMV_MIXED_BLOCK_DEFINITIONS(T, E)                                                                      \
    void gemvn_block(unsigned rowBlock, const GemvEntry<T, E>& e, int dimX, int dimY, bool)                         \
    {                                                                                                              \
        gemvn(rowBlock, e, dimX, dimY);                                                                            \
    }                                                                                                              \
    void gemvt_block(unsigned column, const GemvEntry<T, E>& e, int nb, ColumnReduce reduce, bool)                  \
    {                                                                                                              \
        gemvt(column, e, nb, reduce);                                                                              \
    }                                                                                                              \
    void gemvt_small_m_block(const GemvEntry<T, E>& e, bool)                                                        \
    {                                                                                                              \
        gemvt_small_m(e);                                                                                          \
    }                                                                                                              \
    void gemvt_small_n_block(unsigned rowBlock, unsigned rowBlocks, const GemvEntry<T, E>& e, T* workspace, bool)   \
    {                                                                                                              \
        gemvt_small_n(rowBlock, rowBlocks, e, workspace);                                                          \
    }

// The small-n reduction of int32 partials (wrapping integer sums, an integer
// beta) and of complex partials (componentwise sums, beta * y complex).
void gemvt_small_n_reduce_block(int32_t* y, int32_t beta, const int32_t* partials, int nSums, int perStep,
                                int threads, int nb);
void gemvt_small_n_reduce_block(float2* y, float2 beta, const float2* partials, int nSums, int perStep, int threads,
                                int nb);
void gemvt_small_n_reduce_block(double2* y, double2 beta, const double2* partials, int nSums, int perStep,
                                int threads, int nb);

}  // namespace zqblaslt::gemv_impl
