// The tiled kernels' row and tile results, compiled once for the baseline and
// once for AVX2 with FMA: the same additions and fused steps in the same order
// either way; the wider instance holds a vector of eight outputs in one
// register and takes the fused steps in hardware.
#include "gemv/kernels/tiled_results.h"

#include <algorithm>
#include <cstring>

#include "gemv/kernels/gemv_engines.h"
#include "gemv/kernels/gemv_reductions.h"

// The vectors of eight outputs never leave the functions below.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zqblaslt::gemv_impl {

namespace {

typedef float Outputs __attribute__((vector_size(4 * kResultRows)));
typedef int Picks __attribute__((vector_size(4 * kResultRows)));

struct TiledResults {
    const float* chains;
    long long outputStride, groupStride;
    int count, blocks, lanes;
    float alpha;
    int lastShift;
    float* out;
};

// v[i][k] = rows[k][i]: eight vectors of eight transposed by pairs, then
// pairs of pairs, then halves.
[[gnu::always_inline]] inline void transpose(const Outputs* rows, Outputs* v)
{
    Outputs t[8], u[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; k += 2) {
        t[k] = __builtin_shufflevector(rows[k], rows[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[k + 1] = __builtin_shufflevector(rows[k], rows[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; k += 4)
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            u[k + 2 * h] = __builtin_shufflevector(t[k + h], t[k + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[k + 2 * h + 1] = __builtin_shufflevector(t[k + h], t[k + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        v[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        v[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Every group's chains of the outputs as one vector: rows lying side by side
// are copied as they lie, eight whole tile outputs with neighbouring groups
// are transposed eight groups at a time, anything else is put together in
// registers (single stores read back as one vector would stall on every
// group); lanes past `count` read a zero.
[[gnu::always_inline]] inline void results(const TiledResults& r)
{
    const int groups = r.blocks / r.lanes;
    Outputs v[512];
    int g = 0;
    if (r.count == kResultRows && r.outputStride == 1) {
        for (; g < groups; ++g) std::memcpy(&v[g], r.chains + g * r.groupStride, sizeof(Outputs));
    } else if (r.count == kResultRows && r.groupStride == 1) {
        for (; g + 8 <= groups; g += 8) {
            Outputs rows[8];
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) std::memcpy(&rows[k], r.chains + k * r.outputStride + g, sizeof(Outputs));
            transpose(rows, v + g);
        }
    }
    if (g < groups) {
        static_assert(kResultRows == 8);
        const float zero = 0.0f;
        const float* from[kResultRows];
        long long step[kResultRows];
        for (int k = 0; k < kResultRows; ++k) {
            from[k] = k < r.count ? r.chains + k * r.outputStride : &zero;
            step[k] = k < r.count ? r.groupStride : 0;
        }
        for (; g < groups; ++g)
            v[g] = Outputs{from[0][g * step[0]], from[1][g * step[1]], from[2][g * step[2]], from[3][g * step[3]],
                           from[4][g * step[4]], from[5][g * step[5]], from[6][g * step[6]], from[7][g * step[7]]};
    }
    results_of_groups(v, r.count, r.blocks, r.lanes, r.alpha, r.lastShift, r.out);
}

// Any count of outputs (or rows): eight at a time.
[[gnu::always_inline]] inline void outputs(const TiledResults& r)
{
    for (int i = 0; i < r.count; i += kResultRows) {
        TiledResults part = r;
        part.chains += i * r.outputStride, part.out += i, part.count = std::min(kResultRows, r.count - i);
        results(part);
    }
}

// Rows side by side (outputStride 1), any count: eight at a time, each
// wave's group vectors loaded straight from the chains into its sum (Lanes a
// constant: the wave's steps unrolled), the rows past the last eight as above.
template <int Lanes>
[[gnu::always_inline]] inline void rows_of(const TiledResults& r)
{
    constexpr int kPerWave = 64 / Lanes;
    const int waves = r.blocks / 64;
    Outputs sums[8] = {};  // the first `waves` are set for every eight rows
    int i = 0;
    for (; i + kResultRows <= r.count; i += kResultRows) {
        for (int w = 0; w < waves; ++w) {
            Outputs v[kPerWave];
#pragma GCC unroll 64
            for (int q = 0; q < kPerWave; ++q)
                std::memcpy(&v[q], r.chains + (w * kPerWave + q) * r.groupStride + i, sizeof(Outputs));
            sums[w] = wave_group_sum<Lanes>(v, Lanes, r.lastShift);
        }
        const Outputs result = scale_wave_sums(sums, waves, r.alpha);
        std::memcpy(r.out + i, &result, sizeof result);
    }
    if (i < r.count) {
        TiledResults rest = r;
        rest.chains += i, rest.out += i, rest.count -= i;
        results(rest);
    }
}

[[gnu::always_inline]] inline void rows(const TiledResults& r)
{
    switch (r.lanes) {
    case 1: return rows_of<1>(r);
    case 2: return rows_of<2>(r);
    case 4: return rows_of<4>(r);
    case 8: return rows_of<8>(r);
    case 16: return rows_of<16>(r);
    case 32: return rows_of<32>(r);
    default: return outputs(r);
    }
}

void results_base(const TiledResults& r)
{
    r.outputStride == 1 ? rows(r) : outputs(r);
}

#if defined(__x86_64__)
[[gnu::target("avx2,fma")]] void results_avx2(const TiledResults& r)
{
    r.outputStride == 1 ? rows(r) : outputs(r);
}
#endif

void run(const TiledResults& r)
{
#if defined(__x86_64__)
    static const bool avx2 = best_isa() != Isa::base;  // AVX2 with FMA, or wider
    if (avx2) return results_avx2(r);
#endif
    results_base(r);
}

}  // namespace

void row_results(const float* chains, long long groupStride, int count, int blocks, int lanes, float alpha,
                 int lastShift, float* out)
{
    run(TiledResults{chains, 1, groupStride, count, blocks, lanes, alpha, lastShift, out});
}

void tile_results(const float* chains, long long outputStride, long long groupStride, int count, int blocks,
                  int lanes, float alpha, int lastShift, float* out)
{
    run(TiledResults{chains, outputStride, groupStride, count, blocks, lanes, alpha, lastShift, out});
}

}  // namespace zqblaslt::gemv_impl
