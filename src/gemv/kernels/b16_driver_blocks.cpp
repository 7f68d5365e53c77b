// The 16-bit element forms of the drivers' transposed GEMV block work (the
// non-transposed ones widen inside the engine's loads, in driver_blocks.cpp):
// each stages the
// block's operands in single precision (slots 2 and 3 of the per-thread
// scratch; the single-precision work uses 0 and 1) and hands over. Half
// scalars widen exactly too: the product of a half beta and a half y is exact
// in single precision, so the alpha-zero update beta * y narrowed once is the
// half-arithmetic product.
#include "gemv/kernels/b16_driver_blocks.h"

#include <algorithm>
#include <type_traits>

#include "gemv/kernels/b16_elements.h"
#include "gemv/kernels/gemv_arith.h"
#include "gemv/kernels/gemv_engines.h"

namespace zqblaslt::gemv_impl {

namespace {

constexpr int kPanelSlot = 2, kVectorSlot = 3;

// Columns [0, cols) of rows [0, rows) of A (from its row `row0`), widened into
// a panel with leading dimension `rows`.
template <class Ti>
const float* widen_panel(const Ti* A, long long lda, long long row0, int rows, int cols)
{
    float* const panel = zeroed_scratch<float>(kPanelSlot, static_cast<size_t>(rows) * std::max(cols, 1));
    for (int j = 0; j < cols; ++j) {
        const Ti* const column = A + j * lda + row0;
        float* const to = panel + static_cast<long long>(j) * rows;
        for (int i = 0; i < rows; ++i) to[i] = widen(column[i]);
    }
    return panel;
}

// Staging of x (`count` elements from element `first`) and of `outputs` y
// elements in one scratch slot: x first, then y.
struct Vectors {
    const float* x;
    float* y;
};

template <class Ti, class To>
Vectors widen_vectors(const GemvEntry<float, Ti, To>& e, long long first, int count, long long y0, int outputs)
{
    float* const v = zeroed_scratch<float>(kVectorSlot, static_cast<size_t>(count) + outputs);
    if (e.x != nullptr)
        for (int i = 0; i < count; ++i) v[i] = widen(e.x[(first + i) * e.incx]);
    float* const y = v + count;
    // y is read only where beta takes part (beta 0 does not read it).
    if (e.beta != 0.0f)
        for (int i = 0; i < outputs; ++i) y[i] = widen(e.y[(y0 + i) * e.incy]);
    return {v, y};
}

template <class To>
void store(To* y, long long incy, long long y0, const float* values, int outputs)
{
    for (int i = 0; i < outputs; ++i) y[(y0 + i) * incy] = narrow<To>(values[i]);
}

// The single-precision entry over the staged operands: A and x only when
// alpha is not zero, as the single-precision work expects.
template <class Ti, class To>
GemvEntry<float> staged(const GemvEntry<float, Ti, To>& e, int m, int n, const float* A, long long lda,
                        const float* x, float* y, long long incy)
{
    GemvEntry<float> f;
    f.m = m, f.n = n, f.alpha = e.alpha, f.beta = e.beta;
    f.lda = lda, f.incx = 1, f.y = y, f.incy = incy;
    if (!is_zero(e.alpha)) f.A = A, f.x = x;
    return f;
}

}  // namespace

// The sums of the 16-bit forms are identical with and without TF32 (their
// operands have at most 8 significant bits): the single-precision work runs
// without the reduction.
template <class Ti, class To>
void gemvt_block(unsigned column, const GemvEntry<float, Ti, To>& e, int nb, ColumnReduce reduce, bool)
{
    const bool sums = !is_zero(e.alpha);
    const float* const A = sums ? widen_panel(e.A + static_cast<long long>(column) * e.lda, 0, 0, e.m, 1) : nullptr;
    const Vectors v = widen_vectors(e, 0, sums ? e.m : 0, column, 1);
    // The staged column is column 0 of a one-column matrix.
    gemvt_block(0, staged(e, e.m, 1, A, e.m, v.x, v.y, 1), nb, reduce, false);
    store(e.y, e.incy, column, v.y, 1);
}

template <class Ti, class To>
void gemvt_small_m_block(const GemvEntry<float, Ti, To>& e, bool)
{
    const bool sums = !is_zero(e.alpha);
    const float* const A = sums ? widen_panel(e.A, e.lda, 0, e.m, e.n) : nullptr;
    const Vectors v = widen_vectors(e, 0, sums ? e.m : 0, 0, e.n);
    gemvt_small_m_block(staged(e, e.m, e.n, A, e.m, v.x, v.y, 1), false);
    store(e.y, e.incy, 0, v.y, e.n);
}

template <class Ti, class Tw>
void gemvt_small_n_block(unsigned rowBlock, unsigned rowBlocks, const GemvEntry<float, Ti, float>& e,
                         Tw* workspace, bool)
{
    constexpr long long kRows = 1024;
    const long long row0 = static_cast<long long>(rowBlock) * kRows;
    const int rows = static_cast<int>(std::clamp<long long>(e.m - row0, 0, kRows));
    const bool sums = !is_zero(e.alpha);
    const float* const A = sums ? widen_panel(e.A, e.lda, row0, rows, e.n) : nullptr;
    GemvEntry<float, Ti, float> noY = e;
    noY.beta = 0.0f;  // the partial sums read no y
    const Vectors v = widen_vectors(noY, row0, sums ? rows : 0, 0, 0);
    // The window is row block 0 of the staged rows; its slots keep their place.
    const GemvEntry<float> f = staged(e, rows, e.n, A, rows, v.x, nullptr, 1);
    if constexpr (std::is_same_v<Tw, float>) {
        gemvt_small_n_block(0, rowBlocks, f, workspace + rowBlock, false);
    } else {
        // Fewer than 256 columns take the small-n pair: the float partials
        // fit a local array, and are narrowed once into their slots.
        float partials[256];
        gemvt_small_n_block(0, 1, f, partials, false);
        for (int j = 0; j < e.n; ++j)
            workspace[static_cast<long long>(j) * rowBlocks + rowBlock] = narrow<Tw>(partials[j]);
    }
}

template <class To>
void gemvt_small_n_reduce_block(To* y, float beta, const float* partials, int nSums, int perStep, int threads, int nb)
{
    float value = beta != 0.0f ? widen(*y) : 0.0f;
    gemvt_small_n_reduce_block(&value, beta, partials, nSums, perStep, threads, nb);
    *y = narrow<To>(value);
}

#define ZQ_B16_DRIVER_BLOCKS(Ti, To)                                                                                \
    template void gemvt_block<Ti, To>(unsigned, const GemvEntry<float, Ti, To>&, int, ColumnReduce, bool);        \
    template void gemvt_small_m_block<Ti, To>(const GemvEntry<float, Ti, To>&, bool);
ZQ_B16_DRIVER_BLOCKS(__tova_bfloat16, __tova_bfloat16)
ZQ_B16_DRIVER_BLOCKS(__tova_bfloat16, float)
ZQ_B16_DRIVER_BLOCKS(__half, __half)
ZQ_B16_DRIVER_BLOCKS(__half, float)
#undef ZQ_B16_DRIVER_BLOCKS
template void gemvt_small_n_block<__tova_bfloat16, float>(unsigned, unsigned,
                                                          const GemvEntry<float, __tova_bfloat16, float>&, float*,
                                                          bool);
template void gemvt_small_n_block<__half, float>(unsigned, unsigned, const GemvEntry<float, __half, float>&, float*,
                                                 bool);
template void gemvt_small_n_block<__half, __half>(unsigned, unsigned, const GemvEntry<float, __half, float>&, __half*,
                                                  bool);
template void gemvt_small_n_reduce_block<__tova_bfloat16>(__tova_bfloat16*, float, const float*, int, int, int, int);
template void gemvt_small_n_reduce_block<__half>(__half*, float, const float*, int, int, int, int);

}  // namespace zqblaslt::gemv_impl
