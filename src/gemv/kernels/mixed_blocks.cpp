// Per-block work of the drivers' GEMV kernels for int8 elements (the complex
// ones are in complex_blocks.cpp). The threads' chains and the orders in which
// they are combined are those of the real kernels (driver_blocks.cpp); the
// chains run as plain loops here.
#include "gemv/kernels/mixed_blocks.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <vector>

#include "gemv/kernels/gemv_arith.h"
#include "gemv/kernels/gemv_engines.h"
#include "gemv/kernels/gemv_reductions.h"
#include "gemv/kernels/int8_runs.h"
#include "gemv/kernels/mixed_block_loops.h"

namespace zqblaslt::gemv_impl {

namespace {

// The accumulation type of an element type: float.
template <class E>
using acc_t = float;

// An element widened to the accumulation type.
inline float widen(int8_t v, bool)
{
    return static_cast<float>(v);
}

inline float mul(float a, float b)
{
    return a * b;
}
inline float add(float a, float b)
{
    return a + b;
}

// Per-host-thread buffers of `count` zeroed values of any accumulation type.
template <class T>
T* cleared(int slot, size_t count)
{
    thread_local std::vector<T> buffers[3];
    std::vector<T>& buffer = buffers[slot];
    if (buffer.size() < count) buffer.resize(count);
    std::fill_n(buffer.data(), count, T{});
    return buffer.data();
}

// The block reductions over nb thread values.
inline float reduce(float* v, int nb, ColumnReduce kind)
{
    return kind == ColumnReduce::tree ? tree_sum(v, nb) : block_sum(v, nb);
}

// A float result as a 32-bit integer, rounded toward zero; values beyond the
// range saturate and a NaN gives 0, as the device's conversion does.
inline int32_t truncated(float v)
{
    if (v != v) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

inline float as_float(int32_t v)
{
    return static_cast<float>(v);
}

// The updates of one y element: with alpha zero (beta * y, or zero without
// reading y), and from the sum s of its products; the sum of two chains.
struct Updates {
    static void scale(float& y, float beta) { y = beta != 0.0f ? y * beta : 0.0f; }
    static void scale(int32_t& y, int32_t beta) { y = beta != 0 ? truncated(as_float(beta) * as_float(y)) : 0; }
    static void update(float& y, float alpha, float s, float beta)
    {
        y = beta != 0.0f ? s * alpha + y * beta : s * alpha;
    }
    static void update(int32_t& y, int32_t alpha, float s, int32_t beta)
    {
        const float t = s * as_float(alpha);
        y = beta != 0 ? truncated(t + as_float(beta) * as_float(y)) : truncated(t);
    }
    static float plus(float a, float b) { return add(a, b); }
};

// The partial of one 1024-row slice as the small-n pair stores it.
inline float scaled_partial(float alpha, float p)
{
    return alpha * p;
}
inline int32_t scaled_partial(int32_t alpha, float p)
{
    return truncated(p * as_float(alpha));
}

// x element i, widened.
template <class T, class E>
acc_t<E> x_at(const GemvEntry<T, E>& e, long long i)
{
    return widen(e.x[i * e.incx], false);
}

template <class T, class E>
void gemvn(unsigned rowBlock, const GemvEntry<T, E>& e, int dimX, int dimY)
{
    using Acc = acc_t<E>;
    const auto [row0, rows] = row_block(e.m, rowBlock, 4 * dimX);
    if (rows == 0) return;
    T* const y = e.y + row0 * e.incy;
    if (mixed::scaled_rows<Updates>(e, y, rows)) return;
    // Thread row ty takes the column groups of four q with q mod dimY == ty,
    // in increasing order; tail slots past the last column multiply column 0
    // by a zero x.
    const int R = 4 * dimX, C = 4 * dimY;
    Acc* const acc = cleared<Acc>(0, static_cast<size_t>(dimY) * R);
    const E* const A = e.A + row0;
    // The columns lie lda apart: each one's rows are fetched some columns ahead.
    constexpr int kAhead = 16, kLine = 64 / int(sizeof(E));
    for (int j = 0; j < e.n; ++j) {
        Acc* const chain = acc + static_cast<long long>((j % C) / 4) * R;
        const E* const column = A + j * e.lda;
        if (j + kAhead < e.n)
            for (int f = 0; f < rows; f += kLine) __builtin_prefetch(column + kAhead * e.lda + f);
        int8_run(chain, column, e.x + j * e.incx, 0, rows);
    }
    for (int ty = 0; ty < dimY; ++ty)
        for (int p = 0; p < padded_slots(e.n, C, ty); ++p)
            for (int f = 0; f < rows; ++f) acc[ty * R + f] = add(acc[ty * R + f], mul(widen(A[f], false), Acc{}));
    mixed::finish_rows<Updates>(e, y, acc, R, rows, dimY);
}

// Chain c of `chains` collects the rows r with r mod chains == c (gemvt) or
// with (r - row0) / 4 == c (the small-n slices), in increasing order.
template <class T, class E>
void column_chains(acc_t<E>* chain, const GemvEntry<T, E>& e, const E* column, long long row0, int rows, int chains,
                   int rowsPerChain)
{
    if constexpr (std::is_same_v<E, int8_t>) {
        if (rowsPerChain == 1) return int8_sweeps(chain, column, e.x + row0 * e.incx, e.incx, rows, chains);
        // The small-n slices: chains of four rows, cleared before each column.
        if (rowsPerChain == 4 && rows <= 4 * chains)
            return int8_quads(chain, column, e.x + row0 * e.incx, e.incx, rows);
    }
    for (int r = 0; r < rows; ++r) {
        const int c = (r / rowsPerChain) % chains;
        chain[c] = add(chain[c], mul(widen(column[r], e.conj), x_at(e, row0 + r)));
    }
}

template <class T, class E>
void gemvt(unsigned column, const GemvEntry<T, E>& e, int nb, ColumnReduce reduceKind)
{
    T& y = e.y[static_cast<long long>(column) * e.incy];
    if (is_zero(e.alpha)) return Updates::scale(y, e.beta);
    acc_t<E>* const partial = cleared<acc_t<E>>(0, static_cast<size_t>(nb));
    column_chains(partial, e, e.A + column * e.lda, 0, e.m, nb, 1);
    Updates::update(y, e.alpha, reduce(partial, nb, reduceKind), e.beta);
}

template <class T, class E>
void gemvt_small_m(const GemvEntry<T, E>& e)
{
    mixed::small_m_columns<Updates>(e, [&](int j) {
        acc_t<E> s{};
        column_chains(&s, e, e.A + j * e.lda, 0, e.m, 1, 1);
        return s;
    });
}

template <class T, class E>
void gemvt_small_n(unsigned rowBlock, unsigned rowBlocks, const GemvEntry<T, E>& e, T* workspace)
{
    using mixed::kRowsPerThread, mixed::kSliceThreads;
    mixed::small_n_slices(rowBlock, rowBlocks, e, workspace, [&](long long row0, int rows) {
        return [&e, row0, rows](int j) {
            acc_t<E>* const partial = cleared<acc_t<E>>(0, kSliceThreads);
            column_chains(partial, e, e.A + j * e.lda + row0, row0, rows, kSliceThreads, kRowsPerThread);
            return scaled_partial(e.alpha, reduce(partial, kSliceThreads, ColumnReduce::waves));
        };
    });
}

// The threads' sums of the partials, then the block sum. int32 partials add
// in wrapping arithmetic, where any order gives one sum.
template <class T>
void gemvt_small_n_reduce(T* y, T beta, const T* P, int nSums, int perStep, int threads, int nb)
{
    T* const v = cleared<T>(0, static_cast<size_t>(nb));
    auto plus = [](T a, T b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); };
    small_n_thread_sums(v, P, nSums, perStep, threads, nb, plus);
    T sum = 0;
    for (int t = 0; t < nb; ++t) sum = plus(sum, v[t]);
    *y = beta != 0 ? static_cast<int32_t>(static_cast<uint32_t>(sum) +
                                           static_cast<uint32_t>(beta) * static_cast<uint32_t>(*y))
                   : sum;
}

}  // namespace

ZQ_GEMV_MIXED_BLOCK_DEFINITIONS(float, int8_t)
ZQ_GEMV_MIXED_BLOCK_DEFINITIONS(int32_t, int8_t)

void gemvt_small_n_reduce_block(int32_t* y, int32_t beta, const int32_t* partials, int nSums, int perStep,
                                int threads, int nb)
{
    gemvt_small_n_reduce(y, beta, partials, nSums, perStep, threads, nb);
}

}  // namespace zqblaslt::gemv_impl
