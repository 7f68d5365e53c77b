// Per-block work of the drivers' GEMV kernels for complex elements (single
// and double complex, and complex int8 with single-complex sums). The
// threads' chains and the orders in which they are combined are those of the
// real kernels (driver_blocks.cpp); the chains run on the complex vector
// loops (complex_engines.h), and complex values are reduced part by part,
// which is what the kernels' componentwise exchanges do.
#include <zq_device_split.h>

#include <algorithm>

#include "gemv/kernels/block_followers.h"
#include "gemv/kernels/complex_engines.h"
#include "gemv/kernels/gemv_arith.h"
#include "gemv/kernels/gemv_reductions.h"
#include "gemv/kernels/mixed_block_loops.h"
#include "gemv/kernels/mixed_blocks.h"

namespace zqblaslt::gemv_impl {

namespace {

// The updates of one y element: with alpha zero (beta * y, or zero without
// reading y), and from the sum s of its products; the sum of two chains.
struct Updates {
    template <class C>
    static void scale(C& y, C beta)
    {
        y = !is_zero(beta) ? cmul(beta, y) : C{};
    }
    template <class C>
    static void update(C& y, C alpha, C s, C beta)
    {
        const C t = cmul(alpha, s);
        y = !is_zero(beta) ? cadd(t, cmul(beta, y)) : t;
    }
    template <class C>
    static C plus(C a, C b)
    {
        return cadd(a, b);
    }
};

// A tile of this many products or more spreads its chain groups over the
// workers that a small grid leaves idle.
constexpr long long kSplitProducts = 1 << 16;

template <class T, class E>
void gemvn(unsigned rowBlock, const GemvEntry<T, E>& e, int dimX, int dimY)
{
    // The block takes over the row blocks after it in its run (rows are
    // independent), so that each column of A is read in longer pieces; the
    // strip's chain budget counts their parts.
    const RowStrip strip = take_row_strip(rowBlock, 4 * dimX, e.m, dimY * int(sizeof(T) / sizeof(float)), sizeof(E));
    const long long row0 = strip.first;
    const int rows = strip.rows;
    if (rows == 0) return;
    T* const y = e.y + row0 * e.incy;
    if (mixed::scaled_rows<Updates>(e, y, rows)) return;
    // Thread row ty takes the column groups of four q with q mod dimY == ty,
    // in increasing order; tail slots past the last column multiply column 0
    // by a zero x.
    const int R = rows, C = 4 * dimY;
    T* const acc = complex_scratch<T>(static_cast<size_t>(dimY) * R);
    const E* const A = e.A + row0;
    const ComplexPanel<T, E> panel{acc, R, A, e.lda, rows, e.x, e.incx, e.n, dimY, 0, dimY};
    const int width = static_cast<long long>(rows) * e.n < kSplitProducts ? 1 : zqBlockSplitWidth();
    if (width > 1 && dimY > 1) {
        // The thread rows' chains are independent: whole ones per worker.
        const int pieces = std::min(width, dimY), per = (dimY + pieces - 1) / pieces;
        zq::split_block(pieces, [&](int k) {
            ComplexPanel<T, E> part = panel;
            part.g0 = k * per, part.g1 = std::min(dimY, part.g0 + per);
            if (part.g0 < part.g1) complex_panel(part);
        });
    } else {
        complex_panel(panel);
    }
    const E zero{};
    for (int ty = 0; ty < dimY; ++ty)
        for (int p = 0; p < padded_slots(e.n, C, ty); ++p) complex_run(acc + ty * R, A, &zero, 0, rows, false);
    mixed::finish_rows<Updates>(e, y, acc, R, rows, dimY);
}

// Columns are independent: a block takes over the blocks after it in its
// run (take_columns), and their columns share the passes over x.
constexpr int kMostColumns = 32;

template <class T, class E>
void gemvt(unsigned column, const GemvEntry<T, E>& e, int nb, ColumnReduce reduceKind)
{
    auto y = [&](int c) -> T& { return e.y[(static_cast<long long>(column) + c) * e.incy]; };
    if (is_zero(e.alpha)) return Updates::scale(y(0), e.beta);
    const int cols = take_columns(static_cast<long long>(e.m) * sizeof(T), kMostColumns);
    T sums[kMostColumns];
    complex_column_sums(sums, cols, e.A + column * e.lda, e.lda, e.m, e.x, e.incx, e.conj, nb,
                        reduceKind == ColumnReduce::waves);
    for (int c = 0; c < cols; ++c) Updates::update(y(c), e.alpha, sums[c], e.beta);
}

template <class T, class E>
void gemvt_small_m(const GemvEntry<T, E>& e)
{
    mixed::small_m_columns<Updates>(e, [&](int j) {
        T s;
        complex_strided_chains(&s, 1, e.A + j * e.lda, e.m, e.x, e.incx, e.conj);
        return s;
    });
}

// Thread t of 256 sums rows 4t ... 4t + 3 of the block's 1024.
template <class T, class E>
void gemvt_small_n(unsigned rowBlock, unsigned rowBlocks, const GemvEntry<T, E>& e, T* workspace)
{
    using mixed::kRowsPerThread, mixed::kSliceThreads;
    mixed::small_n_slices(rowBlock, rowBlocks, e, workspace, [&](long long row0, int rows) {
        const E* const x = e.x + row0 * e.incx;
        T* const partial = complex_scratch<T>(kSliceThreads);
        return [&e, row0, rows, x, partial](int j) {
            const E* const column = e.A + j * e.lda + row0;
            for (int t = 0; t < kSliceThreads; ++t) {
                T s{};
                for (int r = kRowsPerThread * t; r < std::min(rows, kRowsPerThread * (t + 1)); ++r)
                    s = cadd(s, cmul(widen(column[r], e.conj), widen(x[r * e.incx], false)));
                partial[t] = s;
            }
            return cmul(e.alpha, complex_reduce(partial, kSliceThreads, true));
        };
    });
}

// The threads' sums of the partials, then the block sum.
template <class T>
void gemvt_small_n_reduce(T* y, T beta, const T* P, int nSums, int perStep, int threads, int nb)
{
    T* const v = complex_scratch<T>(static_cast<size_t>(nb));
    small_n_thread_sums(v, P, nSums, perStep, threads, nb, [](T a, T b) { return cadd(a, b); });
    const T sum = complex_reduce(v, nb, true);
    *y = !is_zero(beta) ? cadd(sum, cmul(beta, *y)) : sum;
}

}  // namespace

ZQ_GEMV_MIXED_BLOCK_DEFINITIONS(float2, char2)
ZQ_GEMV_MIXED_BLOCK_DEFINITIONS(float2, float2)
ZQ_GEMV_MIXED_BLOCK_DEFINITIONS(double2, double2)

void gemvt_small_n_reduce_block(float2* y, float2 beta, const float2* partials, int nSums, int perStep, int threads,
                                int nb)
{
    gemvt_small_n_reduce(y, beta, partials, nSums, perStep, threads, nb);
}

void gemvt_small_n_reduce_block(double2* y, double2 beta, const double2* partials, int nSums, int perStep,
                                int threads, int nb)
{
    gemvt_small_n_reduce(y, beta, partials, nSums, perStep, threads, nb);
}

}  // namespace zqblaslt::gemv_impl
