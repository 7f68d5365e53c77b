// Per-block work of the drivers' GEMV kernels. A block's threads are not run
// one by one: the engines compute every thread's running sums at once, and the
// reductions below combine them in the order the threads do. Products are
// unfused throughout, as the kernels leave the choice open.
#include "gemv/kernels/driver_blocks.h"

#include <zq_types.h>

#include <algorithm>
#include <type_traits>

#include "gemv/kernels/gemv_arith.h"
#include "gemv/kernels/gemv_engines.h"

namespace zqblaslt::gemv_impl {

namespace {

// The alpha-zero update of one y element: beta * y, or 0 without reading y.
template <class T>
void scale_only(T& y, T beta)
{
    y = beta != T(0) ? beta * y : T(0);
}

// The final update of one y element from its sum s.
template <class T>
void finish(T& y, T alpha, T s, T beta)
{
    y = beta != T(0) ? alpha * s + beta * y : alpha * s;
}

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
template <class T>
const T* contiguous_x(const GemvEntry<T>& e, long long first, int count)
{
    if (e.incx == 1) return e.x + first;
    T* copy = zeroed_scratch<T>(1, static_cast<size_t>(std::max(count, 1)));
    for (int i = 0; i < count; ++i) copy[i] = e.x[(first + i) * e.incx];
    return copy;
}

template <class T>
void gemvn(unsigned rowBlock, const GemvEntry<T>& e, int dimX, int dimY, bool tf32)
{
    const int R = 4 * dimX;  // rows per block
    const auto [row0, rows] = row_block(e.m, rowBlock, R);
    if (rows == 0) return;
    auto y = [&](int f) -> T& { return e.y[(row0 + f) * e.incy]; };
    if (is_zero(e.alpha)) {
        for (int f = 0; f < rows; ++f) scale_only(y(f), e.beta);
        return;
    }

    // Thread row ty takes the column groups of four q with q mod dimY == ty, the
    // main loop's in increasing order, then its group of the tail.
    const int C = 4 * dimY;
    T* const acc = zeroed_scratch<T>(0, static_cast<size_t>(dimY) * R);
    const T* const A = e.A + row0;
    accumulate_row_panel(RowPanel<T>{acc, R, A, e.lda, rows, e.x, e.incx, e.n, C, 4, false, tf32});
    // Tail slots past the last column multiply column 0 by a zero x: they add
    // nothing, unless that element of A is infinite or NaN.
    for (int ty = 0; ty < dimY; ++ty)
        for (int p = 0; p < padded_slots(e.n, C, ty); ++p)
            for (int f = 0; f < rows; ++f) acc[ty * R + f] = acc[ty * R + f] + T(0) * operand(A[f], tf32);
    // The first R threads add the thread rows' sums in thread-row order.
    for (int f = 0; f < rows; ++f) {
        T t = acc[f];
        for (int ty = 1; ty < dimY; ++ty) t = t + acc[ty * R + f];
        finish(y(f), e.alpha, t, e.beta);
    }
}

template <class T>
void gemvt(unsigned column, const GemvEntry<T>& e, int nb, ColumnReduce reduce, bool tf32)
{
    T& y = e.y[static_cast<long long>(column) * e.incy];
    if (is_zero(e.alpha)) return scale_only(y, e.beta);
    // Thread t sums rows t, t + nb, ... in increasing order.
    T* const partial = zeroed_scratch<T>(0, static_cast<size_t>(nb));
    const T* const x = contiguous_x(e, 0, e.m);
    accumulate_column_chains(ColumnChains<T>{partial, nb, e.A + column * e.lda, e.lda, 1, x, e.m, nb, 1,
                                             ChainLayout::runs, false, false, tf32});
    const T s = reduce == ColumnReduce::tree ? tree_sum(partial, nb) : block_sum(partial, nb);
    finish(y, e.alpha, s, e.beta);
}

template <class T>
void gemvt_small_m(const GemvEntry<T>& e, bool tf32)
{
    auto y = [&](int j) -> T& { return e.y[static_cast<long long>(j) * e.incy]; };
    if (is_zero(e.alpha)) {
        for (int j = 0; j < e.n; ++j) scale_only(y(j), e.beta);
        return;
    }
    // Every column is one chain over the staged x, from row 0 up.
    T* const sums = zeroed_scratch<T>(0, static_cast<size_t>(e.n));
    const T* const x = contiguous_x(e, 0, e.m);
    accumulate_column_chains(
        ColumnChains<T>{sums, 1, e.A, e.lda, e.n, x, e.m, 1, 1, ChainLayout::runs, false, false, tf32});
    for (int j = 0; j < e.n; ++j) finish(y(j), e.alpha, sums[j], e.beta);
}

template <class T>
void gemvt_small_n(unsigned rowBlock, unsigned rowBlocks, const GemvEntry<T>& e, T* workspace, bool tf32)
{
    constexpr int kThreads = 256, kRowsPerThread = 4, kRows = kThreads * kRowsPerThread;
    auto slot = [&](int j) -> T& { return workspace[static_cast<long long>(j) * rowBlocks + rowBlock]; };
    if (is_zero(e.alpha)) {
        for (int j = 0; j < e.n; ++j) slot(j) = T(0);
        return;
    }
    // Thread t sums its four rows 1024 g + 4 t ... (fewer at the end of A) of
    // each column; then one block sum per column.
    const long long row0 = static_cast<long long>(rowBlock) * kRows;
    const int rows = static_cast<int>(std::clamp<long long>(e.m - row0, 0, kRows));
    T* const partial = zeroed_scratch<T>(0, static_cast<size_t>(e.n) * kThreads);
    const T* const x = contiguous_x(e, row0, rows);
    accumulate_column_chains(ColumnChains<T>{partial, kThreads, e.A + row0, e.lda, e.n, x, rows, kRows,
                                             kRowsPerThread, ChainLayout::runs, false, false, tf32});
    for (int j = 0; j < e.n; ++j) slot(j) = e.alpha * block_sum(partial + static_cast<long long>(j) * kThreads, kThreads);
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
    const int whole = nSums - nSums % perStep;
    for (int t = 0; t < nb; ++t) {
        T s = T(0);
        for (long long i = static_cast<long long>(perStep) * t; i < whole;
             i += static_cast<long long>(perStep) * threads)
            for (int k = 0; k < perStep; ++k) s = s + P[i + k];
        if (t < nSums % perStep) s = s + P[nSums - 1 - t];
        v[t] = s;
    }
    T sum;
    if constexpr (std::is_same_v<T, __half>) {
        sum = half_block_sum(v, nb);
    } else {
        sum = block_sum(v, nb);
    }
    *y = beta != T(0) ? sum + beta * *y : sum;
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

}  // namespace zqblaslt::gemv
