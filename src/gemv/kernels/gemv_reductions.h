// The fixed summation orders in which a block's threads combine their chains:
// each helper takes the per-thread values in thread order and returns the sum
// that the thread holding the result ends up with.
#pragma once

#include <cmath>
#include <cstring>
#include <type_traits>

// The helpers also run on GCC vectors (several outputs side by side); they are
// inline, so no vector crosses a call boundary whatever the instruction set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zqblaslt::gemv_impl {

// Sum of one output over the column (or row) groups of one wave of a tiled
// kernel: v[q] is the chain of group q (lane q * lanes + c, lanes = outputs per
// wave row, 64 / lanes groups). Inside each 16-lane row the lanes 8, 4, 2 (and
// down to `lastShift`) above are added, as far as the groups are narrower,
// then the lanes 48, 32, 16 above, as the group width allows: the
// single-precision kernels stop at 2, the 16-bit kernels at 1. Overwrites v.
// Lanes: the lane count as a constant (no division left in the loops), or 0
// to take `lanes`.
template <int Lanes = 0, class T>
[[gnu::always_inline]] inline T wave_group_sum(T* v, int lanes, int lastShift = 2)
{
    if constexpr (Lanes > 0) lanes = Lanes;
    const int groups = 64 / lanes;
    // Unrolled whole where the lane count is a constant: which groups take a
    // partner is then known at compile time (no branch per group).
#pragma GCC unroll 4
    for (int d = 8; d >= lastShift && d >= lanes; d /= 2) {
        // Ascending, so that every partner still holds its value of the step before.
#pragma GCC unroll 64
        for (int q = 0; q < groups; ++q)
            if (((q * lanes) & 15) + d < 16) v[q] = v[q] + v[q + d / lanes];
    }
    if (lanes <= 16) return ((v[0] + v[48 / lanes]) + v[32 / lanes]) + v[16 / lanes];
    if (lanes == 32) return v[0] + v[1];
    return v[0];
}

// wave_group_sum with the lane counts of the kernels as constants.
template <class T>
[[gnu::always_inline]] inline T wave_group_sum_fixed(T* v, int lanes, int lastShift)
{
    switch (lanes) {
    case 1: return wave_group_sum<1>(v, lanes, lastShift);
    case 2: return wave_group_sum<2>(v, lanes, lastShift);
    case 4: return wave_group_sum<4>(v, lanes, lastShift);
    case 8: return wave_group_sum<8>(v, lanes, lastShift);
    case 16: return wave_group_sum<16>(v, lanes, lastShift);
    case 32: return wave_group_sum<32>(v, lanes, lastShift);
    default: return wave_group_sum(v, lanes, lastShift);
    }
}

// fma(a, b, c) of each lane (a and c plain values or GCC vectors).
template <class V>
[[gnu::always_inline]] inline V lane_fma(const V& a, float b, const V& c)
{
    if constexpr (std::is_same_v<V, float>) {
        return std::fma(a, b, c);
    } else {
        V r = c;
        for (unsigned i = 0; i < sizeof(V) / sizeof(float); ++i) r[i] = std::fma(a[i], b, r[i]);
        return r;
    }
}

// The result from the wave sums s[0..waves): alpha * s0 for a single wave,
// otherwise an even chain alpha*s0, fma(s2, alpha, .), ... and an odd chain
// alpha*s1, fma(s3, alpha, .), ..., added at the end. Lane by lane on vectors.
template <class V>
[[gnu::always_inline]] inline V scale_wave_sums(const V* s, int waves, float alpha)
{
    if (waves == 1) return alpha * s[0];
    V even = alpha * s[0], odd = alpha * s[1];
    for (int w = 2; w < waves; w += 2) even = lane_fma(s[w], alpha, even);
    for (int w = 3; w < waves; w += 2) odd = lane_fma(s[w], alpha, odd);
    return even + odd;
}

// The results of `count` outputs side by side in the lanes of the vectors
// v[g] (one per chain group): every lane takes exactly the steps of one
// output's wave sums, then the wave sums are scaled. Overwrites v.
template <class V>
[[gnu::always_inline]] inline void results_of_groups(V* v, int count, int blocks, int lanes, float alpha,
                                                     int lastShift, float* out)
{
    const int waves = blocks / 64;
    V sums[8] = {};  // the first `waves` are set
    for (int w = 0; w < waves; ++w) sums[w] = wave_group_sum_fixed(v + w * (64 / lanes), lanes, lastShift);
    const V r = scale_wave_sums(sums, waves, alpha);
    for (int k = 0; k < count; ++k) out[k] = r[k];
}

// The wave kernels' sum of one column from its lanes' chains: one per lane,
// or (pairs) an even and an odd one per lane, joined first. Inside each
// 16-lane row of the wave the lanes 8, 4, 2 and 1 above are added, then
// s0 + ((s48 + s32) + s16). The rows go by vectors (only the lanes that still
// count are read after each halving).
inline float wave_chains_sum(const float* chains, bool pairs)
{
    typedef float F8 __attribute__((vector_size(32)));
    typedef float F4 __attribute__((vector_size(16)));
    auto load = [](const float* p) __attribute__((always_inline)) {
        F8 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    // Eight lanes of a row: the lanes themselves, or their even and odd chains joined.
    auto lanes8 = [&](const float* p) __attribute__((always_inline)) {
        if (!pairs) return load(p);
        const F8 a = load(p), b = load(p + 8);
        return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14) +
               __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
    };
    const int width = pairs ? 32 : 16;  // floats of one row
    float s[4];
    for (int row = 0; row < 4; ++row) {
        const float* const p = chains + row * width;
        const F8 s8 = lanes8(p) + lanes8(p + width / 2);  // lanes l < 8: v[l] + v[l + 8]
        F4 lo, hi;
        std::memcpy(&lo, &s8, sizeof lo);
        std::memcpy(&hi, reinterpret_cast<const float*>(&s8) + 4, sizeof hi);
        const F4 s4 = lo + hi;
        s[row] = (s4[0] + s4[2]) + (s4[1] + s4[3]);
    }
    return s[0] + ((s[3] + s[2]) + s[1]);
}

// The small-n reduction's first stage: thread t < nb adds perStep
// consecutive partials per step of perStep * threads, then, below
// nSums mod perStep, one of the remainder from the end; v[t] gets its sum,
// from T{} by `plus`.
template <class T, class Plus>
void small_n_thread_sums(T* v, const T* P, int nSums, int perStep, int threads, int nb, Plus plus)
{
    const int whole = nSums - nSums % perStep;
    for (int t = 0; t < nb; ++t) {
        T s{};
        for (long long i = static_cast<long long>(perStep) * t; i < whole;
             i += static_cast<long long>(perStep) * threads)
            for (int k = 0; k < perStep; ++k) s = plus(s, P[i + k]);
        if (t < nSums % perStep) s = plus(s, P[nSums - 1 - t]);
        v[t] = s;
    }
}

}  // namespace zqblaslt::gemv

#pragma GCC diagnostic pop
