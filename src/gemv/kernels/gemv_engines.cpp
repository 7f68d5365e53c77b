// The vector loops of the GEMV kernels, once for the baseline instruction set
// (16-byte vectors, fused steps through std::fma) and once for AVX2 with FMA
// and F16C (32-byte vectors, fused steps and half widening in hardware): the
// same operations on the same operands in the same order either way. In the
// column chains, whether steps are fused is decided at run time and the TF32
// reduction runs only in the loops of calls that ask for it; the row panels,
// whose loops stream the most, have an instance per choice of both.
#include "gemv/kernels/gemv_engines.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include <zq_device_split.h>
#include <zq_types.h>

#if defined(__x86_64__)
#include <immintrin.h>  // declares the FMA builtins of the AVX2 path
#endif

// The AVX2 vector forms are only ever inlined into the functions compiled
// for AVX2 and FMA; their own (never emitted) bodies would pass vectors
// without AVX.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zqblaslt::gemv_impl {

namespace {

template <class T, int Bytes>
struct Simd {
    typedef T V __attribute__((vector_size(Bytes)));
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    typedef Bits U __attribute__((vector_size(Bytes)));
    static constexpr int W = Bytes / int(sizeof(T));
};

// Loads and stores through references and memcpy: unaligned, and no vector
// ever crosses a call boundary.
template <class V, class T>
[[gnu::always_inline]] inline void vload(V& v, const T* p)
{
    std::memcpy(&v, p, sizeof v);
}
template <class V, class T>
[[gnu::always_inline]] inline void vstore(T* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}
template <class V, class T>
[[gnu::always_inline]] inline void vsplat(V& v, T s)
{
    for (unsigned i = 0; i < sizeof(V) / sizeof(T); ++i) v[i] = s;
}

// An element of A or x in the accumulation type: 16-bit elements widen
// exactly, by the platform's own conversions.
template <class T, class E>
[[gnu::always_inline]] inline T element(const E* p, long long i)
{
    if constexpr (std::is_same_v<E, __half>) {
        return zq::half_to_float(p[i]);
    } else if constexpr (std::is_same_v<E, __tova_bfloat16>) {
        return zq::bf16_to_float(p[i]);
    } else {
        return p[i];
    }
}

template <int W>
struct Lanes16 {
    typedef uint16_t H __attribute__((vector_size(2 * W)));
    typedef uint32_t U __attribute__((vector_size(4 * W)));
    typedef int32_t I __attribute__((vector_size(4 * W)));
};

// A vector of elements from p, 16-bit ones widened on the whole vector. The
// AVX2 path (F16C) converts halves in hardware, exactly, but a NaN keeps its
// sign and payload where the platform gives every NaN one pattern: the
// callers run a call whose chains end with a NaN again on the base path
// (platform_nans), whose widening is the platform's bit operations on the
// whole vector. A bfloat16 is the upper half of its float pattern.
template <bool F16c, class V, class E>
[[gnu::always_inline]] inline void vload_from(V& v, const E* p)
{
    using T = std::remove_reference_t<decltype(v[0])>;
    if constexpr (std::is_same_v<E, T>) {
        vload(v, p);
    } else {
        constexpr int W = sizeof(V) / sizeof(T);
        using H = typename Lanes16<W>::H;
        using U = typename Lanes16<W>::U;
        using I = typename Lanes16<W>::I;
        H h;
        std::memcpy(&h, p, sizeof h);
        U bits;
        if constexpr (std::is_same_v<E, __half> && F16c && W == 16) {
#if defined(__x86_64__)
            typedef short S16 __attribute__((vector_size(32)));
            S16 in;
            std::memcpy(&in, &h, sizeof h);
            v = __builtin_ia32_vcvtph2ps512_mask(in, V{}, 0xFFFF, 4);
            return;
#endif
        } else if constexpr (std::is_same_v<E, __half> && F16c && (W == 4 || W == 8)) {
#if defined(__x86_64__)
            typedef short S8 __attribute__((vector_size(16)));
            S8 in{};
            std::memcpy(&in, &h, sizeof h);
            if constexpr (W == 8)
                v = __builtin_ia32_vcvtph2ps256(in);
            else
                v = __builtin_ia32_vcvtph2ps(in);
            return;
#endif
        } else if constexpr (std::is_same_v<E, __half>) {
            const U w = __builtin_convertvector(h, U);
            const U sign = (w & 0x8000u) << 16, mag = w & 0x7FFFu;
            bits = (mag << 13) + (112u << 23);
            bits += U(mag >= 0x7C00u) & (112u << 23);
            const V tinyF = __builtin_convertvector(I(mag), V) * T(0x1p-24f);
            U tiny;
            std::memcpy(&tiny, &tinyF, sizeof tiny);
            const U small = U(mag < 0x0400u), nan = U(mag > 0x7C00u);
            bits = (tiny & small) | (bits & ~small);
            bits = (nan & 0x7FFFFFFFu) | ((sign | bits) & ~nan);
        } else if constexpr (F16c && (W == 8 || W == 16)) {
#if defined(__x86_64__)
            // One zero extension per vector (the generic conversion may go
            // by quarters and inserts).
            typedef short S8 __attribute__((vector_size(16)));
            typedef short S16 __attribute__((vector_size(32)));
            std::conditional_t<W == 8, S8, S16> in;
            std::memcpy(&in, &h, sizeof h);
            if constexpr (W == 8) {
                const auto wide = __builtin_ia32_pmovzxwd256(in);
                std::memcpy(&bits, &wide, sizeof bits);
            } else {
                const auto wide = __builtin_ia32_pmovzxwd512_mask(in, I{}, 0xFFFF);
                std::memcpy(&bits, &wide, sizeof bits);
            }
            bits <<= 16;
#endif
        } else {
            bits = __builtin_convertvector(h, U) << 16;
        }
        std::memcpy(&v, &bits, sizeof v);
    }
}

// One element in the accumulation type, as `element` gives it; with F16C a
// half widens in hardware, as vload_from widens it.
template <bool F16c, class T, class E>
[[gnu::always_inline]] inline T element_from(const E* p, long long i)
{
#if defined(__x86_64__)
    if constexpr (F16c && std::is_same_v<E, __half>) {
        typedef short S8 __attribute__((vector_size(16)));
        S8 in{};
        std::memcpy(&in, p + i, sizeof(E));
        return __builtin_ia32_vcvtph2ps(in)[0];
    }
#endif
    return element<T>(p, i);
}

// The operand rule of one call: a single-precision operand's bit pattern u
// becomes (u + add) & mask, i.e. the TF32 reduction, or itself (add 0, all
// bits kept). Double-precision operands are never reduced.
struct Operand {
    uint32_t add, mask;
    explicit Operand(bool tf32) : add(tf32 ? 0x1000u : 0u), mask(tf32 ? 0xFFFFE000u : ~0u) {}
};

template <class T>
[[gnu::always_inline]] inline T operand(T v, const Operand& op)
{
    if constexpr (sizeof(T) == 4) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u = (u + op.add) & op.mask;
        std::memcpy(&v, &u, 4);
    }
    return v;
}

template <class T, int Bytes>
[[gnu::always_inline]] inline void voperand(typename Simd<T, Bytes>::V& v, const Operand& op)
{
    if constexpr (sizeof(T) == 4) {
        typename Simd<T, Bytes>::U u;
        std::memcpy(&u, &v, sizeof u);
        u = (u + op.add) & op.mask;
        std::memcpy(&v, &u, sizeof v);
    }
}

// acc + a * x, with one rounding when fused.
template <class T>
[[gnu::always_inline]] inline T madd(T acc, T a, T x, bool fused)
{
    return fused ? std::fma(a, x, acc) : acc + a * x;
}

template <bool Avx2, class T, int Bytes>
[[gnu::always_inline]] inline void vmadd(typename Simd<T, Bytes>::V& acc, const typename Simd<T, Bytes>::V& a,
                                         const typename Simd<T, Bytes>::V& x, bool fused)
{
    if (!fused) {
        acc = acc + a * x;
#if defined(__x86_64__)
    } else if constexpr (Avx2 && Bytes == 64 && sizeof(T) == 4) {
        acc = __builtin_ia32_vfmaddps512_mask(a, x, acc, 0xFFFF, 4);
    } else if constexpr (Avx2 && Bytes == 64) {
        acc = __builtin_ia32_vfmaddpd512_mask(a, x, acc, 0xFF, 4);
    } else if constexpr (Avx2 && Bytes == 32 && sizeof(T) == 4) {
        acc = __builtin_ia32_vfmaddps256(a, x, acc);
    } else if constexpr (Avx2 && Bytes == 32) {
        acc = __builtin_ia32_vfmaddpd256(a, x, acc);
    } else if constexpr (Avx2 && Bytes == 16 && sizeof(T) == 4) {
        acc = __builtin_ia32_vfmaddps(a, x, acc);
    } else if constexpr (Avx2 && Bytes == 16) {
        acc = __builtin_ia32_vfmaddpd(a, x, acc);
#endif
    } else {
        for (int i = 0; i < Simd<T, Bytes>::W; ++i) acc[i] = std::fma(a[i], x[i], acc[i]);
    }
}

// ---------------------------------------------------------------- row panels
// Chain group by chain group: group g takes the runs of X columns from g * X
// in every step of S columns, in increasing column order, so its chains of
// the whole row strip stay in the first-level cache while A streams by, and
// each column of a run is read down the strip. Runs of up to eight columns
// go through each row vector together: the chains are loaded and stored once
// per run. Whether steps are fused and whether operands are reduced to TF32
// are template arguments: nothing is decided per element.
// Start: the chains are not read but begin at +0 (the first product is still
// added to +0, which keeps a -0 product's sum at +0).
template <class T, int Bytes, bool Avx2, class E, bool Fused, bool Tf32, int Run, bool Start>
[[gnu::always_inline]] inline void row_run(T* acc, const E* const* col, const T* xj, int rows)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W;
    const Operand op(Tf32);
    V xv[Run];
#pragma GCC unroll 8
    for (int e = 0; e < Run; ++e) {
        T lanes[W];
        std::fill_n(lanes, W, xj[e]);
        vload(xv[e], lanes);
    }
    int i = 0;
    // Four row vectors at a time: each chain's products still go in in
    // column order, but four independent chains hide the latency of the
    // fused steps (one chain alone waits for each step before the next).
    for (; i + 4 * W <= rows; i += 4 * W) {
        V c0 = {}, c1 = {}, c2 = {}, c3 = {};
        if constexpr (!Start) {
            vload(c0, acc + i);
            vload(c1, acc + i + W);
            vload(c2, acc + i + 2 * W);
            vload(c3, acc + i + 3 * W);
        }
#pragma GCC unroll 8
        for (int e = 0; e < Run; ++e) {
            V a0, a1, a2, a3;
            vload_from<Avx2>(a0, col[e] + i);
            vload_from<Avx2>(a1, col[e] + i + W);
            vload_from<Avx2>(a2, col[e] + i + 2 * W);
            vload_from<Avx2>(a3, col[e] + i + 3 * W);
            if constexpr (Tf32) {
                voperand<T, Bytes>(a0, op);
                voperand<T, Bytes>(a1, op);
                voperand<T, Bytes>(a2, op);
                voperand<T, Bytes>(a3, op);
            }
            vmadd<Avx2, T, Bytes>(c0, a0, xv[e], Fused);
            vmadd<Avx2, T, Bytes>(c1, a1, xv[e], Fused);
            vmadd<Avx2, T, Bytes>(c2, a2, xv[e], Fused);
            vmadd<Avx2, T, Bytes>(c3, a3, xv[e], Fused);
        }
        vstore(acc + i, c0);
        vstore(acc + i + W, c1);
        vstore(acc + i + 2 * W, c2);
        vstore(acc + i + 3 * W, c3);
    }
    for (; i + W <= rows; i += W) {
        V c = {};
        if constexpr (!Start) vload(c, acc + i);
#pragma GCC unroll 8
        for (int e = 0; e < Run; ++e) {
            V a;
            vload_from<Avx2>(a, col[e] + i);
            if constexpr (Tf32) voperand<T, Bytes>(a, op);
            vmadd<Avx2, T, Bytes>(c, a, xv[e], Fused);
        }
        vstore(acc + i, c);
    }
    for (; i < rows; ++i) {
        T c = Start ? T(0) : acc[i];
#pragma GCC unroll 8
        for (int e = 0; e < Run; ++e) c = madd(c, operand(element<T>(col[e], i), op), xj[e], Fused);
        acc[i] = c;
    }
}

// The end of the chain groups a panel runs (its g1, or all its groups).
template <class T>
int groups_end(const RowPanel<T>& p)
{
    return p.g1 > 0 ? p.g1 : (p.S + p.X - 1) / p.X;
}

template <class T, int Bytes, bool Avx2, class E, bool Fused, bool Tf32>
[[gnu::always_inline]] inline void row_panel(const RowPanel<T>& p)
{
    constexpr int kMaxRun = 8;
    const Operand op(Tf32);
    const E* const A = static_cast<const E*>(p.A);
    const E* const xs = static_cast<const E*>(p.x);
    // Groups run one after the other, each over its steps (groups often hold
    // one or two steps). Pieces of one or two lines (or columns end to end)
    // go in column order instead, step by step and group by group in each
    // step, where the chains of all groups stay in the second-level cache and
    // a run brings at least four times the bytes of the chains it updates: A
    // is then read at one stride (one stream where the columns lie end to
    // end). No software prefetch: measured, fetching the runs ahead (a few
    // KiB of A, into the second-level cache) gained nothing on any shape and
    // cost the 16-bit pieces of 256-row panels a third of their rate.
    constexpr long long kHeldChainBytes = 256 << 10, kShortPieceBytes = 128;
    const long long pieceBytes = p.rows * static_cast<long long>(sizeof(E));
    const int g0 = p.g0, groups = groups_end(p) - g0;
    const bool inColumnOrder =
        (p.lda == p.rows || pieceBytes <= kShortPieceBytes) && p.X * sizeof(E) >= 4 * sizeof(T) &&
        static_cast<long long>(groups) * p.stride * static_cast<long long>(sizeof(T)) <= kHeldChainBytes;
    // Fresh chains: a group's first run writes them; groups without columns are zero.
    if (p.fresh)
        for (int g = g0; g < g0 + groups; ++g)
            if (static_cast<long long>(g) * p.X >= p.cols)
                std::fill_n(p.acc + static_cast<long long>(g) * p.stride, p.rows, T(0));
    // The run of group g's columns from `base` (up to X of them).
    auto run_at = [&](int g, long long base) __attribute__((always_inline)) {
        T* const acc = p.acc + static_cast<long long>(g) * p.stride;
        const int width = std::min(p.X, p.S - g * p.X);
        bool start = p.fresh && base < p.S;
        auto run_of = [&](auto length, const E* const* c, const T* x) __attribute__((always_inline)) {
            constexpr int kRun = decltype(length)::value;
            if (start)
                row_run<T, Bytes, Avx2, E, Fused, Tf32, kRun, true>(acc, c, x, p.rows);
            else
                row_run<T, Bytes, Avx2, E, Fused, Tf32, kRun, false>(acc, c, x, p.rows);
            start = false;
        };
        const int cols = static_cast<int>(std::min<long long>(width, p.cols - base));
        for (int e0 = 0; e0 < cols; e0 += kMaxRun) {
            const int run = std::min(kMaxRun, cols - e0);
            T xj[kMaxRun];
            const E* col[kMaxRun];
            for (int e = 0; e < run; ++e) {
                const long long j = base + e0 + e;
                xj[e] = operand(element_from<Avx2, T>(xs, j * p.incx), op);
                col[e] = A + j * p.lda;
            }
            switch (run) {
            case 8: run_of(std::integral_constant<int, 8>{}, col, xj); break;
            case 4: run_of(std::integral_constant<int, 4>{}, col, xj); break;
            case 2: run_of(std::integral_constant<int, 2>{}, col, xj); break;
            default:
                for (int e = 0; e < run; ++e) run_of(std::integral_constant<int, 1>{}, col + e, xj + e);
            }
        }
    };
    // Run k of the visit: group k mod groups of step k / groups in column
    // order, step k mod steps of group k / steps in group order (one call
    // site, so that the runs are compiled once).
    const long long steps = (p.cols + p.S - 1) / p.S;
    for (long long k = 0; k < steps * groups; ++k) {
        const int g = g0 + static_cast<int>(inColumnOrder ? k % groups : k / steps);
        const long long base = (inColumnOrder ? k / groups : k % steps) * p.S + static_cast<long long>(g) * p.X;
        if (base < p.cols) run_at(g, base);
    }
}

// ---------------------------------------------------------------- column chains
struct Steps {
    int full;   // whole steps of S rows
    int rest;   // rows of the partial step (0: none)
    bool waveOrder;

    int count() const { return full + (rest > 0 ? 1 : 0); }
    // The k-th step taken.
    int at(int k) const { return !waveOrder ? k : (k < full ? full - 1 - k : full); }
    int rows(int step, int S) const { return step < full ? S : rest; }
};

// The chain of position p of a step: runs of X positions, or (pairs) the
// even and odd elements of vectors of max(X, 4).
struct ChainOf {
    bool pairs;
    int X, run;
    template <class T>
    explicit ChainOf(const ColumnChains<T>& c)
        : pairs(c.layout == ChainLayout::pairs), X(c.X), run(pairs ? std::max(c.X, 4) : c.X)
    {
    }
    int operator()(int p) const { return pairs ? 2 * (p / run) + (p & 1) : p / X; }
};

// The n <= kWidenBlock elements at p as accumulation values, widened by
// whole vectors from a zero-padded copy (16-bit elements one by one cost
// more than the vector loops around them).
constexpr int kWidenBlock = 64;
template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline void widen_block(T* out, const E* p, int n)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W;
    static_assert(kWidenBlock % W == 0);
    E in[kWidenBlock] = {};
    std::memcpy(in, p, static_cast<size_t>(n) * sizeof(E));
    for (int i = 0; i < n; i += W) {
        V v;
        vload_from<Avx2>(v, in + i);
        vstore(out + i, v);
    }
}

// Positions [from, cnt) of one step of every column, element by element in
// increasing position: what the vector loops leave over.
template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline void scalar_positions(const ColumnChains<T>& c, int cols, long long base, int from,
                                                    int cnt)
{
    const Operand op(c.tf32);
    const ChainOf chain_of(c);
    const E* const A = static_cast<const E*>(c.A);
    const E* const x = static_cast<const E*>(c.x) + base;
    if constexpr (!std::is_same_v<E, T>) {
        // Widened a block at a time (16-bit elements carry no TF32 rule).
        T xw[kWidenBlock], aw[kWidenBlock];
        for (int p0 = from; p0 < cnt; p0 += kWidenBlock) {
            const int n = std::min(kWidenBlock, cnt - p0);
            widen_block<T, Bytes, Avx2>(xw, x + p0, n);
            for (int col = 0; col < cols; ++col) {
                widen_block<T, Bytes, Avx2>(aw, A + col * c.lda + base + p0, n);
                T* const acc = c.acc + static_cast<long long>(col) * c.chains;
                for (int i = 0; i < n; ++i) {
                    T& s = acc[chain_of(p0 + i)];
                    s = madd(s, aw[i], xw[i], c.fused);
                }
            }
        }
        return;
    }
    for (int col = 0; col < cols; ++col) {
        const E* const a = A + col * c.lda + base;
        T* const acc = c.acc + static_cast<long long>(col) * c.chains;
        for (int p = from; p < cnt; ++p) {
            T& s = acc[chain_of(p)];
            s = madd(s, operand(element<T>(a, p), op), operand(element<T>(x, p), op), c.fused);
        }
    }
}

// Chains fed element by element, step by step.
template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline void scalar_chains(const ColumnChains<T>& c, const Steps& steps)
{
    for (int k = 0; k < steps.count(); ++k) {
        const int step = steps.at(k);
        scalar_positions<T, Bytes, Avx2, E>(c, c.cols, static_cast<long long>(step) * c.S, 0, steps.rows(step, c.S));
    }
}

// One chain per position of a step, the positions in vectors of Bytes, steps
// from `firstStep` on. Eight columns go step by step together, so that
// consecutive steps of one chain do not wait on each other; each column is
// read as a stream, its next elements fetched as it goes (4 KiB ahead over
// the columns going together), the first ones all at once.
template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline void unit_chains(const ColumnChains<T>& c, const Steps& steps, int firstStep)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W, kColumns = 8, kLine = 64 / int(sizeof(E));
    const Operand op(c.tf32);
    const E* const A = static_cast<const E*>(c.A);
    const E* const X = static_cast<const E*>(c.x);
    for (int col0 = 0; col0 < c.cols; col0 += kColumns) {
        const int group = std::min(kColumns, c.cols - col0);
        const int ahead = 4096 / int(sizeof(E)) / group;
        if (!steps.waveOrder)
            for (int q = 0; q < group; ++q)
                for (long long r = static_cast<long long>(firstStep) * c.S; r < std::min<long long>(c.rows, ahead);
                     r += kLine)
                    __builtin_prefetch(A + (col0 + q) * c.lda + r);
        for (int k = 0; k < steps.count(); ++k) {
            const int step = steps.at(k);
            const long long base = static_cast<long long>(firstStep + step) * c.S;
            const int cnt = steps.rows(step, c.S), whole = cnt / W * W;
            const E* const x = X + base;
            for (int q = 0; q < group; ++q) {
                const E* const a = A + (col0 + q) * c.lda + base;
                T* const acc = c.acc + static_cast<long long>(col0 + q) * c.chains;
                if (!steps.waveOrder && base + cnt + ahead <= c.rows)
                    for (int p = 0; p < cnt; p += kLine) __builtin_prefetch(a + p + ahead);
                for (int p = 0; p < whole; p += W) {
                    V av, xv, cv;
                    vload_from<Avx2>(av, a + p);
                    vload_from<Avx2>(xv, x + p);
                    voperand<T, Bytes>(av, op);
                    voperand<T, Bytes>(xv, op);
                    vload(cv, acc + p);
                    vmadd<Avx2, T, Bytes>(cv, av, xv, c.fused);
                    vstore(acc + p, cv);
                }
                for (int p = whole; p < cnt; ++p)
                    acc[p] = madd(acc[p], operand(element<T>(a, p), op), operand(element<T>(x, p), op), c.fused);
            }
        }
    }
}

// Steps of one vector (Bytes = S elements): eight columns at a time keep their
// chains in registers through all the whole steps; the partial step and the
// columns past the last eight go through unit_chains.
template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline void narrow_chains(const ColumnChains<T>& c, const Steps& steps)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int kColumns = 8, kLine = 64 / int(sizeof(E)), kAhead = 512 / int(sizeof(E));
    constexpr int kStepsPerLine = Bytes < 64 ? 64 / Bytes : 1;
    const Operand op(c.tf32);
    const E* const A = static_cast<const E*>(c.A);
    const E* const X = static_cast<const E*>(c.x);
    const int S = c.S;
    const int grouped = c.cols / kColumns * kColumns;
    for (int col0 = 0; col0 < grouped; col0 += kColumns) {
        const E* a[kColumns];
        V acc[kColumns];
        for (int q = 0; q < kColumns; ++q) {
            a[q] = A + (col0 + q) * c.lda;
            vload(acc[q], c.acc + static_cast<long long>(col0 + q) * c.chains);
            for (int r = 0; r < std::min(c.rows, kAhead); r += kLine) __builtin_prefetch(a[q] + r);
        }
        for (int k = 0; k < steps.full; ++k) {
            const long long base = static_cast<long long>(k) * S;
            if (k % kStepsPerLine == 0 && base + kAhead < c.rows)
                for (int q = 0; q < kColumns; ++q) __builtin_prefetch(a[q] + base + kAhead);
            V xv;
            vload_from<Avx2>(xv, X + base);
            voperand<T, Bytes>(xv, op);
#pragma GCC unroll 8
            for (int q = 0; q < kColumns; ++q) {
                V av;
                vload_from<Avx2>(av, a[q] + base);
                voperand<T, Bytes>(av, op);
                vmadd<Avx2, T, Bytes>(acc[q], av, xv, c.fused);
            }
        }
        for (int q = 0; q < kColumns; ++q) vstore(c.acc + static_cast<long long>(col0 + q) * c.chains, acc[q]);
    }
    if (steps.rest > 0 && grouped > 0) {
        ColumnChains<T> rest = c;
        rest.cols = grouped;
        unit_chains<T, Bytes, Avx2, E>(rest, Steps{0, steps.rest, false}, steps.full);
    }
    if (grouped < c.cols) {
        ColumnChains<T> others = c;
        others.A = A + grouped * c.lda, others.acc += static_cast<long long>(grouped) * c.chains;
        others.cols = c.cols - grouped;
        unit_chains<T, Bytes, Avx2, E>(others, steps, 0);
    }
}

// The even and the odd units of the 2N units of a and b (units of one
// element, or of two: pairs of single-precision elements as one 64-bit unit):
// in order, or (InLane) picked inside each 16-byte block, block k of the
// result holding the even (odd) units of block k of a, then those of block k
// of b: the right units in a fixed lane order (the natural one for 16-byte
// vectors), one in-lane shuffle each.
template <class V, int Unit, bool InLane>
struct Deinterleave {
    using T = std::remove_reference_t<decltype(V{}[0])>;
    using Bits = std::conditional_t<Unit * sizeof(T) == 8, uint64_t, uint32_t>;
    typedef Bits U __attribute__((vector_size(sizeof(V))));
    static constexpr int N = int(sizeof(V) / sizeof(Bits));
    static constexpr int kBlock = int(16 / sizeof(Bits));  // units per 16-byte block

    static constexpr int source(int L, int odd)
    {
        if (!InLane) return 2 * L + odd;
        const int k = L / kBlock, w = L % kBlock, half = kBlock / 2;
        return w < half ? k * kBlock + 2 * w + odd : N + k * kBlock + 2 * (w - half) + odd;
    }
    template <int Odd, size_t... L>
    [[gnu::always_inline]] static V pick(const V& a, const V& b, std::index_sequence<L...>)
    {
#if defined(__x86_64__)
        // Four 32-bit units per block: one shufps (the generic shuffle may
        // become a two-source permute, which runs at half its rate).
        if constexpr (InLane && kBlock == 4) {
            using F = typename Simd<float, int(sizeof(V))>::V;
            constexpr int kPick = Odd ? 0xDD : 0x88;
            F fa, fb, r;
            std::memcpy(&fa, &a, sizeof fa);
            std::memcpy(&fb, &b, sizeof fb);
            if constexpr (sizeof(V) == 16) r = __builtin_ia32_shufps(fa, fb, kPick);
            else if constexpr (sizeof(V) == 32) r = __builtin_ia32_shufps256(fa, fb, kPick);
            else r = __builtin_ia32_shufps512_mask(fa, fb, kPick, fa, static_cast<unsigned short>(0xFFFF));
            V v;
            std::memcpy(&v, &r, sizeof v);
            return v;
        }
#endif
        U ua, ub;
        std::memcpy(&ua, &a, sizeof ua);
        std::memcpy(&ub, &b, sizeof ub);
        const U r = __builtin_shuffle(ua, ub, U{static_cast<Bits>(source(int(L), Odd))...});
        V v;
        std::memcpy(&v, &r, sizeof v);
        return v;
    }
    [[gnu::always_inline]] static V even(const V& a, const V& b) { return pick<0>(a, b, std::make_index_sequence<N>{}); }
    [[gnu::always_inline]] static V odd(const V& a, const V& b) { return pick<1>(a, b, std::make_index_sequence<N>{}); }
};

// The R vectors v (R * N units in order) split by unit index mod R: out[r]
// holds the units r, r + R, r + 2R, ... . Halving steps of even and odd
// units: the even units split further give the even rounds, the odd ones the
// odd rounds. The steps of R up to the units of a 16-byte block go in-lane,
// wider ones in order, so that every out[r] has the same lane order
// (RoundLanes).
template <class V, int Unit, int R>
constexpr bool kInLaneSplit = R * Unit * sizeof(decltype(V{}[0])) <= 16;

// R 32-byte vectors of R units each: the rounds are their transpose, in
// natural lane order, by unpacks inside the 16-byte blocks and one exchange
// of blocks.
template <class V, int Unit, int R>
constexpr bool kTransposeSplit = sizeof(V) == 32 && R == Deinterleave<V, Unit, false>::N;

template <class V, int Unit, int R>
[[gnu::always_inline]] inline void transpose_rounds(V* out, const V* v)
{
    using U = typename Deinterleave<V, Unit, false>::U;
    U u[R], t[R], r[R];
#pragma GCC unroll 8
    for (int i = 0; i < R; ++i) std::memcpy(&u[i], &v[i], sizeof(V));
    if constexpr (R == 8) {
        U tt[8];
#pragma GCC unroll 8
        for (int i = 0; i < 4; ++i) {
            t[2 * i] = __builtin_shuffle(u[2 * i], u[2 * i + 1], U{0, 8, 1, 9, 4, 12, 5, 13});
            t[2 * i + 1] = __builtin_shuffle(u[2 * i], u[2 * i + 1], U{2, 10, 3, 11, 6, 14, 7, 15});
        }
#pragma GCC unroll 8
        for (int h = 0; h < 2; ++h)
#pragma GCC unroll 8
            for (int i = 0; i < 2; ++i) {
                const U& a = t[4 * h + i];
                const U& b = t[4 * h + i + 2];
                tt[4 * h + 2 * i] = __builtin_shuffle(a, b, U{0, 1, 8, 9, 4, 5, 12, 13});
                tt[4 * h + 2 * i + 1] = __builtin_shuffle(a, b, U{2, 3, 10, 11, 6, 7, 14, 15});
            }
#pragma GCC unroll 8
        for (int i = 0; i < 4; ++i) {
            r[i] = __builtin_shuffle(tt[i], tt[i + 4], U{0, 1, 2, 3, 8, 9, 10, 11});
            r[i + 4] = __builtin_shuffle(tt[i], tt[i + 4], U{4, 5, 6, 7, 12, 13, 14, 15});
        }
    } else {
        static_assert(R == 4);
#pragma GCC unroll 8
        for (int i = 0; i < 2; ++i) {
            t[2 * i] = __builtin_shuffle(u[2 * i], u[2 * i + 1], U{0, 4, 2, 6});
            t[2 * i + 1] = __builtin_shuffle(u[2 * i], u[2 * i + 1], U{1, 5, 3, 7});
        }
#pragma GCC unroll 8
        for (int i = 0; i < 2; ++i) {
            r[i] = __builtin_shuffle(t[i], t[i + 2], U{0, 1, 4, 5});
            r[i + 2] = __builtin_shuffle(t[i], t[i + 2], U{2, 3, 6, 7});
        }
    }
#pragma GCC unroll 8
    for (int i = 0; i < R; ++i) std::memcpy(&out[i], &r[i], sizeof(V));
}

template <class V, int Unit, int R>
[[gnu::always_inline]] inline void split_rounds(V* out, const V* v)
{
    using D = Deinterleave<V, Unit, kInLaneSplit<V, Unit, R>>;
    if constexpr (R == 1) {
        out[0] = v[0];
    } else if constexpr (kTransposeSplit<V, Unit, R>) {
        transpose_rounds<V, Unit, R>(out, v);
    } else {
        V e[R / 2], o[R / 2], se[R / 2], so[R / 2];
#pragma GCC unroll 8
        for (int i = 0; i < R / 2; ++i) e[i] = D::even(v[2 * i], v[2 * i + 1]), o[i] = D::odd(v[2 * i], v[2 * i + 1]);
        split_rounds<V, Unit, R / 2>(se, e);
        split_rounds<V, Unit, R / 2>(so, o);
#pragma GCC unroll 8
        for (int i = 0; i < R / 2; ++i) out[2 * i] = se[i], out[2 * i + 1] = so[i];
    }
}

// Runs of eight 16-bit elements on 64-byte vectors, chains of runs of eight
// or (bfloat16) pairs: the rounds come out of word permutes (AVX-512 BW),
// chains in order. Pairs of halves split their widened loads by unit
// shuffles, which costs less than two permutes and the widening after them.
template <class T, int Bytes, bool Avx2, class E, int Unit, int R>
constexpr bool kWordRuns = Avx2 && Bytes == 64 && sizeof(T) == 4 && !std::is_same_v<E, T> && Unit * R == 8 &&
                           (Unit == 1 || std::is_same_v<E, __tova_bfloat16>);

// The lane order of split_rounds: unit lane L of out[r] holds unit
// R * at(L) + r, the same L -> at(L) for every round. Found by running the
// picks on unit numbers; order() moves chains stored in order into these
// lanes and back(). InOrder: rounds whose chains come in order.
template <class V, int Unit, int R, bool InOrder = false>
struct RoundLanes {
    using D = Deinterleave<V, Unit, false>;
    static constexpr int N = D::N;
    struct Lanes {
        int at[N];
    };
    template <int M>
    static constexpr void split(const int (*v)[N], int (*out)[N])
    {
        if constexpr (M == 1) {
            for (int l = 0; l < N; ++l) out[0][l] = v[0][l];
        } else if constexpr (kTransposeSplit<V, Unit, M>) {
            for (int r = 0; r < M; ++r)
                for (int l = 0; l < N; ++l) out[r][l] = v[l][r];
        } else {
            int e[M / 2][N] = {}, o[M / 2][N] = {}, se[M / 2][N] = {}, so[M / 2][N] = {};
            for (int i = 0; i < M / 2; ++i)
                for (int l = 0; l < N; ++l) {
                    using P = Deinterleave<V, Unit, kInLaneSplit<V, Unit, M>>;
                    auto unit = [&](int s) { return s < N ? v[2 * i][s] : v[2 * i + 1][s - N]; };
                    e[i][l] = unit(P::source(l, 0)), o[i][l] = unit(P::source(l, 1));
                }
            split<M / 2>(e, se);
            split<M / 2>(o, so);
            for (int i = 0; i < M / 2; ++i)
                for (int l = 0; l < N; ++l) out[2 * i][l] = se[i][l], out[2 * i + 1][l] = so[i][l];
        }
    }
    static constexpr Lanes lanes()
    {
        if constexpr (InOrder) {
            Lanes r{};
            for (int l = 0; l < N; ++l) r.at[l] = l;
            return r;
        }
        int v[R][N] = {}, out[R][N] = {};
        for (int q = 0; q < R; ++q)
            for (int l = 0; l < N; ++l) v[q][l] = q * N + l;
        split<R>(v, out);
        Lanes r{};
        for (int l = 0; l < N; ++l) r.at[l] = out[0][l] / R;
        return r;
    }
    static constexpr Lanes kLanes = lanes();
    static constexpr bool identity()
    {
        for (int l = 0; l < N; ++l)
            if (kLanes.at[l] != l) return false;
        return true;
    }
    static constexpr int inverse(int c)
    {
        for (int l = 0; l < N; ++l)
            if (kLanes.at[l] == c) return l;
        return 0;
    }
    template <bool Back, size_t... L>
    [[gnu::always_inline]] static V move(const V& v, std::index_sequence<L...>)
    {
        if constexpr (identity()) {
            return v;
        } else {
            typename D::U u;
            std::memcpy(&u, &v, sizeof u);
            u = __builtin_shuffle(u, typename D::U{static_cast<typename D::Bits>(Back ? inverse(int(L))
                                                                                       : kLanes.at[L])...});
            V r;
            std::memcpy(&r, &u, sizeof r);
            return r;
        }
    }
    [[gnu::always_inline]] static V order(const V& v) { return move<false>(v, std::make_index_sequence<N>{}); }
    [[gnu::always_inline]] static V back(const V& v) { return move<true>(v, std::make_index_sequence<N>{}); }
};

// The R vectors of elements from p (widened, TF32 operands where asked)
// split into their rounds.
template <class T, int Bytes, bool Avx2, int Unit, int R, class E>
[[gnu::always_inline]] inline void load_rounds(typename Simd<T, Bytes>::V* rounds, const E* p, const Operand& op)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W;
    if constexpr (kWordRuns<T, Bytes, Avx2, E, Unit, R>) {
        // The elements are runs of eight, and round k of run c's chain (of
        // pairs: its even or odd chain) is element 8c + k (8c + 2k, + 1).
        // A word permute of two loads picks the elements of the rounds; runs
        // of eight take eight chains from each two of four loads, and their
        // rounds join the two.
        typedef short Words __attribute__((vector_size(64)));
        typedef long long Quads __attribute__((vector_size(64)));
        constexpr int kLoads = Unit == 1 ? 4 : 2;
        Words in[kLoads];
#pragma GCC unroll 4
        for (int i = 0; i < kLoads; ++i) std::memcpy(&in[i], p + 32 * i, sizeof(Words));
        // Word w of the result is word element(w) of a and b, or 0 where
        // `keep` has no bit w.
        auto permute = [](const Words& a, const Words& b, unsigned keep, auto element) __attribute__((always_inline)) {
            Words picks;
            for (int w = 0; w < 32; ++w) picks[w] = short(element(w));
            return __builtin_ia32_vpermt2varhi512_maskz(picks, a, b, keep);
        };
        auto join = [](const Words& lo, const Words& hi, const Quads& order) __attribute__((always_inline)) {
            Quads l, h;
            std::memcpy(&l, &lo, sizeof l);
            std::memcpy(&h, &hi, sizeof h);
            const Quads j = __builtin_shuffle(l, h, order);
            Words w;
            std::memcpy(&w, &j, sizeof w);
            return w;
        };
        if constexpr (std::is_same_v<E, __tova_bfloat16>) {
            // A bfloat16 widens as the upper half of its float: float lane f
            // takes its element into word 2f + 1, word 2f zeroed.
            auto widened = [&](const Words& a, const Words& b, auto element) __attribute__((always_inline)) {
                return permute(a, b, 0xAAAAAAAAu, [&](int w) { return element(w / 2); });
            };
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                if constexpr (Unit == 2) {
                    const Words w = widened(in[0], in[1], [k](int f) { return 8 * (f / 2) + 2 * k + f % 2; });
                    std::memcpy(&rounds[k], &w, sizeof(V));
                } else {
                    // Rounds 2k and 2k + 1 of chains 0-7 and of chains 8-15.
                    auto element = [k](int f) { return 8 * (f % 8) + 2 * k + f / 8; };
                    const Words lo = widened(in[0], in[1], element), hi = widened(in[2], in[3], element);
                    const Words even = join(lo, hi, Quads{0, 1, 2, 3, 8, 9, 10, 11});
                    const Words odd = join(lo, hi, Quads{4, 5, 6, 7, 12, 13, 14, 15});
                    std::memcpy(&rounds[2 * k], &even, sizeof(V));
                    std::memcpy(&rounds[2 * k + 1], &odd, sizeof(V));
                }
            }
        } else {
            // Halves widen in hardware, sixteen at a time: rounds 4j to
            // 4j + 3 of eight chains (one per 16-byte block) from each two
            // loads, joined by blocks into two rounds of sixteen chains in
            // order per 32-byte half.
            typedef short Sixteen __attribute__((vector_size(32)));
            auto widen = [](const Words& w, int half) __attribute__((always_inline)) {
                Sixteen h;
                std::memcpy(&h, reinterpret_cast<const short*>(&w) + 16 * half, sizeof h);
                return __builtin_ia32_vcvtph2ps512_mask(h, V{}, 0xFFFF, 4);
            };
#pragma GCC unroll 2
            for (int j = 0; j < 2; ++j) {
                auto element = [j](int w) { return 8 * (w % 8) + 4 * j + w / 8; };
                const Words lo = permute(in[0], in[1], ~0u, element), hi = permute(in[2], in[3], ~0u, element);
                const Words first = join(lo, hi, Quads{0, 1, 8, 9, 2, 3, 10, 11});
                const Words second = join(lo, hi, Quads{4, 5, 12, 13, 6, 7, 14, 15});
                rounds[4 * j] = widen(first, 0), rounds[4 * j + 1] = widen(first, 1);
                rounds[4 * j + 2] = widen(second, 0), rounds[4 * j + 3] = widen(second, 1);
            }
        }
        return;
    }
    V v[R];
#pragma GCC unroll 8
    for (int i = 0; i < R; ++i) {
        vload_from<Avx2>(v[i], p + i * W);
        voperand<T, Bytes>(v[i], op);
    }
    split_rounds<V, Unit, R>(rounds, v);
}

// The lane chains' columns are streams. Walked upwards, the hardware's own
// stream fetching follows them (a software fetch 16 KiB ahead measured
// 10-15% slower on 4096-row columns); the wave order walks the steps
// downwards, where fetching each column 16 KiB behind, over the columns going
// together, keeps the loads from waiting.
constexpr int kBehindBytes = 16384;

// In the wave order, the `count` positions of the step at `base` of `group`
// columns from col0, that far behind.
template <class E>
[[gnu::always_inline]] inline void fetch_behind(const E* A, long long lda, int col0, int group, long long base,
                                                int count, const Steps& steps)
{
    constexpr int kLine = 64 / int(sizeof(E));
    const int behind = kBehindBytes / int(sizeof(E)) / group;
    if (!steps.waveOrder || base < behind) return;
#pragma GCC unroll 16
    for (int q = 0; q < group; ++q)
        for (int p = 0; p < count; p += kLine) __builtin_prefetch(A + (col0 + q) * lda + base + p - behind);
}

// The whole steps of G columns of lane_chains with their chains held in
// registers: a step holds C chunks (C vectors of chains per column), and no
// chain goes to memory between steps, so the loop carries only A's loads, the
// round splits and the products. The chains are in the rounds' lane order in
// memory before and after; the whole steps come first in either order.
template <class T, int Bytes, bool Avx2, class E, int R, bool Pairs, int C, int G>
[[gnu::always_inline]] inline void held_lane_chains(const ColumnChains<T>& c, const Steps& steps, int col0)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int kUnit = Pairs ? 2 : 1;
    constexpr int W = Simd<T, Bytes>::W, kSpan = W * R;
    const Operand op(c.tf32);
    const E* const X = static_cast<const E*>(c.x);
    const E* col[G];
    V acc[G][C];
#pragma GCC unroll 16
    for (int q = 0; q < G; ++q) {
        col[q] = static_cast<const E*>(c.A) + (col0 + q) * c.lda;
#pragma GCC unroll 4
        for (int j = 0; j < C; ++j) vload(acc[q][j], c.acc + static_cast<long long>(col0 + q) * c.chains + j * W);
    }
    for (int k = 0; k < steps.full; ++k) {
        const long long base = static_cast<long long>(steps.at(k)) * c.S;
        fetch_behind(static_cast<const E*>(c.A), c.lda, col0, G, base, c.S, steps);
#pragma GCC unroll 4
        for (int j = 0; j < C; ++j) {
            const long long p0 = base + j * kSpan;
            V xr[R];
            load_rounds<T, Bytes, Avx2, kUnit, R>(xr, X + p0, op);
#pragma GCC unroll 16
            for (int q = 0; q < G; ++q) {
                V ar[R];
                load_rounds<T, Bytes, Avx2, kUnit, R>(ar, col[q] + p0, op);
#pragma GCC unroll 8
                for (int i = 0; i < R; ++i) vmadd<Avx2, T, Bytes>(acc[q][j], ar[i], xr[i], c.fused);
            }
        }
    }
#pragma GCC unroll 16
    for (int q = 0; q < G; ++q)
#pragma GCC unroll 4
        for (int j = 0; j < C; ++j) vstore(c.acc + static_cast<long long>(col0 + q) * c.chains + j * W, acc[q][j]);
}

// The whole steps of a group of eight columns with their chains in registers,
// where a step's chains of the group fit in sixteen vectors of 32 or 64 bytes
// (short columns of the tiles included: a 256-row column's chains no longer
// pass through memory at every step). Answers the steps done (all whole
// steps, or none). Only for single-precision runs of four, the layout of the
// tuned tiles that gain from it (each instance is a large unrolled body).
template <class T, int Bytes, bool Avx2, class E, int R, bool Pairs>
[[gnu::always_inline]] inline int held_group_steps(const ColumnChains<T>& c, const Steps& steps, int col0)
{
    if constexpr (Bytes >= 32 && sizeof(T) == 4 && R == 4 && !Pairs) {
        constexpr int kSpan = Simd<T, Bytes>::W * R;
        switch (steps.full > 0 ? c.S / kSpan : 0) {
        case 1:
            held_lane_chains<T, Bytes, Avx2, E, R, Pairs, 1, 8>(c, steps, col0);
            return steps.full;
        case 2:
            held_lane_chains<T, Bytes, Avx2, E, R, Pairs, 2, 8>(c, steps, col0);
            return steps.full;
        case 4:
            held_lane_chains<T, Bytes, Avx2, E, R, Pairs, 4, 4>(c, steps, col0);
            held_lane_chains<T, Bytes, Avx2, E, R, Pairs, 4, 4>(c, steps, col0 + 4);
            return steps.full;
        default:
            break;
        }
    }
    return 0;
}

// Chains fed R positions each per step (runs of X = R, or pairs of runs of
// 2R): W chains go as the lanes of one vector, the chain of unit lane L
// taking in round r < R unit at(L) * R + r (units of one element, or of two
// for pairs: even and odd chain side by side); the rounds are split from R
// loaded vectors by in-lane halving shuffles, and the chains are moved into
// the rounds' lane order (RoundLanes) before a group's steps and back after
// them; the x rounds of a step's chunk are split once for eight columns.
// A partial step's positions past its whole chunks go as one more chunk, from
// zero-padded copies.
constexpr int kShortColumnBytes = 2048;
template <class T, int Bytes, bool Avx2, class E, int R, bool Pairs>
[[gnu::always_inline]] inline void lane_chains(const ColumnChains<T>& c, const Steps& steps)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int kUnit = Pairs ? 2 : 1;
    using Lanes = RoundLanes<V, kUnit, R, kWordRuns<T, Bytes, Avx2, E, kUnit, R>>;
    constexpr int W = Simd<T, Bytes>::W, kColumns = 8, kSpan = W * R, kLine = 64 / int(sizeof(E));
    const Operand op(c.tf32);
    const E* const A = static_cast<const E*>(c.A);
    const E* const X = static_cast<const E*>(c.x);
    // The chains of the chunks stay in the rounds' lane order while the
    // group's steps run (a partial step's last chunk counts).
    const int chunks = steps.full > 0 ? c.S / kSpan : (steps.rest + kSpan - 1) / kSpan;
    auto move_chains = [&](int col0, int group, bool back) __attribute__((always_inline)) {
        for (int q = 0; q < group; ++q)
            for (int j = 0; j < chunks; ++j) {
                T* const acc = c.acc + static_cast<long long>(col0 + q) * c.chains + j * W;
                V cv;
                vload(cv, acc);
                vstore(acc, back ? Lanes::back(cv) : Lanes::order(cv));
            }
    };
    // The kSpan positions from p0 of column col (at a) into their chains.
    auto chunk_products = [&](const E* a, int col, int p0, const V* xr) __attribute__((always_inline)) {
        T* const acc = c.acc + static_cast<long long>(col) * c.chains + p0 / R;
        V ar[R], cv;
        load_rounds<T, Bytes, Avx2, kUnit, R>(ar, a, op);
        vload(cv, acc);
#pragma GCC unroll 8
        for (int i = 0; i < R; ++i) vmadd<Avx2, T, Bytes>(cv, ar[i], xr[i], c.fused);
        vstore(acc, cv);
    };
    for (int col0 = 0; col0 < c.cols; col0 += kColumns) {
        const int group = std::min(kColumns, c.cols - col0);
        if constexpr (!Lanes::identity()) move_chains(col0, group, false);
        // Short columns (a few steps each) are over before a stream ahead of
        // them pays: the next group's columns are fetched whole instead.
        const int next = std::min(kColumns, c.cols - col0 - group);
        if (c.rows * int(sizeof(E)) <= kShortColumnBytes)
            for (int q = 0; q < next; ++q)
                for (int r = 0; r < c.rows; r += kLine) __builtin_prefetch(A + (col0 + group + q) * c.lda + r);
        const int held = group == kColumns ? held_group_steps<T, Bytes, Avx2, E, R, Pairs>(c, steps, col0) : 0;
        for (int k = held; k < steps.count(); ++k) {
            const int step = steps.at(k);
            const long long base = static_cast<long long>(step) * c.S;
            const int cnt = steps.rows(step, c.S), whole = cnt / kSpan * kSpan;
            fetch_behind(A, c.lda, col0, group, base, cnt, steps);
            for (int p0 = 0; p0 < whole; p0 += kSpan) {
                V xr[R];
                load_rounds<T, Bytes, Avx2, kUnit, R>(xr, X + base + p0, op);
                for (int q = 0; q < group; ++q)
                    chunk_products(A + (col0 + q) * c.lda + base + p0, col0 + q, p0, xr);
            }
            if (whole < cnt) {
                // Only the partial step has a tail: one more chunk, from
                // zero-padded copies. A padded position's product is
                // +0 * +0, which leaves its chain as it is.
                const size_t tail = static_cast<size_t>(cnt - whole) * sizeof(E);
                E xt[kSpan] = {}, at[kSpan] = {};
                std::memcpy(xt, X + base + whole, tail);
                V xr[R];
                load_rounds<T, Bytes, Avx2, kUnit, R>(xr, xt, op);
                for (int q = 0; q < group; ++q) {
                    std::memcpy(at, A + (col0 + q) * c.lda + base + whole, tail);
                    chunk_products(at, col0 + q, whole, xr);
                }
            }
        }
        if constexpr (!Lanes::identity()) move_chains(col0, group, true);
    }
}

// Runs of X or pairs: by lane vectors where a step holds whole chunks of them.
template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline void grouped_chains(const ColumnChains<T>& c, const Steps& steps)
{
    constexpr int W = Simd<T, Bytes>::W;
    const bool pairs = c.layout == ChainLayout::pairs;
    const int R = pairs ? std::max(c.X, 4) / 2 : c.X;
    const bool lanes = c.S >= W * R && c.S % (W * R) == 0 && (!pairs || sizeof(T) == 4);
    // 64-byte lanes only where a step holds whole chunks of them.
    if constexpr (Bytes == 64) {
        if (!lanes || (R != 2 && R != 4 && !(R == 8 && !pairs))) return grouped_chains<T, 32, Avx2, E>(c, steps);
    }
    if (lanes) {
        if (R == 2) return pairs ? lane_chains<T, Bytes, Avx2, E, 2, true>(c, steps)
                                 : lane_chains<T, Bytes, Avx2, E, 2, false>(c, steps);
        if (R == 4) return pairs ? lane_chains<T, Bytes, Avx2, E, 4, true>(c, steps)
                                 : lane_chains<T, Bytes, Avx2, E, 4, false>(c, steps);
        if (R == 8 && !pairs) return lane_chains<T, Bytes, Avx2, E, 8, false>(c, steps);
    }
    scalar_chains<T, Bytes, Avx2, E>(c, steps);
}

template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline void column_chains(const ColumnChains<T>& c)
{
    constexpr int W = Simd<T, Bytes>::W;
    const Steps steps{c.rows / c.S, c.rows % c.S, c.waveOrder};
    if (c.layout == ChainLayout::pairs || c.X > 1) return grouped_chains<T, Bytes, Avx2, E>(c, steps);
    if constexpr (Bytes == 64) return column_chains<T, 32, Avx2, E>(c);
    // One chain per position: the chains of a step are vectors of up to W
    // elements; a step of one vector or less keeps them in registers.
    if (c.S > W || c.waveOrder) return unit_chains<T, Bytes, Avx2, E>(c, steps, 0);
    if (c.S == W) return narrow_chains<T, Bytes, Avx2, E>(c, steps);
    if constexpr (Bytes > 16) {
        if (c.S * int(sizeof(T)) == 16) return narrow_chains<T, 16, Avx2, E>(c, steps);
    }
    if constexpr (Bytes > 8 && sizeof(T) == 4) {
        if (c.S == 2) return narrow_chains<T, 8, Avx2, E>(c, steps);
    }
    scalar_chains<T, Bytes, Avx2, E>(c, steps);
}

// ---------------------------------------------------------------- trees
// The tree of thread values: strides of a vector and more as vectors, two
// levels at a time while both are: v[t] = (v[t] + v[t + s]) + (v[t + h] +
// v[t + h + s]) for h = s / 2 is what the two levels leave in v[t], and the
// level-s values above h are read by no later level.
template <class T, int Bytes>
[[gnu::always_inline]] inline T tree(T* v, int nb)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W;
    for (int s = nb / 2; s >= 1; s /= 2) {
        if (s >= 2 * W) {
            const int h = s / 2;
            for (int t = 0; t < h; t += W) {
                V a, b, c, d;
                vload(a, v + t);
                vload(b, v + t + s);
                vload(c, v + t + h);
                vload(d, v + t + h + s);
                a = (a + b) + (c + d);
                vstore(v + t, a);
            }
            s = h;
        } else if (s >= W) {
            for (int t = 0; t < s; t += W) {
                V a, b;
                vload(a, v + t);
                vload(b, v + t + s);
                a = a + b;
                vstore(v + t, a);
            }
        } else {
            for (int t = 0; t < s; ++t) v[t] = v[t] + v[t + s];
        }
    }
    return v[0];
}

// Waves of 64 first, then the wave sums.
template <class T>
struct TreeArgs {
    T* v;
    int nb;
    bool waves;
    T* result;
};

template <class T>
struct StepTreeArgs {
    StepTree<T> tree;
    T* result;
};

// The most threads a block has.
constexpr int kMostThreads = 1024;

// The block sum over waves of 64 threads: wave(w) gives wave w's sum, and
// the first wave's tree sums them.
template <class T, int Bytes, class Wave>
[[gnu::always_inline]] inline T over_waves(int nb, Wave wave)
{
    const int waves = std::min(nb, kMostThreads) / 64;
    T v[kMostThreads / 64] = {};
    for (int w = 0; w < waves; ++w) v[w] = wave(w);
    return tree<T, Bytes>(v, waves);
}

template <class T, int Bytes>
[[gnu::always_inline]] inline void tree_any(const TreeArgs<T>& a)
{
    *a.result = a.waves ? over_waves<T, Bytes>(a.nb, [&](int w) { return tree<T, Bytes>(a.v + 64 * w, 64); })
                        : tree<T, Bytes>(a.v, a.nb);
}

// One step of nb chains straight into their tree: chain t < rows holds the
// product a[t] * x[t] (one step from +0), the others +0. The products meet in
// the tree's first two levels as they are made, so no chain goes to memory.
template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline T step_tree(const E* a, const E* x, int rows, int nb, const Operand& op, bool fused)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W;
    if (nb < 4 * W) {
        T v[4 * W] = {};
        for (int t = 0; t < rows; ++t)
            v[t] = madd(T(0), operand(element<T>(a, t), op), operand(element<T>(x, t), op), fused);
        return tree<T, Bytes>(v, nb);
    }
    // The products of chains t to t + W - 1 (+0 past the rows).
    auto products = [&](int t) __attribute__((always_inline)) {
        V p{};
        if (t >= rows) return p;
        V av, xv;
        if (t + W <= rows) {
            vload_from<Avx2>(av, a + t);
            vload_from<Avx2>(xv, x + t);
        } else {
            E at[W] = {}, xt[W] = {};
            std::memcpy(at, a + t, static_cast<size_t>(rows - t) * sizeof(E));
            std::memcpy(xt, x + t, static_cast<size_t>(rows - t) * sizeof(E));
            vload_from<Avx2>(av, at);
            vload_from<Avx2>(xv, xt);
        }
        voperand<T, Bytes>(av, op);
        voperand<T, Bytes>(xv, op);
        vmadd<Avx2, T, Bytes>(p, av, xv, fused);
        return p;
    };
    // The tree's first levels read the column at four places at once, which
    // is no stream to the hardware: all of it is fetched first.
    for (int r = 0; r < rows; r += 64 / int(sizeof(E))) __builtin_prefetch(a + r);
    nb = std::min(nb, kMostThreads);
    const int s = nb / 2, h = nb / 4;
    T q[kMostThreads / 4];
    for (int t = 0; t < h; t += W) {
        const V sum = (products(t) + products(t + s)) + (products(t + h) + products(t + h + s));
        vstore(q + t, sum);
    }
    return tree<T, Bytes>(q, h);
}

template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline void step_tree_any(const StepTreeArgs<T>& a)
{
    const StepTree<T>& c = a.tree;
    const E* const A = static_cast<const E*>(c.A);
    const E* const x = static_cast<const E*>(c.x);
    const Operand op(c.tf32);
    if (!c.waves) {
        *a.result = step_tree<T, Bytes, Avx2, E>(A, x, c.rows, c.nb, op, c.fused);
        return;
    }
    *a.result = over_waves<T, Bytes>(c.nb, [&](int w) {
        const int rows = std::clamp(c.rows - 64 * w, 0, 64);
        return rows > 0 ? step_tree<T, Bytes, Avx2, E>(A + 64 * w, x + 64 * w, rows, 64, op, c.fused) : T(0);
    });
}

// ---------------------------------------------------------------- dispatch
template <class T, class E, bool Fused, bool Tf32>
[[gnu::noinline]] void row_panel_base(const RowPanel<T>& p)
{
    row_panel<T, 16, false, E, Fused, Tf32>(p);
}

// The TF32 rule as a constant of the instance: the loops without it carry no
// operand reduction at all.
template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline void column_chains_of(const ColumnChains<T>& c)
{
    if (std::is_same_v<T, float> && std::is_same_v<E, T> && c.tf32) return column_chains<T, Bytes, Avx2, E>(c);
    ColumnChains<T> plain = c;
    plain.tf32 = false;
    column_chains<T, Bytes, Avx2, E>(plain);
}

template <class T, class E>
[[gnu::noinline]] void column_chains_base(const ColumnChains<T>& c)
{
    column_chains_of<T, 16, false, E>(c);
}

template <class T>
[[gnu::noinline]] void tree_base(const TreeArgs<T>& a)
{
    tree_any<T, 16>(a);
}

template <class T, class E>
[[gnu::noinline]] void step_tree_base(const StepTreeArgs<T>& a)
{
    step_tree_any<T, 16, false, E>(a);
}

#if defined(__x86_64__)
#define ZQ_GEMV_AVX2(f) f
template <class T, class E, bool Fused, bool Tf32>
[[gnu::noinline, gnu::target("avx2,fma,f16c")]] void row_panel_avx2(const RowPanel<T>& p)
{
    row_panel<T, 32, true, E, Fused, Tf32>(p);
}

// Row panels on 64-byte lanes.
template <class T, class E, bool Fused>
[[gnu::noinline, gnu::target("avx512f,avx512vl,avx512bw,avx2,fma,f16c")]] void row_panel_avx512(
    const RowPanel<T>& p)
{
    row_panel<T, 64, true, E, Fused, false>(p);
}

template <class T, class E>
[[gnu::noinline, gnu::target("avx2,fma,f16c")]] void column_chains_avx2(const ColumnChains<T>& c)
{
    column_chains_of<T, 32, true, E>(c);
}

// Chains of single precision: 64-byte lanes, the rest as on the AVX2 path.
template <class E>
[[gnu::noinline, gnu::target("avx512f,avx512vl,avx512bw,avx2,fma,f16c")]] void column_chains_avx512(
    const ColumnChains<float>& c)
{
    column_chains_of<float, 64, true, E>(c);
}

template <class T>
[[gnu::noinline, gnu::target("avx2,fma,f16c")]] void tree_avx2(const TreeArgs<T>& a)
{
    tree_any<T, 32>(a);
}

template <class T, class E>
[[gnu::noinline, gnu::target("avx2,fma,f16c")]] void step_tree_avx2(const StepTreeArgs<T>& a)
{
    step_tree_any<T, 32, true, E>(a);
}

template <class T, class E>
[[gnu::noinline, gnu::target("avx512f,avx512vl,avx512bw,avx2,fma,f16c")]] void step_tree_avx512(
    const StepTreeArgs<T>& a)
{
    step_tree_any<T, 64, true, E>(a);
}
#else
#define ZQ_GEMV_AVX2(f) nullptr
#endif

// The widest path the caller asks for that this build has.
template <class Args>
void run_on(Isa isa, const Args& a, void (*base)(const Args&), [[maybe_unused]] void (*avx2)(const Args&))
{
#if defined(__x86_64__)
    if (isa != Isa::base) return avx2(a);
#endif
    base(a);
}

}  // namespace

Isa best_isa()
{
#if defined(__x86_64__)
    static const Isa isa =
        !(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c"))
            ? Isa::base
        : __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw")
            ? Isa::avx512
            : Isa::avx2;
    return isa;
#else
    return Isa::base;
#endif
}

// f(E{}) for the element type E of `source`: 16-bit sources exist for
// single-precision sums only.
template <class T, class F>
void by_source(Source source, F f)
{
    if constexpr (std::is_same_v<T, float>) {
        if (source == Source::half) return f(__half{});
        if (source == Source::bf16) return f(__tova_bfloat16{});
    }
    f(T{});
}

namespace {

// Panels of this many rows or more go on 64-byte lanes (measured: +5-30%
// from 256 rows on, single, double and 16-bit elements); shorter ones keep
// 32-byte lanes, whose four vectors at a time still fill a 64-row panel
// (64-byte lanes measured 10-30% slower there). TF32 panels, rare, keep
// 32-byte lanes too: their 64-byte instances would cost the build more than
// the others together.
constexpr int kWidePanelRows = 128;

// The row panel instance of p's element type, fused steps and TF32 operands
// (single-precision elements only).
template <class T, class E, bool Fused>
void row_panel_fused(const RowPanel<T>& p, Isa isa)
{
#if defined(__x86_64__)
    if (isa == Isa::avx512 && p.rows >= kWidePanelRows && !p.tf32) return row_panel_avx512<T, E, Fused>(p);
#endif
    if constexpr (std::is_same_v<T, float> && std::is_same_v<E, float>) {
        if (p.tf32)
            return run_on<RowPanel<T>>(isa, p, &row_panel_base<T, E, Fused, true>,
                                       ZQ_GEMV_AVX2((&row_panel_avx2<T, E, Fused, true>)));
    }
    run_on<RowPanel<T>>(isa, p, &row_panel_base<T, E, Fused, false>,
                        ZQ_GEMV_AVX2((&row_panel_avx2<T, E, Fused, false>)));
}

// The chains one call writes: `count` runs of `length` values, `stride` apart.
struct ChainRuns {
    long long count, length, stride;
};

#if defined(__x86_64__)
// Whether a chain is NaN, as the sum of all chains: a NaN makes it NaN (so
// do infinities of both signs, which only costs a run that was not needed).
// 32-byte vectors, four sums at a time (only the AVX2 path asks).
[[gnu::target("avx2")]] bool any_nan(const float* acc, const ChainRuns& runs)
{
    using V = Simd<float, 32>::V;
    constexpr int W = Simd<float, 32>::W, kSums = 4;
    V sums[kSums] = {};
    float tail = 0.0f;
    for (long long k = 0; k < runs.count; ++k) {
        const float* const run = acc + k * runs.stride;
        long long i = 0;
        for (; i + kSums * W <= runs.length; i += kSums * W)
#pragma GCC unroll 4
            for (int j = 0; j < kSums; ++j) {
                V v;
                vload(v, run + i + j * W);
                sums[j] += v;
            }
        for (; i < runs.length; ++i) tail += run[i];
    }
    const V all = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    for (int l = 0; l < W; ++l) tail += all[l];
    return tail != tail;
}
#endif

// The vector paths widen halves in hardware, where a NaN keeps its sign and
// payload; the platform widens every NaN to one pattern. A chain that takes a
// NaN ends NaN whatever its payload, and a chain that ends with a number took
// none, so `run` goes on the vector path first and, where a chain ends NaN,
// once more on the base path from the chains as they were (fresh: not read).
template <class T, class Run>
void platform_nans(Source source, Isa isa, T* acc, const ChainRuns& runs, bool fresh, Run run)
{
#if defined(__x86_64__)
    if constexpr (std::is_same_v<T, float>) {
        if (source == Source::half && isa != Isa::base) {
            thread_local std::vector<float> saved;
            if (!fresh) {
                saved.resize(static_cast<size_t>(runs.count * runs.length));
                for (long long k = 0; k < runs.count; ++k)
                    std::copy_n(acc + k * runs.stride, runs.length, saved.data() + k * runs.length);
            }
            run(isa);
            if (!any_nan(acc, runs)) return;
            if (!fresh)
                for (long long k = 0; k < runs.count; ++k)
                    std::copy_n(saved.data() + k * runs.length, runs.length, acc + k * runs.stride);
            return run(Isa::base);
        }
    }
#endif
    run(isa);
}

template <class T>
void row_panel_now(const RowPanel<T>& p, Isa isa)
{
    const ChainRuns runs{groups_end(p) - p.g0, p.rows, p.stride};
    platform_nans(p.source, isa, p.acc + static_cast<long long>(p.g0) * p.stride, runs, p.fresh, [&](Isa path) {
        by_source<T>(p.source, [&](auto e) {
            using E = decltype(e);
            p.fused ? row_panel_fused<T, E, true>(p, path) : row_panel_fused<T, E, false>(p, path);
        });
    });
}

template <class T>
void column_chains_on(const ColumnChains<T>& c, Isa isa)
{
    by_source<T>(c.source, [&](auto e) {
        using E = decltype(e);
#if defined(__x86_64__)
        if constexpr (std::is_same_v<T, float>) {
            if (isa == Isa::avx512) return column_chains_avx512<E>(c);
        }
#endif
        run_on<ColumnChains<T>>(isa, c, &column_chains_base<T, E>, ZQ_GEMV_AVX2((&column_chains_avx2<T, E>)));
    });
}

template <class T>
void column_chains_now(const ColumnChains<T>& c, Isa isa)
{
    const ChainRuns runs{1, static_cast<long long>(c.cols) * c.chains, 0};
    platform_nans(c.source, isa, c.acc, runs, false, [&](Isa path) { column_chains_on(c, path); });
}

// A block whose grid leaves workers idle spreads its rows (row panels) or
// columns (column chains) over them: every chain still receives its products
// in its own order, so the results do not change. Small panels stay whole.
constexpr long long kSplitElements = 1 << 16;
// A piece of a column shorter than this is no stream to the hardware.
constexpr long long kStreamBytes = 1024;

// Pieces of `units` rows or columns of `perUnit` elements each, in multiples
// of `align` units: 1 where the work is small or no worker is idle.
int split_pieces(int units, long long perUnit, int align, int& per)
{
    const int width = static_cast<long long>(units) * perUnit < kSplitElements ? 1 : zqBlockSplitWidth();
    per = units;
    if (width <= 1) return 1;
    per = ((units + width - 1) / width + align - 1) / align * align;
    return (units + per - 1) / per;
}

size_t element_bytes(Source source, size_t native)
{
    return source == Source::native ? native : 2;
}

}  // namespace

template <class T>
void accumulate_row_panel(const RowPanel<T>& p, Isa isa)
{
    int per = 0;
    const int pieces = split_pieces(p.rows, p.cols, 32, per);
    if (pieces <= 1) return row_panel_now(p, isa);
    const size_t bytes = element_bytes(p.source, sizeof(T));
    // Pieces of rows read a piece of every column; where those would be
    // shorter than a stream and the panel has a group per piece, the pieces
    // take groups instead: each reads its groups' columns whole (X columns
    // end to end where the columns are): 1.6x on a 256-row double panel.
    const int groups = groups_end(p) - p.g0;
    if (static_cast<long long>(per) * static_cast<long long>(bytes) < kStreamBytes && groups >= pieces) {
        const int each = (groups + pieces - 1) / pieces;
        return zq::split_block((groups + each - 1) / each, [&](int k) {
            RowPanel<T> q = p;
            q.g0 = p.g0 + k * each;
            q.g1 = std::min(p.g0 + groups, q.g0 + each);
            row_panel_now(q, isa);
        });
    }
    zq::split_block(pieces, [&](int k) {
        RowPanel<T> q = p;
        const int first = k * per;
        q.rows = std::min(per, p.rows - first);
        q.acc = p.acc + first;
        q.A = static_cast<const unsigned char*>(p.A) + static_cast<size_t>(first) * bytes;
        row_panel_now(q, isa);
    });
}

template <class T>
void accumulate_column_chains(const ColumnChains<T>& c, Isa isa)
{
    int per = 0;
    const int pieces = split_pieces(c.cols, c.rows, 1, per);
    if (pieces <= 1) return column_chains_now(c, isa);
    const size_t bytes = element_bytes(c.source, sizeof(T));
    zq::split_block(pieces, [&](int k) {
        ColumnChains<T> q = c;
        const int first = k * per;
        q.cols = std::min(per, c.cols - first);
        q.acc = c.acc + static_cast<long long>(first) * c.chains;
        q.A = static_cast<const unsigned char*>(c.A) + static_cast<size_t>(first) * c.lda * bytes;
        column_chains_now(q, isa);
    });
}

template <class T>
T tree_sum(T* v, int nb, Isa isa)
{
    T result{};
    run_on<TreeArgs<T>>(isa, {v, nb, false, &result}, &tree_base<T>, ZQ_GEMV_AVX2(&tree_avx2<T>));
    return result;
}

template <class T>
T step_tree_sum(const StepTree<T>& c, Isa isa)
{
    T result{};
    const auto run = [&](Isa path) {
        by_source<T>(c.source, [&](auto e) {
            using E = decltype(e);
            const StepTreeArgs<T> a{c, &result};
#if defined(__x86_64__)
            if (path == Isa::avx512) return step_tree_avx512<T, E>(a);
#endif
            run_on<StepTreeArgs<T>>(path, a, &step_tree_base<T, E>, ZQ_GEMV_AVX2((&step_tree_avx2<T, E>)));
        });
    };
    run(isa);
    // Halves widened in hardware keep a NaN's payload (see platform_nans).
    if (c.source == Source::half && isa != Isa::base && result != result) run(Isa::base);
    return result;
}

template <class T>
T block_sum(T* v, int nb, Isa isa)
{
    T result{};
    run_on<TreeArgs<T>>(isa, {v, nb, true, &result}, &tree_base<T>, ZQ_GEMV_AVX2(&tree_avx2<T>));
    return result;
}

#undef ZQ_GEMV_AVX2

template void accumulate_row_panel<float>(const RowPanel<float>&, Isa);
template void accumulate_row_panel<double>(const RowPanel<double>&, Isa);
template void accumulate_column_chains<float>(const ColumnChains<float>&, Isa);
template void accumulate_column_chains<double>(const ColumnChains<double>&, Isa);
template float tree_sum<float>(float*, int, Isa);
template double tree_sum<double>(double*, int, Isa);
template float block_sum<float>(float*, int, Isa);
template double block_sum<double>(double*, int, Isa);
template float step_tree_sum<float>(const StepTree<float>&, Isa);
template double step_tree_sum<double>(const StepTree<double>&, Isa);

template <class T>
T* scratch(int slot, size_t count)
{
    thread_local std::vector<T> buffers[4];
    std::vector<T>& buffer = buffers[slot];
    if (buffer.size() < count) buffer.resize(count);
    return buffer.data();
}

template <class T>
T* zeroed_scratch(int slot, size_t count)
{
    T* const buffer = scratch<T>(slot, count);
    std::fill_n(buffer, count, T(0));
    return buffer;
}

template float* scratch<float>(int, size_t);
template double* scratch<double>(int, size_t);
template __half* scratch<__half>(int, size_t);
template __tova_bfloat16* scratch<__tova_bfloat16>(int, size_t);
template float* zeroed_scratch<float>(int, size_t);
template double* zeroed_scratch<double>(int, size_t);
template __half* zeroed_scratch<__half>(int, size_t);

}  // namespace zqblaslt::gemv_impl
