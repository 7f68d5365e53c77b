// The per-block work of the drivers' GEMV kernels for 16-bit A and x with
// single-precision scalars and sums (y 16-bit or single precision). Widening
// a 16-bit element is exact, so the sums are those of the widened operands,
// in the same order: the blocks widen A and x inside the engines' loads (in
// driver_blocks.cpp); y is narrowed once, at the store.
#pragma once

#include <zq_types.h>

#include "gemv/kernels/driver_blocks.h"

namespace zqblaslt::gemv_impl {

// Instances: Ti __tova_bfloat16 or __half; To Ti or float.
template <class Ti, class To>
void gemvn_block(unsigned rowBlock, const GemvEntry<float, Ti, To>& e, int dimX, int dimY, bool tf32);
template <class Ti, class To>
void gemvt_block(unsigned column, const GemvEntry<float, Ti, To>& e, int nb, ColumnReduce reduce, bool tf32);
template <class Ti, class To>
void gemvt_small_m_block(const GemvEntry<float, Ti, To>& e, bool tf32);
// The partial sums alpha * S are formed in single precision and stored as
// Tw: float, or __half (half accumulation: each partial rounded once).
template <class Ti, class Tw>
void gemvt_small_n_block(unsigned rowBlock, unsigned rowBlocks, const GemvEntry<float, Ti, float>& e,
                         Tw* workspace, bool tf32);
// y is 16-bit here (a float y takes the single-precision overload).
template <class To>
void gemvt_small_n_reduce_block(To* y, float beta, const float* partials, int nSums, int perStep, int threads,
                                int nb);
// Half accumulation: the partial sums, their block sum and the beta term are
// added in half arithmetic (every operation rounded once to half), in the
// order of the single-precision reduction.
void gemvt_small_n_reduce_block(__half* y, __half beta, const __half* partials, int nSums, int perStep, int threads,
                                int nb);

}  // namespace zqblaslt::gemv_impl
