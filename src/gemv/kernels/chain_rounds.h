// The rounds of the lane chains: R loaded vectors split by unit index mod R
// (in-lane halving shuffles, a transpose of 32-byte vectors, word permutes of
// 16-bit runs), and the lane order they leave the chains in. Only the column
// chains' loops include it.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include <zq_types.h>

#include "gemv/kernels/engine_vectors.h"
#include "gemv/kernels/gemv_engines.h"

namespace zqblaslt::gemv_impl::engine {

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
#if ZQ_INLINE_X86_BUILTINS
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
        const U r = __builtin_shufflevector(ua, ub, static_cast<Bits>(source(int(L), Odd))...);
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
            t[2 * i] = __builtin_shufflevector(u[2 * i], u[2 * i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            t[2 * i + 1] = __builtin_shufflevector(u[2 * i], u[2 * i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }
#pragma GCC unroll 8
        for (int h = 0; h < 2; ++h)
#pragma GCC unroll 8
            for (int i = 0; i < 2; ++i) {
                const U& a = t[4 * h + i];
                const U& b = t[4 * h + i + 2];
                tt[4 * h + 2 * i] = __builtin_shufflevector(a, b, 0, 1, 8, 9, 4, 5, 12, 13);
                tt[4 * h + 2 * i + 1] = __builtin_shufflevector(a, b, 2, 3, 10, 11, 6, 7, 14, 15);
            }
#pragma GCC unroll 8
        for (int i = 0; i < 4; ++i) {
            r[i] = __builtin_shufflevector(tt[i], tt[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            r[i + 4] = __builtin_shufflevector(tt[i], tt[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    } else {
        static_assert(R == 4);
#pragma GCC unroll 8
        for (int i = 0; i < 2; ++i) {
            t[2 * i] = __builtin_shufflevector(u[2 * i], u[2 * i + 1], 0, 4, 2, 6);
            t[2 * i + 1] = __builtin_shufflevector(u[2 * i], u[2 * i + 1], 1, 5, 3, 7);
        }
#pragma GCC unroll 8
        for (int i = 0; i < 2; ++i) {
            r[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 4, 5);
            r[i + 2] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 6, 7);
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
// Only where the x86 builtins inline (engine_vectors.h); elsewhere the same
// rounds come from the split of plain loads.
template <class T, int Bytes, bool Avx2, class E, int Unit, int R>
constexpr bool kWordRuns = kInlineX86Builtins && Avx2 && Bytes == 64 && sizeof(T) == 4 && !std::is_same_v<E, T> &&
                           Unit * R == 8 && (Unit == 1 || std::is_same_v<E, __tova_bfloat16>);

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
            u = __builtin_shufflevector(u, u, (Back ? inverse(int(L)) : kLanes.at[L])...);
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
#if ZQ_INLINE_X86_BUILTINS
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
        auto join = []<int... Q>(const Words& lo, const Words& hi, std::integer_sequence<int, Q...>)
                        __attribute__((always_inline)) {
            Quads l, h;
            std::memcpy(&l, &lo, sizeof l);
            std::memcpy(&h, &hi, sizeof h);
            const Quads j = __builtin_shufflevector(l, h, Q...);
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
                    const Words even = join(lo, hi, std::integer_sequence<int, 0, 1, 2, 3, 8, 9, 10, 11>{});
                    const Words odd = join(lo, hi, std::integer_sequence<int, 4, 5, 6, 7, 12, 13, 14, 15>{});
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
                const Words first = join(lo, hi, std::integer_sequence<int, 0, 1, 8, 9, 2, 3, 10, 11>{});
                const Words second = join(lo, hi, std::integer_sequence<int, 4, 5, 12, 13, 6, 7, 14, 15>{});
                rounds[4 * j] = widen(first, 0), rounds[4 * j + 1] = widen(first, 1);
                rounds[4 * j + 2] = widen(second, 0), rounds[4 * j + 3] = widen(second, 1);
            }
        }
        return;
#endif
    }
    V v[R];
#pragma GCC unroll 8
    for (int i = 0; i < R; ++i) {
        vload_from<Avx2>(v[i], p + i * W);
        voperand<T, Bytes>(v[i], op);
    }
    split_rounds<V, Unit, R>(rounds, v);
}

}  // namespace zqblaslt::gemv_impl::engine
