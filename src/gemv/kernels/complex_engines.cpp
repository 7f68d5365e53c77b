// The vector loops of the complex chains, once per vector width: 16 bytes
// (portable), 32 (AVX2) and 64 (AVX-512). A product (ar xr - ai xi,
// ai xr + ar xi) is formed on interleaved parts as [ar xr, ai xr] +
// [-1, 1] * [ai xi, ar xi]: the same roundings as cmul, and what is left over
// past the whole vectors runs through cmul and cadd themselves.
#include "gemv/kernels/complex_engines.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The wide vector forms are only ever inlined into the functions compiled for
// their instruction set; their own (never emitted) bodies would pass vectors
// without it.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zqblaslt::gemv_impl {

std::atomic<ComplexPath> complex_path_cap{ComplexPath::avx512};

namespace {

template <class Acc>
using part_t = decltype(Acc{}.x);

#if defined(__x86_64__)
// Complex int8 values widened to single precision by one sign extension and
// one conversion (the generic vector conversion is not matched to these).
// Not forced inline: they inline where their caller runs their instruction set.
typedef float F16 __attribute__((vector_size(64)));
typedef float F8 __attribute__((vector_size(32)));
[[gnu::target("avx512f")]] inline void widen_char2(const char2* p, F16& v)
{
    // The zero-masked forms: the plain ones start from an undefined vector,
    // which the compiler takes for an uninitialized one.
    const __m512i i = _mm512_maskz_cvtepi8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m512 w = _mm512_maskz_cvtepi32_ps(0xFFFF, i);
    std::memcpy(&v, &w, sizeof v);
}
[[gnu::target("avx2")]] inline void widen_char2(const char2* p, F8& v)
{
    const __m256 w = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    std::memcpy(&v, &w, sizeof v);
}
#endif

template <class T, int Bytes>
struct VectorOf {
    typedef T type __attribute__((vector_size(Bytes)));
};

// Vectors of Bytes bytes holding N complex values of parts R.
template <class R, int Bytes>
struct Lanes {
    typedef R V __attribute__((vector_size(Bytes)));
    static constexpr int N = Bytes / int(sizeof(R)) / 2;
    using B = typename VectorOf<int8_t, 2 * N>::type;   // complex int8 parts
    using W = typename VectorOf<int32_t, 8 * N>::type;  // ... widened

    // Lane l takes lane F(l) of v: swapped parts, the real or the imaginary
    // part twice, or the lane 2 S above (the lanes past the end are not used).
    template <int (*F)(int), size_t... L>
    [[gnu::always_inline]] static V picked(const V& v, std::index_sequence<L...>)
    {
        return __builtin_shufflevector(v, v, F(int(L))...);
    }
    template <int (*F)(int)>
    [[gnu::always_inline]] static V picked(const V& v)
    {
        return picked<F>(v, std::make_index_sequence<2 * N>{});
    }
    static constexpr int swap(int l) { return l ^ 1; }
    static constexpr int reals(int l) { return l & ~1; }
    static constexpr int imags(int l) { return l | 1; }
    template <int S>
    static constexpr int shift(int l)
    {
        return (l + 2 * S) % (2 * N);
    }

    [[gnu::always_inline]] static V splat2(R even, R odd)
    {
        V v{};  // every lane is set below; zeros first keep GCC from taking v for unset
        for (int l = 0; l < 2 * N; ++l) v[l] = l % 2 ? odd : even;
        return v;
    }

    // N complex elements from p as one vector of parts; complex int8 values
    // (single precision only) widen through 32-bit integers.
    template <class E>
    [[gnu::always_inline]] static V load(const E* p)
    {
        if constexpr (std::is_same_v<E, char2>) {
#if defined(__x86_64__)
            if constexpr (Bytes == 64 || Bytes == 32) {
                V v;
                widen_char2(p, v);
                return v;
            }
#endif
            B b;
            std::memcpy(&b, p, sizeof b);
            const W w = __builtin_convertvector(b, W);
            return __builtin_convertvector(w, V);
        } else {
            V v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
    }
    // The elements first, first + 1, ... of x, incx apart, widened.
    template <class Acc, class E>
    [[gnu::always_inline]] static V gather(const E* x, long long first, long long incx)
    {
        V v{};
        for (int l = 0; l < N; ++l) {
            const Acc e = widen(x[(first + l) * incx], false);
            v[2 * l] = e.x, v[2 * l + 1] = e.y;
        }
        return v;
    }
    template <class Acc>
    [[gnu::always_inline]] static void store(Acc* p, const V& v)
    {
        std::memcpy(p, &v, sizeof v);
    }

    // a times x, x given as the factors of its parts: p = a * x1 + swap(a) * x2
    // with x1 = [xr, xr] and x2 = [-xi, xi] in every pair, or for the
    // conjugate of a x1 = [xr, -xr] and x2 = [xi, xi]. Only signs move: each
    // part's two products and their sum round as in cmul.
    [[gnu::always_inline]] static V product(const V& a, const V& x1, const V& x2)
    {
        return a * x1 + picked<swap>(a) * x2;
    }
    // The signs of the factors, and the factors of the complex values in the
    // pairs of x.
    [[gnu::always_inline]] static void signs(bool conj, V& s1, V& s2)
    {
        s1 = splat2(R(1), conj ? R(-1) : R(1));
        s2 = splat2(conj ? R(1) : R(-1), R(1));
    }
    [[gnu::always_inline]] static void factors(const V& x, const V& s1, const V& s2, V& x1, V& x2)
    {
        x1 = picked<reals>(x) * s1;
        x2 = picked<imags>(x) * s2;
    }
    // The factors of one complex value in every pair.
    template <class Acc>
    [[gnu::always_inline]] static void factors(Acc x, bool conj, V& x1, V& x2)
    {
        x1 = splat2(x.x, conj ? -x.x : x.x);
        x2 = splat2(conj ? x.y : -x.y, x.y);
    }
    // The sum of the n (a power of two, at most N) complex values in the
    // first lanes of v as a tree: for s = n/2, ..., 1 value t < s adds value t + s.
    template <class Acc>
    [[gnu::always_inline]] static Acc lane_tree(const V& lanes, int n)
    {
        V v = lanes;
        if (n >= 16 && N >= 16) v = v + picked<shift<8>>(v);
        if (n >= 8 && N >= 8) v = v + picked<shift<4>>(v);
        if (n >= 4 && N >= 4) v = v + picked<shift<2>>(v);
        if (n >= 2 && N >= 2) v = v + picked<shift<1>>(v);
        return Acc{v[0], v[1]};
    }
};

template <class Acc, class E>
[[gnu::always_inline]] inline Acc element(const E* x, long long i)
{
    return widen(x[i], false);
}

// ---------------------------------------------------------------- runs
// body(f) for the vectors f = 0, N, ... that fit below count; with `fetching`,
// fetch(f) first for each whole line of A (PerLine vectors) they start.
// Answers where the vectors end.
template <int N, int PerLine, class Fetch, class Body>
[[gnu::always_inline]] inline int by_lines(int count, bool fetching, Fetch fetch, Body body)
{
    int f = 0;
    if (fetching)
        for (; f + N * PerLine <= count; f += N * PerLine) {
            fetch(f);
#pragma GCC unroll 4
            for (int u = 0; u < PerLine; ++u) body(f + u * N);
        }
    for (; f + N <= count; f += N) body(f);
    return f;
}

// The factors of N consecutive elements of x from element `first`, incx
// apart (incx 0: the factors of x[0], given in x1 and x2 already).
template <class Acc, class E, int Bytes, class V = typename Lanes<part_t<Acc>, Bytes>::V>
[[gnu::always_inline]] inline void x_factors(const E* x, long long first, long long incx, const V& s1, const V& s2,
                                             V& x1, V& x2)
{
    using L = Lanes<part_t<Acc>, Bytes>;
    if (incx == 1) {
        L::factors(L::load(x + first), s1, s2, x1, x2);
    } else if (incx != 0) {
        L::factors(L::template gather<Acc>(x, first, incx), s1, s2, x1, x2);
    }
}

// chain[k * stride + f] for f < count gets widen(a[k * lda + f], conj) times
// element first + f of x, for the K runs k < K, from +0 (Fresh) or from the
// chains' values. With `ahead`, the lines at ahead + k * lda + f are fetched
// as those at a + k * lda + f are used.
template <class Acc, class E, int Bytes, int K, bool Fresh>
[[gnu::always_inline]] inline void runs(Acc* chain, int stride, const E* a, long long lda, const E* x,
                                        long long first, long long incx, int count, bool conj,
                                        const E* ahead = nullptr)
{
    using L = Lanes<part_t<Acc>, Bytes>;
    using V = typename L::V;
    constexpr int N = L::N;
    // Vectors per line of A.
    constexpr int kPerLine = std::max(1, 64 / (N * int(sizeof(E))));
    V x1{}, x2{}, s1, s2;
    L::signs(conj, s1, s2);
    if (incx == 0 && count > 0) L::factors(element<Acc>(x, 0), conj, x1, x2);
    const auto fetch = [&](int f) __attribute__((always_inline)) {
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) __builtin_prefetch(ahead + k * lda + f);
    };
    int f = by_lines<N, kPerLine>(count, ahead != nullptr, fetch, [&](int f) __attribute__((always_inline)) {
        x_factors<Acc, E, Bytes>(x, first + f, incx, s1, s2, x1, x2);
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
            Acc* const c = chain + k * stride + f;
            const V p = L::product(L::load(a + k * lda + f), x1, x2);
            L::store(c, (Fresh ? V{} : L::load(c)) + p);
        }
    });
    for (; f < count; ++f)
        for (int k = 0; k < K; ++k) {
            Acc& c = chain[k * stride + f];
            c = cadd(Fresh ? Acc{} : c, cmul(widen(a[k * lda + f], conj), element<Acc>(x, (first + f) * incx)));
        }
}

template <class Acc, class E, int Bytes>
[[gnu::always_inline]] inline void run(Acc* chain, const E* a, const E* x, long long incx, int count, bool conj)
{
    runs<Acc, E, Bytes, 1, false>(chain, 0, a, 0, x, 0, incx, count, conj);
}

// ---------------------------------------------------------------- panels
// K columns lda apart into one chain per row, from +0 (Fresh) or from the
// chain's values.
template <class Acc, class E, int Bytes, int K, bool Fresh>
[[gnu::always_inline]] inline void panel_columns(Acc* chain, const E* A, long long lda, int rows, const Acc* xw,
                                                 const E* ahead)
{
    using L = Lanes<part_t<Acc>, Bytes>;
    using V = typename L::V;
    constexpr int N = L::N, kPerLine = std::max(1, 64 / (N * int(sizeof(E))));
    V x1[K], x2[K];
    for (int k = 0; k < K; ++k) L::factors(xw[k], false, x1[k], x2[k]);
    const auto fetch = [&](int f) __attribute__((always_inline)) {
        for (int k = 0; k < K; ++k) __builtin_prefetch(ahead + k * lda + f);
    };
    int f = by_lines<N, kPerLine>(rows, ahead != nullptr, fetch, [&](int f) __attribute__((always_inline)) {
        V c = Fresh ? V{} : L::load(chain + f);
        for (int k = 0; k < K; ++k) c = c + L::product(L::load(A + k * lda + f), x1[k], x2[k]);
        L::store(chain + f, c);
    });
    for (; f < rows; ++f) {
        Acc c = Fresh ? Acc{} : chain[f];
        for (int k = 0; k < K; ++k) c = cadd(c, cmul(widen(A[k * lda + f], false), xw[k]));
        chain[f] = c;
    }
}

template <class Acc, class E, int Bytes>
[[gnu::always_inline]] inline void panel(const ComplexPanel<Acc, E>& p)
{
    // Chains that get no column hold +0.
    for (int g = std::max(p.g0, (p.cols + 3) / 4); g < p.g1; ++g) std::fill_n(p.acc + g * p.stride, p.rows, Acc{});
    // The columns lie lda apart: the rows of the group of four columns this
    // thread takes a few of its groups later are fetched as each group's
    // rows are used. Its groups are g0 <= q mod groups < g1, in order: its
    // i-th is step i / width's group g0 + i mod width.
    constexpr int kAheadGroups = 4;
    const int width = p.g1 - p.g0;
    const auto own_later = [&](int q) {
        const int i = q / p.groups * width + (q % p.groups - p.g0) + kAheadGroups;
        return i / width * p.groups + p.g0 + i % width;
    };
    for (int q = 0; 4 * q < p.cols; ++q) {
        const int g = q % p.groups;
        if (g < p.g0 || g >= p.g1) continue;
        const int j0 = 4 * q, k = std::min(4, p.cols - j0);
        Acc* const chain = p.acc + g * p.stride;
        const E* const A = p.A + j0 * p.lda;
        const bool fresh = q < p.groups;
        const int later = 4 * own_later(q);
        const E* const ahead = later + 4 <= p.cols ? p.A + later * p.lda : nullptr;
        Acc xw[4];
        for (int c = 0; c < k; ++c) xw[c] = element<Acc>(p.x, (j0 + c) * p.incx);
        if (k == 4) {
            if (fresh)
                panel_columns<Acc, E, Bytes, 4, true>(chain, A, p.lda, p.rows, xw, ahead);
            else
                panel_columns<Acc, E, Bytes, 4, false>(chain, A, p.lda, p.rows, xw, ahead);
            continue;
        }
        // A last group of fewer columns: one column at a time (the chain
        // passes through memory between them, which changes no value).
        for (int c = 0; c < k; ++c) {
            if (fresh && c == 0)
                panel_columns<Acc, E, Bytes, 1, true>(chain, A, p.lda, p.rows, xw, nullptr);
            else
                panel_columns<Acc, E, Bytes, 1, false>(chain, A + c * p.lda, p.lda, p.rows, xw + c, nullptr);
        }
    }
}

// ---------------------------------------------------------------- strided chains
// Sweep by sweep through K columns lda apart, the chains of column k staying
// in out[k * chains ...]: each column streams through once in order, and each
// sweep's x serves every column.
template <class Acc, class E, int Bytes, int K>
[[gnu::always_inline]] inline void strided(Acc* out, int chains, const E* a, long long lda, int rows, const E* x,
                                           long long incx, bool conj)
{
    // Lines are fetched a distance ahead in each column, or, for columns of
    // one sweep, at the same rows of the columns after these (the next
    // group's, in the order columns are summed).
    constexpr long long kAhead = 2048 / int(sizeof(E));
    const bool oneSweep = rows <= chains;
    const int first = std::max(std::min(chains, rows), 0);
    runs<Acc, E, Bytes, K, true>(out, chains, a, lda, x, 0, incx, first, conj, oneSweep ? a + K * lda : a + kAhead);
    for (int k = 0; k < K; ++k) std::fill(out + k * chains + first, out + (k + 1) * chains, Acc{});
    for (int r0 = chains; r0 < rows; r0 += chains)
        runs<Acc, E, Bytes, K, false>(out, chains, a + r0, lda, x, r0, incx, std::min(chains, rows - r0), conj,
                                      a + r0 + kAhead);
}

// ---------------------------------------------------------------- reductions
// The tree of the values of V vectors from v (of N complex values each, V a
// power of two) as far as one vector: vector i of the level with k vectors
// left is the sum of vectors i and i + k of the level before. Evaluated depth
// first in registers; every sum has the operands it has level by level.
template <class Acc, int Bytes, int Vectors, int k = 1>
[[gnu::always_inline]] inline typename Lanes<part_t<Acc>, Bytes>::V fold(const Acc* v, int i)
{
    using L = Lanes<part_t<Acc>, Bytes>;
    if constexpr (k == Vectors) {
        return L::load(v + i * L::N);
    } else {
        return fold<Acc, Bytes, Vectors, 2 * k>(v, i) + fold<Acc, Bytes, Vectors, 2 * k>(v, i + k);
    }
}

template <class Acc, int Bytes>
[[gnu::always_inline]] inline Acc tree(Acc* v, int n)
{
    using L = Lanes<part_t<Acc>, Bytes>;
    constexpr int N = L::N, kMostVectors = 32;
    int s = n / 2;
    if (n >= N && (n & (n - 1)) == 0) {
        // The top levels in memory while the rest would not fit in registers.
        for (; n / N > kMostVectors; n /= 2, s /= 2)
            for (int t = 0; t < s; t += N) L::store(v + t, L::load(v + t) + L::load(v + t + s));
        switch (n / N) {
        case 1: return L::template lane_tree<Acc>(fold<Acc, Bytes, 1>(v, 0), N);
        case 2: return L::template lane_tree<Acc>(fold<Acc, Bytes, 2>(v, 0), N);
        case 4: return L::template lane_tree<Acc>(fold<Acc, Bytes, 4>(v, 0), N);
        case 8: return L::template lane_tree<Acc>(fold<Acc, Bytes, 8>(v, 0), N);
        case 16: return L::template lane_tree<Acc>(fold<Acc, Bytes, 16>(v, 0), N);
        default: return L::template lane_tree<Acc>(fold<Acc, Bytes, 32>(v, 0), N);
        }
    }
    for (; s >= N; s /= 2)
        for (int t = 0; t < s; t += N) L::store(v + t, L::load(v + t) + L::load(v + t + s));
    for (; s >= 1; s /= 2)
        for (int t = 0; t < s; ++t) v[t] = cadd(v[t], v[t + s]);
    return v[0];
}

template <class Acc, int Bytes>
[[gnu::always_inline]] inline Acc reduce(Acc* v, int nb, bool waves)
{
    if (!waves) return tree<Acc, Bytes>(v, nb);
    const int count = nb / 64;
    for (int w = 0; w < count; ++w) v[w] = tree<Acc, Bytes>(v + 64 * w, 64);
    return tree<Acc, Bytes>(v, count);
}

// Columns of the transposed kernels, a few at a time.
template <class Acc, class E, int Bytes>
[[gnu::always_inline]] inline void column_sums(Acc* sums, int cols, const E* A, long long lda, int rows,
                                               const E* x, long long incx, bool conj, int nb, bool waves)
{
    constexpr int kTogether = 4;
    Acc* const chains = complex_scratch<Acc>(static_cast<size_t>(kTogether) * nb);
    for (int c0 = 0; c0 < cols; c0 += kTogether) {
        const E* const a = A + c0 * lda;
        const int k = std::min(kTogether, cols - c0);
        switch (k) {
        case 4: strided<Acc, E, Bytes, 4>(chains, nb, a, lda, rows, x, incx, conj); break;
        case 3: strided<Acc, E, Bytes, 3>(chains, nb, a, lda, rows, x, incx, conj); break;
        case 2: strided<Acc, E, Bytes, 2>(chains, nb, a, lda, rows, x, incx, conj); break;
        default: strided<Acc, E, Bytes, 1>(chains, nb, a, lda, rows, x, incx, conj); break;
        }
        for (int c = 0; c < k; ++c) sums[c0 + c] = reduce<Acc, Bytes>(chains + c * nb, nb, waves);
    }
}

// ---------------------------------------------------------------- dispatch
// Chosen at run time by a plain test rather than an ifunc: a resolver runs while
// the program is being relocated, before a sanitizer's runtime has started.
ComplexPath path()
{
    return std::min(widest_complex_path(), complex_path_cap.load(std::memory_order_relaxed));
}

// ZQ_COMPLEX_PATHS(name, Bytes, attributes): the loops at one width.
#define ZQ_COMPLEX_PATHS(suffix, bytes, ...)                                                                   \
    template <class Acc, class E>                                                                              \
    __VA_ARGS__ void run_##suffix(Acc* chain, const E* a, const E* x, long long incx, int count, bool conj)    \
    {                                                                                                          \
        run<Acc, E, bytes>(chain, a, x, incx, count, conj);                                                    \
    }                                                                                                          \
    template <class Acc, class E>                                                                              \
    __VA_ARGS__ void panel_##suffix(const ComplexPanel<Acc, E>& p)                                             \
    {                                                                                                          \
        panel<Acc, E, bytes>(p);                                                                               \
    }                                                                                                          \
    template <class Acc, class E>                                                                              \
    __VA_ARGS__ void strided_##suffix(Acc* out, int chains, const E* a, int rows, const E* x, long long incx,  \
                                      bool conj)                                                               \
    {                                                                                                          \
        strided<Acc, E, bytes, 1>(out, chains, a, 0, rows, x, incx, conj);                                     \
    }                                                                                                          \
    template <class Acc, class E>                                                                              \
    __VA_ARGS__ void column_sums_##suffix(Acc* sums, int cols, const E* A, long long lda, int rows, const E* x, \
                                          long long incx, bool conj, int nb, bool waves)                       \
    {                                                                                                          \
        column_sums<Acc, E, bytes>(sums, cols, A, lda, rows, x, incx, conj, nb, waves);                        \
    }                                                                                                          \
    template <class Acc>                                                                                       \
    __VA_ARGS__ Acc reduce_##suffix(Acc* v, int nb, bool waves)                                                \
    {                                                                                                          \
        return reduce<Acc, bytes>(v, nb, waves);                                                               \
    }
ZQ_COMPLEX_PATHS(base, 16, [[gnu::noinline]])
#if defined(__x86_64__)
ZQ_COMPLEX_PATHS(avx2, 32, [[gnu::noinline, gnu::target("avx2")]])
ZQ_COMPLEX_PATHS(avx512, 64, [[gnu::noinline, gnu::target("avx512f")]])
#define ZQ_COMPLEX_WIDEST(f, ...)                                             \
    switch (path()) {                                                         \
    case ComplexPath::avx512: return f##_avx512(__VA_ARGS__);                 \
    case ComplexPath::avx2: return f##_avx2(__VA_ARGS__);                     \
    default: return f##_base(__VA_ARGS__);                                    \
    }
#else
#define ZQ_COMPLEX_WIDEST(f, ...) return f##_base(__VA_ARGS__);
#endif
#undef ZQ_COMPLEX_PATHS

}  // namespace

ComplexPath widest_complex_path()
{
#if defined(__x86_64__)
    static const ComplexPath widest = __builtin_cpu_supports("avx512f") ? ComplexPath::avx512
                                      : __builtin_cpu_supports("avx2")  ? ComplexPath::avx2
                                                                        : ComplexPath::portable;
    return widest;
#else
    return ComplexPath::portable;
#endif
}

#define ZQ_COMPLEX_ENTRIES(Acc, E)                                                                              \
    void complex_run(Acc* chain, const E* a, const E* x, long long incx, int count, bool conj)                   \
    {                                                                                                           \
        ZQ_COMPLEX_WIDEST(run, chain, a, x, incx, count, conj)                                                  \
    }                                                                                                           \
    void complex_panel(const ComplexPanel<Acc, E>& p)                                                           \
    {                                                                                                           \
        ZQ_COMPLEX_WIDEST(panel, p)                                                                             \
    }                                                                                                           \
    void complex_strided_chains(Acc* out, int chains, const E* a, int rows, const E* x, long long incx,          \
                                bool conj)                                                                      \
    {                                                                                                           \
        ZQ_COMPLEX_WIDEST(strided, out, chains, a, rows, x, incx, conj)                                         \
    }                                                                                                           \
    void complex_column_sums(Acc* sums, int cols, const E* A, long long lda, int rows, const E* x,              \
                             long long incx, bool conj, int nb, bool waves)                                     \
    {                                                                                                           \
        ZQ_COMPLEX_WIDEST(column_sums, sums, cols, A, lda, rows, x, incx, conj, nb, waves)                      \
    }
ZQ_COMPLEX_ENTRIES(float2, float2)
ZQ_COMPLEX_ENTRIES(float2, char2)
ZQ_COMPLEX_ENTRIES(double2, double2)
#undef ZQ_COMPLEX_ENTRIES

float2 complex_reduce(float2* v, int nb, bool waves)
{
    ZQ_COMPLEX_WIDEST(reduce, v, nb, waves)
}

double2 complex_reduce(double2* v, int nb, bool waves)
{
    ZQ_COMPLEX_WIDEST(reduce, v, nb, waves)
}
#undef ZQ_COMPLEX_WIDEST

template <class Acc>
Acc* complex_scratch(size_t count)
{
    thread_local std::vector<Acc> buffer;
    if (buffer.size() < count) buffer.resize(count);
    return buffer.data();
}

template float2* complex_scratch<float2>(size_t);
template double2* complex_scratch<double2>(size_t);

}  // namespace zqblaslt::gemv_impl
