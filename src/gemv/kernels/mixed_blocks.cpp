// Per-block work of the drivers' GEMV kernels for complex, int8 and complex
// int8 elements. The threads' chains and the orders in which they are combined
// are those of the real kernels (driver_blocks.cpp); the chains run as plain
// loops here, and complex values are reduced part by part through the real
// block reductions, which is what the kernels' componentwise exchanges do.
#include "gemv/kernels/mixed_blocks.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "gemv/kernels/gemv_arith.h"
#include "gemv/kernels/gemv_engines.h"
#include "gemv/kernels/int8_runs.h"

// The 32-byte vector forms are only ever inlined into the AVX2 and the
// default clones of complex_run.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zqblaslt::gemv_impl {

namespace {

// The accumulation type of an element type: float for int8, the complex
// type of the precision otherwise.
template <class E>
using acc_t = std::conditional_t<std::is_same_v<E, int8_t>, float,
                                 std::conditional_t<std::is_same_v<E, double2>, double2, float2>>;

template <class C>
constexpr bool kComplex = std::is_same_v<C, float2> || std::is_same_v<C, double2>;

// An element widened to the accumulation type, its imaginary part negated
// after the widening when conjugated (so that -128 becomes +128).
inline float widen(int8_t v, bool)
{
    return static_cast<float>(v);
}
inline float2 widen(char2 v, bool conj)
{
    const float im = static_cast<float>(v.y);
    return float2{static_cast<float>(v.x), conj ? -im : im};
}
inline float2 widen(float2 v, bool conj)
{
    return float2{v.x, conj ? -v.y : v.y};
}
inline double2 widen(double2 v, bool conj)
{
    return double2{v.x, conj ? -v.y : v.y};
}

inline float mul(float a, float b)
{
    return a * b;
}
template <class C>
C mul(C a, C b) requires kComplex<C>
{
    return C{a.x * b.x - a.y * b.y, a.y * b.x + a.x * b.y};
}
inline float add(float a, float b)
{
    return a + b;
}
template <class C>
C add(C a, C b) requires kComplex<C>
{
    return C{a.x + b.x, a.y + b.y};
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

// The block reductions over nb thread values, complex values part by part.
template <class R>
R reduce_real(R* v, int nb, ColumnReduce kind)
{
    return kind == ColumnReduce::tree ? tree_sum(v, nb) : block_sum(v, nb);
}
inline float reduce(float* v, int nb, ColumnReduce kind)
{
    return reduce_real(v, nb, kind);
}
template <class C>
C reduce(const C* v, int nb, ColumnReduce kind) requires kComplex<C>
{
    using R = decltype(C{}.x);
    R* const re = cleared<R>(1, static_cast<size_t>(nb));
    R* const im = cleared<R>(2, static_cast<size_t>(nb));
    for (int t = 0; t < nb; ++t) re[t] = v[t].x, im[t] = v[t].y;
    const R sumRe = reduce_real(re, nb, kind);
    return C{sumRe, reduce_real(im, nb, kind)};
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
// reading y), and from the sum s of its products.
inline void scale_only(float& y, float beta)
{
    y = beta != 0.0f ? y * beta : 0.0f;
}
inline void scale_only(int32_t& y, int32_t beta)
{
    y = beta != 0 ? truncated(as_float(beta) * as_float(y)) : 0;
}
template <class C>
void scale_only(C& y, C beta) requires kComplex<C>
{
    y = !is_zero(beta) ? mul(beta, y) : C{};
}

inline void finish(float& y, float alpha, float s, float beta)
{
    y = beta != 0.0f ? s * alpha + y * beta : s * alpha;
}
inline void finish(int32_t& y, int32_t alpha, float s, int32_t beta)
{
    const float t = s * as_float(alpha);
    y = beta != 0 ? truncated(t + as_float(beta) * as_float(y)) : truncated(t);
}
template <class C>
void finish(C& y, C alpha, C s, C beta) requires kComplex<C>
{
    const C t = mul(alpha, s);
    y = !is_zero(beta) ? add(t, mul(beta, y)) : t;
}

// The partial of one 1024-row slice as the small-n pair stores it.
inline float scaled_partial(float alpha, float p)
{
    return alpha * p;
}
inline int32_t scaled_partial(int32_t alpha, float p)
{
    return truncated(p * as_float(alpha));
}
template <class C>
C scaled_partial(C alpha, C p) requires kComplex<C>
{
    return mul(alpha, p);
}

// complex_run on vectors of complex values: a product (ar xr - ai xi,
// ai xr + ar xi) is formed as [ar xr, ai xr] + [-1, 1] * [ai xi, ar xi],
// the same roundings as mul.
template <class R>
struct ComplexLanes {
    typedef R V __attribute__((vector_size(32)));
    using I = std::conditional_t<sizeof(R) == 4, int32_t, int64_t>;
    typedef I M __attribute__((vector_size(32)));
    static constexpr int N = int(32 / sizeof(R)) / 2;  // complex values per vector

    // Lane l takes lane f(l) of one vector: swapped parts, real or imaginary part twice.
    template <size_t... L>
    static constexpr M mask(int (*f)(int), std::index_sequence<L...>)
    {
        return M{static_cast<I>(f(int(L)))...};
    }
    static constexpr M swap = mask([](int l) { return l ^ 1; }, std::make_index_sequence<2 * N>{});
    static constexpr M reals = mask([](int l) { return l & ~1; }, std::make_index_sequence<2 * N>{});
    static constexpr M imags = mask([](int l) { return l | 1; }, std::make_index_sequence<2 * N>{});

    // N complex elements from p as one vector of parts.
    template <class E>
    [[gnu::always_inline]] static V load(const E* p)
    {
        if constexpr (std::is_same_v<E, char2>) {
            // Four complex int8 values (single precision only), through
            // 32-bit integers: one sign extension and one conversion.
            typedef int8_t B __attribute__((vector_size(8)));
            typedef int32_t I32 __attribute__((vector_size(32)));
            B b;
            std::memcpy(&b, p, sizeof b);
            const I32 w = __builtin_convertvector(b, I32);
            return __builtin_convertvector(w, V);
        } else {
            V v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
    }
};

template <class Acc, class E, class X>
[[gnu::always_inline]] inline void complex_run_body(Acc* chain, const E* a, const X* x, long long incx, int count,
                                                     bool conj)
{
    using L = ComplexLanes<decltype(Acc{}.x)>;
    using R = decltype(Acc{}.x);
    using V = typename L::V;
    constexpr int N = L::N;
    V sign{}, conjSign{}, xr{}, xi{};
    for (int l = 0; l < 2 * N; ++l) sign[l] = l % 2 ? R(1) : R(-1), conjSign[l] = l % 2 && conj ? R(-1) : R(1);
    if (incx == 0) {
        const Acc x0 = widen(x[0], false);
        for (int l = 0; l < 2 * N; ++l) xr[l] = x0.x, xi[l] = x0.y;
    }
    const int whole = count / N * N;
    for (int f = 0; f < whole; f += N) {
        const V av = L::load(a + f) * conjSign;
        if (incx != 0) {
            V xv{};
            if (incx == 1) {
                xv = L::load(x + f);
            } else {
                for (int l = 0; l < N; ++l) {
                    const Acc e = widen(x[(f + l) * incx], false);
                    xv[2 * l] = e.x, xv[2 * l + 1] = e.y;
                }
            }
            xr = __builtin_shuffle(xv, L::reals), xi = __builtin_shuffle(xv, L::imags);
        }
        V c;
        std::memcpy(&c, chain + f, sizeof c);
        c = c + (av * xr + sign * (__builtin_shuffle(av, L::swap) * xi));
        std::memcpy(chain + f, &c, sizeof c);
    }
    for (int f = whole; f < count; ++f) chain[f] = add(chain[f], mul(widen(a[f], conj), widen(x[f * incx], false)));
}

template <class Acc, class E, class X>
[[gnu::target("avx2")]] void complex_run_avx2(Acc* chain, const E* a, const X* x, long long incx, int count, bool conj)
{
    complex_run_body(chain, a, x, incx, count, conj);
}

template <class Acc, class E, class X>
void complex_run_base(Acc* chain, const E* a, const X* x, long long incx, int count, bool conj)
{
    complex_run_body(chain, a, x, incx, count, conj);
}

// Chosen at run time by a plain test rather than an ifunc: a resolver runs while
// the program is being relocated, before a sanitizer's runtime has started.
bool complex_runs_on_avx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

}  // namespace

#define ZQ_COMPLEX_RUN(Acc, E, X)                                                                               \
    void complex_run(Acc* chain, const E* a, const X* x, long long incx, int count, bool conj)                  \
    {                                                                                                           \
        if (complex_runs_on_avx2())                                                                             \
            complex_run_avx2(chain, a, x, incx, count, conj);                                                   \
        else                                                                                                    \
            complex_run_base(chain, a, x, incx, count, conj);                                                   \
    }
ZQ_COMPLEX_RUN(float2, float2, float2)
ZQ_COMPLEX_RUN(float2, char2, char2)
ZQ_COMPLEX_RUN(double2, double2, double2)
#undef ZQ_COMPLEX_RUN

namespace {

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
    if (is_zero(e.alpha)) {
        for (int f = 0; f < rows; ++f) scale_only(y[f * e.incy], e.beta);
        return;
    }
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
        if constexpr (kComplex<Acc>) {
            complex_run(chain, column, e.x + j * e.incx, 0, rows, false);
        } else {
            int8_run(chain, column, e.x + j * e.incx, 0, rows);
        }
    }
    for (int ty = 0; ty < dimY; ++ty)
        for (int p = 0; p < padded_slots(e.n, C, ty); ++p)
            for (int f = 0; f < rows; ++f) acc[ty * R + f] = add(acc[ty * R + f], mul(widen(A[f], false), Acc{}));
    for (int f = 0; f < rows; ++f) {
        Acc t = acc[f];
        for (int ty = 1; ty < dimY; ++ty) t = add(t, acc[ty * R + f]);
        finish(y[f * e.incy], e.alpha, t, e.beta);
    }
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
    if constexpr (kComplex<acc_t<E>>) {
        // One row per chain: each sweep of `chains` rows feeds the chains in order.
        if (rowsPerChain == 1) {
            for (int r = 0; r < rows; r += chains)
                complex_run(chain, column + r, e.x + (row0 + r) * e.incx, e.incx, std::min(chains, rows - r), e.conj);
            return;
        }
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
    if (is_zero(e.alpha)) return scale_only(y, e.beta);
    acc_t<E>* const partial = cleared<acc_t<E>>(0, static_cast<size_t>(nb));
    column_chains(partial, e, e.A + column * e.lda, 0, e.m, nb, 1);
    finish(y, e.alpha, reduce(partial, nb, reduceKind), e.beta);
}

template <class T, class E>
void gemvt_small_m(const GemvEntry<T, E>& e)
{
    for (int j = 0; j < e.n; ++j) {
        T& y = e.y[static_cast<long long>(j) * e.incy];
        if (is_zero(e.alpha)) {
            scale_only(y, e.beta);
            continue;
        }
        acc_t<E> s{};
        column_chains(&s, e, e.A + j * e.lda, 0, e.m, 1, 1);
        finish(y, e.alpha, s, e.beta);
    }
}

template <class T, class E>
void gemvt_small_n(unsigned rowBlock, unsigned rowBlocks, const GemvEntry<T, E>& e, T* workspace)
{
    constexpr int kThreads = 256, kRowsPerThread = 4, kRows = kThreads * kRowsPerThread;
    auto slot = [&](int j) -> T& { return workspace[static_cast<long long>(j) * rowBlocks + rowBlock]; };
    if (is_zero(e.alpha)) {
        for (int j = 0; j < e.n; ++j) slot(j) = T{};
        return;
    }
    const long long row0 = static_cast<long long>(rowBlock) * kRows;
    const int rows = static_cast<int>(std::clamp<long long>(e.m - row0, 0, kRows));
    for (int j = 0; j < e.n; ++j) {
        acc_t<E>* const partial = cleared<acc_t<E>>(0, kThreads);
        column_chains(partial, e, e.A + j * e.lda + row0, row0, rows, kThreads, kRowsPerThread);
        slot(j) = scaled_partial(e.alpha, reduce(partial, kThreads, ColumnReduce::waves));
    }
}

// Thread t adds perStep consecutive partials per step, the threads below
// nSums mod perStep one of the remainder from the end; then the block sum.
// int32 partials add in wrapping arithmetic, where any order gives one sum.
template <class T>
void gemvt_small_n_reduce(T* y, T beta, const T* P, int nSums, int perStep, int threads, int nb)
{
    T* const v = cleared<T>(0, static_cast<size_t>(nb));
    const int whole = nSums - nSums % perStep;
    auto plus = [](T a, T b) {
        if constexpr (std::is_same_v<T, int32_t>) {
            return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
        } else {
            return add(a, b);
        }
    };
    for (int t = 0; t < nb; ++t) {
        T s{};
        for (long long i = static_cast<long long>(perStep) * t; i < whole;
             i += static_cast<long long>(perStep) * threads)
            for (int k = 0; k < perStep; ++k) s = plus(s, P[i + k]);
        if (t < nSums % perStep) s = plus(s, P[nSums - 1 - t]);
        v[t] = s;
    }
    if constexpr (std::is_same_v<T, int32_t>) {
        T sum = 0;
        for (int t = 0; t < nb; ++t) sum = plus(sum, v[t]);
        *y = beta != 0 ? static_cast<int32_t>(static_cast<uint32_t>(sum) +
                                               static_cast<uint32_t>(beta) * static_cast<uint32_t>(*y))
                       : sum;
    } else {
        const T sum = reduce(v, nb, ColumnReduce::waves);
        *y = !is_zero(beta) ? add(sum, mul(beta, *y)) : sum;
    }
}

}  // namespace

#define ZQ_GEMV_MIXED_BLOCKS(T, E)                                                                                 \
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
ZQ_GEMV_MIXED_BLOCKS(float, int8_t)
ZQ_GEMV_MIXED_BLOCKS(int32_t, int8_t)
ZQ_GEMV_MIXED_BLOCKS(float2, char2)
ZQ_GEMV_MIXED_BLOCKS(float2, float2)
ZQ_GEMV_MIXED_BLOCKS(double2, double2)
#undef ZQ_GEMV_MIXED_BLOCKS

void gemvt_small_n_reduce_block(int32_t* y, int32_t beta, const int32_t* partials, int nSums, int perStep,
                                int threads, int nb)
{
    gemvt_small_n_reduce(y, beta, partials, nSums, perStep, threads, nb);
}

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
