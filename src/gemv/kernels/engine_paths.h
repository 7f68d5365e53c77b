// How the GEMV engines run a call at run time: on the widest instruction path
// the caller asks for that this build has, on the element type of its source,
// with the platform's NaN rule for halves widened in hardware, and spread over
// idle workers in pieces that leave every chain's order as it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

#include <zq_types.h>

#include "gemv/kernels/gemv_engines.h"

namespace zqblaslt::gemv_impl::engine {

// The AVX2 instance f of an engine where this build has one (none elsewhere).
#if defined(__x86_64__)
#define ZQ_GEMV_AVX2(f) f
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

// The chains one call writes: `count` runs of `length` values, `stride` apart.
struct ChainRuns {
    long long count, length, stride;
};

#if defined(__x86_64__)
// Whether a chain is NaN, as the sum of all chains: a NaN makes it NaN (so
// do infinities of both signs, which only costs a run that was not needed).
// 32-byte vectors, four sums at a time (only the AVX2 path asks).
[[gnu::target("avx2")]] bool any_nan(const float* acc, const ChainRuns& runs);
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

// A block whose grid leaves workers idle spreads its rows (row panels) or
// columns (column chains) over them: every chain still receives its products
// in its own order, so the results do not change. Small panels stay whole.
// Pieces of `units` rows or columns of `perUnit` elements each, in multiples
// of `align` units: 1 where the work is small or no worker is idle.
int split_pieces(int units, long long perUnit, int align, int& per);

inline size_t element_bytes(Source source, size_t native)
{
    return source == Source::native ? native : 2;
}

}  // namespace zqblaslt::gemv_impl::engine
