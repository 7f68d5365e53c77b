// Per-block work of the drivers' GEMV kernels. A block's threads are not run
// one by one: the engines compute every thread's running sums at once, and the
// reductions below combine them in the order the threads do. Products are
// unfused throughout, as the kernels leave the choice open.
#include "gemv/kernels/driver_blocks.h"

#include <zq_types.h>

#include <algorithm>
#include <type_traits>

#include "gemv/kernels/b16_driver_blocks.h"
#include "gemv/kernels/b16_elements.h"
#include "gemv/kernels/block_followers.h"
#include "gemv/kernels/gemv_arith.h"
#include "gemv/kernels/gemv_engines.h"
#include "gemv/kernels/gemv_reductions.h"

namespace zqblaslt::gemv_impl {

namespace {

// An element of A, x or y in the sum type T (16-bit ones widen exactly), and
// a sum stored as an element of y (narrowed once).
template <class T, class To>
T loaded(const To& v)
{
    if constexpr (std::is_same_v<T, To>) {
        return v;
    } else {
        return widen(v);
    }
}

template <class To, class T>
To narrowed(T v)
{
    if constexpr (std::is_same_v<T, To>) {
        return v;
    } else {
        return narrow<To>(v);
    }
}

// The alpha-zero update of one y element: beta * y, or 0 without reading y.
template <class T, class To>
void scale_only(To& y, T beta)
{
    y = narrowed<To>(beta != T(0) ? beta * loaded<T>(y) : T(0));
}

// The final update of one y element from its sum s.
template <class T, class To>
void finish(To& y, T alpha, T s, T beta)
{
    y = narrowed<To>(beta != T(0) ? alpha * s + beta * loaded<T>(y) : alpha * s);
}

// The engines' source for elements Ti summed in T: 16-bit elements widen
// inside the engines' loads.
template <class T, class Ti>
constexpr Source kSource = std::is_same_v<Ti, __half>            ? Source::half
                           : std::is_same_v<Ti, __tova_bfloat16> ? Source::bf16
                                                                 : Source::native;

template <class T>
T operand(T v, bool tf32)
{
    if constexpr (std::is_same_v<T, float>) {
        return tf32 ? gemv_impl::tf32(v) : v;
    } else {
        return v;
    }
}

// x as a contiguous vector of `count` elements: x itself for a unit
// increment, otherwise a copy in per-thread scratch.
template <class T, class Ti, class To>
const Ti* contiguous_x(const GemvEntry<T, Ti, To>& e, long long first, int count)
{
    if (e.incx == 1) return e.x + first;
    Ti* copy = scratch<Ti>(1, static_cast<size_t>(std::max(count, 1)));
    for (int i = 0; i < count; ++i) copy[i] = e.x[(first + i) * e.incx];
    return copy;
}

// gemvn_kernel over the rows of its block and of the row blocks it takes over
// (rows are independent: each keeps its chains and their order). A and x may
// be 16-bit: the engine widens them as it loads them.
template <class T, class Ti, class To>
void gemvn(unsigned rowBlock, const GemvEntry<T, Ti, To>& e, int dimX, int dimY, bool tf32)
{
    const int R = 4 * dimX;  // rows per block
    const RowStrip strip = take_row_strip(rowBlock, R, e.m, dimY, sizeof(Ti));
    const long long row0 = strip.first;
    const int rows = strip.rows;
    if (rows == 0) return;
    auto y = [&](int f) -> To& { return e.y[(row0 + f) * e.incy]; };
    if (is_zero(e.alpha)) {
        for (int f = 0; f < rows; ++f) {
            T v = loaded<T>(y(f));
            scale_only(v, e.beta);
            y(f) = narrowed<To>(v);
        }
        return;
    }

    // Thread row ty takes the column groups of four q with q mod dimY == ty, the
    // main loop's in increasing order, then its group of the tail.
    const int C = 4 * dimY;
    T* const acc = scratch<T>(0, static_cast<size_t>(dimY) * rows);
    const Ti* const A = e.A + row0;
    accumulate_row_panel(
        RowPanel<T>{acc, rows, A, e.lda, rows, e.x, e.incx, e.n, C, 4, false, tf32, kSource<T, Ti>, true});
    // Tail slots past the last column multiply column 0 by a zero x: they add
    // nothing, unless that element of A is infinite or NaN.
    for (int ty = 0; ty < dimY; ++ty)
        for (int p = 0; p < padded_slots(e.n, C, ty); ++p)
            for (int f = 0; f < rows; ++f)
                acc[ty * rows + f] = acc[ty * rows + f] + T(0) * operand(loaded<T>(A[f]), tf32);
    // The first R threads add the thread rows' sums in thread-row order.
    for (int f = 0; f < rows; ++f) {
        T t = acc[f];
        for (int ty = 1; ty < dimY; ++ty) t = t + acc[ty * rows + f];
        T v = e.beta != T(0) ? loaded<T>(y(f)) : T(0);
        finish(v, e.alpha, t, e.beta);
        y(f) = narrowed<To>(v);
    }
}

// Columns are independent: a block takes over the blocks after it in its run
// (take_columns; one set-up for all of them) and runs their columns one after
// another.
constexpr int kMostColumns = 16;

template <class T, class Ti, class To>
void gemvt(unsigned column, const GemvEntry<T, Ti, To>& e, int nb, ColumnReduce reduce, bool tf32)
{
    auto y = [&](int c) -> To& { return e.y[(static_cast<long long>(column) + c) * e.incy]; };
    if (is_zero(e.alpha)) return scale_only(y(0), e.beta);
    const int cols = take_columns(static_cast<long long>(e.m) * sizeof(T), kMostColumns);
    const Ti* const x = contiguous_x(e, 0, e.m);
    for (int c = 0; c < cols; ++c) {
        const Ti* const a = e.A + (column + c) * e.lda;
        if (e.m <= nb) {
            // Every thread sums one row at most.
            finish(y(c), e.alpha,
                   step_tree_sum(StepTree<T>{a, x, e.m, nb, reduce == ColumnReduce::waves, false, tf32,
                                             kSource<T, Ti>}),
                   e.beta);
            continue;
        }
        // Thread t sums rows t, t + nb, ... in increasing order.
        T* const partial = zeroed_scratch<T>(0, static_cast<size_t>(nb));
        accumulate_column_chains(ColumnChains<T>{partial, nb, a, e.lda, 1, x, e.m, nb, 1,
                                                 ChainLayout::runs, false, false, tf32, kSource<T, Ti>});
        finish(y(c), e.alpha, reduce == ColumnReduce::tree ? tree_sum(partial, nb) : block_sum(partial, nb), e.beta);
    }
}

template <class T, class Ti, class To>
void gemvt_small_m(const GemvEntry<T, Ti, To>& e, bool tf32)
{
    auto y = [&](int j) -> To& { return e.y[static_cast<long long>(j) * e.incy]; };
    if (is_zero(e.alpha)) {
        for (int j = 0; j < e.n; ++j) scale_only(y(j), e.beta);
        return;
    }
    // Every column is one chain over the staged x, from row 0 up.
    T* const sums = zeroed_scratch<T>(0, static_cast<size_t>(e.n));
    const Ti* const x = contiguous_x(e, 0, e.m);
    accumulate_column_chains(ColumnChains<T>{sums, 1, e.A, e.lda, e.n, x, e.m, 1, 1, ChainLayout::runs, false, false,
                                             tf32, kSource<T, Ti>});
    for (int j = 0; j < e.n; ++j) finish(y(j), e.alpha, sums[j], e.beta);
}

template <class T, class Ti, class To, class Tw>
void gemvt_small_n(unsigned rowBlock, unsigned rowBlocks, const GemvEntry<T, Ti, To>& e, Tw* workspace, bool tf32)
{
    constexpr int kThreads = 256, kRowsPerThread = 4, kRows = kThreads * kRowsPerThread;
    auto slot = [&](int j) -> Tw& { return workspace[static_cast<long long>(j) * rowBlocks + rowBlock]; };
    if (is_zero(e.alpha)) {
        for (int j = 0; j < e.n; ++j) slot(j) = narrowed<Tw>(T(0));
        return;
    }
    // Thread t sums its four rows 1024 g + 4 t ... (fewer at the end of A) of
    // each column; then one block sum per column.
    const long long row0 = static_cast<long long>(rowBlock) * kRows;
    const int rows = static_cast<int>(std::clamp<long long>(e.m - row0, 0, kRows));
    T* const partial = zeroed_scratch<T>(0, static_cast<size_t>(e.n) * kThreads);
    const Ti* const x = contiguous_x(e, row0, rows);
    accumulate_column_chains(ColumnChains<T>{partial, kThreads, e.A + row0, e.lda, e.n, x, rows, kRows,
                                             kRowsPerThread, ChainLayout::runs, false, false, tf32, kSource<T, Ti>});
    for (int j = 0; j < e.n; ++j)
        slot(j) = narrowed<Tw>(e.alpha * block_sum(partial + static_cast<long long>(j) * kThreads, kThreads));
}

// block_sum in half arithmetic: each wave of 64 halves its values, then the
// wave sums are halved likewise.
__half half_tree(__half* v, int nb)
{
    for (int s = nb / 2; s >= 1; s /= 2)
        for (int t = 0; t < s; ++t) v[t] = v[t] + v[t + s];
    return v[0];
}
__half half_block_sum(__half* v, int nb)
{
    const int waves = nb / 64;
    for (int w = 0; w < waves; ++w) v[w] = half_tree(v + 64 * w, 64);
    return half_tree(v, waves);
}

template <class T>
void gemvt_small_n_reduce(T* y, T beta, const T* P, int nSums, int perStep, int threads, int nb)
{
    T* const v = zeroed_scratch<T>(0, static_cast<size_t>(nb));
    small_n_thread_sums(v, P, nSums, perStep, threads, nb, [](T a, T b) { return a + b; });
    T sum;
    if constexpr (std::is_same_v<T, __half>) {
        sum = half_block_sum(v, nb);
    } else {
        sum = block_sum(v, nb);
    }
    *y = beta != T{} ? sum + beta * *y : sum;
}

}  // namespace

void gemvn_block(unsigned rowBlock, const GemvEntry<float>& e, int dimX, int dimY, bool tf32)
{
    gemvn(rowBlock, e, dimX, dimY, tf32);
}

void gemvn_block(unsigned rowBlock, const GemvEntry<double>& e, int dimX, int dimY, bool)
{
    gemvn(rowBlock, e, dimX, dimY, false);
}

void gemvt_block(unsigned column, const GemvEntry<float>& e, int nb, ColumnReduce reduce, bool tf32)
{
    gemvt(column, e, nb, reduce, tf32);
}

void gemvt_block(unsigned column, const GemvEntry<double>& e, int nb, ColumnReduce reduce, bool)
{
    gemvt(column, e, nb, reduce, false);
}

void gemvt_small_m_block(const GemvEntry<float>& e, bool tf32)
{
    gemvt_small_m(e, tf32);
}

void gemvt_small_m_block(const GemvEntry<double>& e, bool)
{
    gemvt_small_m(e, false);
}

void gemvt_small_n_block(unsigned rowBlock, unsigned rowBlocks, const GemvEntry<float>& e, float* workspace,
                         bool tf32)
{
    gemvt_small_n(rowBlock, rowBlocks, e, workspace, tf32);
}

void gemvt_small_n_block(unsigned rowBlock, unsigned rowBlocks, const GemvEntry<double>& e, double* workspace, bool)
{
    gemvt_small_n(rowBlock, rowBlocks, e, workspace, false);
}

void gemvt_small_n_reduce_block(float* y, float beta, const float* partials, int nSums, int perStep, int threads,
                                int nb)
{
    gemvt_small_n_reduce(y, beta, partials, nSums, perStep, threads, nb);
}

void gemvt_small_n_reduce_block(double* y, double beta, const double* partials, int nSums, int perStep,
                                int threads, int nb)
{
    gemvt_small_n_reduce(y, beta, partials, nSums, perStep, threads, nb);
}

void gemvt_small_n_reduce_block(__half* y, __half beta, const __half* partials, int nSums, int perStep, int threads,
                                int nb)
{
    gemvt_small_n_reduce(y, beta, partials, nSums, perStep, threads, nb);
}

// The 16-bit element forms: A and x widen inside the engines' loads, y is
// read widened and narrowed once at the store. Their sums are identical with
// and without TF32 (operands of at most 11 significant bits), so they run
// without the reduction.
template <class Ti, class To>
void gemvn_block(unsigned rowBlock, const GemvEntry<float, Ti, To>& e, int dimX, int dimY, bool)
{
    gemvn(rowBlock, e, dimX, dimY, false);
}

template <class Ti, class To>
void gemvt_block(unsigned column, const GemvEntry<float, Ti, To>& e, int nb, ColumnReduce reduce, bool)
{
    gemvt(column, e, nb, reduce, false);
}

template <class Ti, class To>
void gemvt_small_m_block(const GemvEntry<float, Ti, To>& e, bool)
{
    gemvt_small_m(e, false);
}

template <class Ti, class Tw>
void gemvt_small_n_block(unsigned rowBlock, unsigned rowBlocks, const GemvEntry<float, Ti, float>& e,
                         Tw* workspace, bool)
{
    gemvt_small_n(rowBlock, rowBlocks, e, workspace, false);
}

#define ZQ_B16_BLOCKS(Ti, To)                                                                                       \
    template void gemvn_block<Ti, To>(unsigned, const GemvEntry<float, Ti, To>&, int, int, bool);                 \
    template void gemvt_block<Ti, To>(unsigned, const GemvEntry<float, Ti, To>&, int, ColumnReduce, bool);        \
    template void gemvt_small_m_block<Ti, To>(const GemvEntry<float, Ti, To>&, bool);
ZQ_B16_BLOCKS(__tova_bfloat16, __tova_bfloat16)
ZQ_B16_BLOCKS(__tova_bfloat16, float)
ZQ_B16_BLOCKS(__half, __half)
ZQ_B16_BLOCKS(__half, float)
#undef ZQ_B16_BLOCKS
template void gemvt_small_n_block<__tova_bfloat16, float>(unsigned, unsigned,
                                                          const GemvEntry<float, __tova_bfloat16, float>&, float*,
                                                          bool);
template void gemvt_small_n_block<__half, float>(unsigned, unsigned, const GemvEntry<float, __half, float>&, float*,
                                                 bool);
template void gemvt_small_n_block<__half, __half>(unsigned, unsigned, const GemvEntry<float, __half, float>&, __half*,
                                                  bool);

}  // namespace zqblaslt::gemv
