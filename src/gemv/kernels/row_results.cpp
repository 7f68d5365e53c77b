// The tiled non-transposed kernels' row results, compiled once for the
// baseline and once for AVX2 with FMA: the same additions and fused steps in
// the same order either way; the wider instance holds a vector of eight rows
// in one register and takes the fused steps in hardware.
#include <cstring>

#include "gemv/kernels/gemv_engines.h"
#include "gemv/kernels/gemv_reductions.h"
#include "gemv/kernels/row_strips.h"

// The vectors of eight rows never leave the functions below.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zqblaslt::gemv_impl {

namespace {

struct RowResults {
    const float* chains;
    long long groupStride;
    int count, blocks, lanes;
    float alpha;
    int lastShift;
    float* out;
};

// Whole groups of rows are copied as they lie; a partial one gets zero lanes.
[[gnu::always_inline]] inline void results(const RowResults& r)
{
    typedef float Rows __attribute__((vector_size(4 * kResultRows)));
    const int groups = r.blocks / r.lanes;
    Rows v[512];
    if (r.count == kResultRows) {
        for (int g = 0; g < groups; ++g) std::memcpy(&v[g], r.chains + g * r.groupStride, sizeof(Rows));
    } else {
        for (int g = 0; g < groups; ++g) {
            float lane[kResultRows] = {};
            for (int k = 0; k < r.count; ++k) lane[k] = r.chains[g * r.groupStride + k];
            std::memcpy(&v[g], lane, sizeof lane);
        }
    }
    results_of_groups(v, r.count, r.blocks, r.lanes, r.alpha, r.lastShift, r.out);
}

void results_base(const RowResults& r)
{
    results(r);
}

#if defined(__x86_64__)
[[gnu::target("avx2,fma")]] void results_avx2(const RowResults& r)
{
    results(r);
}
#endif

}  // namespace

void row_results(const float* chains, long long groupStride, int count, int blocks, int lanes, float alpha,
                 int lastShift, float* out)
{
    const RowResults r{chains, groupStride, count, blocks, lanes, alpha, lastShift, out};
#if defined(__x86_64__)
    static const bool avx2 = best_isa() != Isa::base;  // AVX2 with FMA, or wider
    if (avx2) return results_avx2(r);
#endif
    results_base(r);
}

}  // namespace zqblaslt::gemv_impl
