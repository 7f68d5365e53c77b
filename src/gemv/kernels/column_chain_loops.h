// The dispatch of the column chains (the transposed tiles of the GEMV
// kernels) to their loops, for every instruction path: the wider paths'
// instances are compiled in files of their own, so that they build in
// parallel. Whether steps are fused is decided at run time, and the TF32
// reduction runs only in the loops of calls that ask for it. Only the column
// chains' files include it.
#pragma once

#include <type_traits>

#include "gemv/kernels/gemv_engines.h"
#include "gemv/kernels/lane_chains.h"
#include "gemv/kernels/unit_chains.h"

namespace zqblaslt::gemv_impl::engine {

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
