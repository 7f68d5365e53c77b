// The loops of the column chains (the transposed tiles of the GEMV kernels),
// for every instruction path: the wider paths' instances are compiled in files
// of their own, so that they build in parallel. Whether steps are fused is
// decided at run time, and the TF32 reduction runs only in the loops of calls
// that ask for it. Only the column chains' files include it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include <zq_types.h>

#include "gemv/kernels/engine_vectors.h"
#include "gemv/kernels/gemv_engines.h"

namespace zqblaslt::gemv_impl::engine {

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

// The instances of each path, one function each: T float with E float, half
// or bfloat16, T double with E double; the 64-byte lanes run single precision
// only. The AVX2 and AVX-512 ones are compiled in files of their own.
template <class T, class E>
[[gnu::noinline]] void column_chains_base(const ColumnChains<T>& c);
#if defined(__x86_64__)
template <class T, class E>
[[gnu::noinline, gnu::target("avx2,fma,f16c")]] void column_chains_avx2(const ColumnChains<T>& c);
template <class E>
[[gnu::noinline, gnu::target("avx512f,avx512vl,avx512bw,avx2,fma,f16c")]] void column_chains_avx512(
    const ColumnChains<float>& c);
#endif

}  // namespace zqblaslt::gemv_impl::engine
