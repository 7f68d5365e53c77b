#include "gemm/unaligned/unaligned_tile_kit.h"

#include <cmath>

namespace zqblas::unaligned::kit {

bool has_simd() {
#if defined(__x86_64__)
    static const bool simd = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                             __builtin_cpu_supports("f16c");
    return simd;
#else
    return false;
#endif
}

namespace {

void accumulate_base(const float* X, const float* Y, YLayout yl, float* acc, int ktile, const int16_t* order,
                     bool exact) {
    const int seg = ktile / 4;
    for (int w = 0; w < 4; ++w) {
        float* part = acc + w * kTile * kTile;
        for (int y = 0; y < kTile; ++y) {
            float* col = part + y * kTile;
            const float* yy = Y + (y >> 2) * 4 * ktile + (y & 3) * yl.j_step;
            for (int p = w * seg; p < (w + 1) * seg; ++p) {
                const float b = yy[order[p] * yl.kk_step];
                const float* a = X + order[p] * kTile;
                if (exact) {
                    for (int x = 0; x < kTile; ++x) col[x] = float(double(col[x]) + double(a[x]) * double(b));
                } else {
                    for (int x = 0; x < kTile; ++x) col[x] = std::fma(a[x], b, col[x]);
                }
            }
        }
    }
}

#if defined(__x86_64__)
// Fused multiply-adds on eight lanes: register tiles of 16 rows by 4 columns,
// whose accumulators stay in registers over the wave's positions of the K tile.
[[gnu::target("avx2,fma")]] void accumulate_fma(const float* X, const float* Y, YLayout yl, float* acc, int ktile,
                                               const int16_t* order) {
    const int seg = ktile / 4;
    const long long js = yl.j_step, ks = yl.kk_step;
    for (int w = 0; w < 4; ++w) {
        float* part = acc + w * kTile * kTile;
        const int16_t* ord = order + w * seg;
        for (int g = 0; g < kTile / 4; ++g) {
            const float* yg = Y + g * 4 * ktile;
            float* c0 = part + 4 * g * kTile;
            float* c1 = c0 + kTile;
            float* c2 = c1 + kTile;
            float* c3 = c2 + kTile;
            for (int x = 0; x < kTile; x += 16) {
                __m256 a00 = _mm256_loadu_ps(c0 + x), a01 = _mm256_loadu_ps(c0 + x + 8);
                __m256 a10 = _mm256_loadu_ps(c1 + x), a11 = _mm256_loadu_ps(c1 + x + 8);
                __m256 a20 = _mm256_loadu_ps(c2 + x), a21 = _mm256_loadu_ps(c2 + x + 8);
                __m256 a30 = _mm256_loadu_ps(c3 + x), a31 = _mm256_loadu_ps(c3 + x + 8);
                for (int p = 0; p < seg; ++p) {
                    const long long kk = ord[p];
                    const float* xv = X + kk * kTile + x;
                    const __m256 v0 = _mm256_loadu_ps(xv), v1 = _mm256_loadu_ps(xv + 8);
                    const float* b = yg + kk * ks;
                    __m256 bj = _mm256_broadcast_ss(b);
                    a00 = _mm256_fmadd_ps(v0, bj, a00), a01 = _mm256_fmadd_ps(v1, bj, a01);
                    bj = _mm256_broadcast_ss(b + js);
                    a10 = _mm256_fmadd_ps(v0, bj, a10), a11 = _mm256_fmadd_ps(v1, bj, a11);
                    bj = _mm256_broadcast_ss(b + 2 * js);
                    a20 = _mm256_fmadd_ps(v0, bj, a20), a21 = _mm256_fmadd_ps(v1, bj, a21);
                    bj = _mm256_broadcast_ss(b + 3 * js);
                    a30 = _mm256_fmadd_ps(v0, bj, a30), a31 = _mm256_fmadd_ps(v1, bj, a31);
                }
                _mm256_storeu_ps(c0 + x, a00), _mm256_storeu_ps(c0 + x + 8, a01);
                _mm256_storeu_ps(c1 + x, a10), _mm256_storeu_ps(c1 + x + 8, a11);
                _mm256_storeu_ps(c2 + x, a20), _mm256_storeu_ps(c2 + x + 8, a21);
                _mm256_storeu_ps(c3 + x, a30), _mm256_storeu_ps(c3 + x + 8, a31);
            }
        }
    }
}
#endif

// Unsigned arithmetic: the sums wrap modulo 2^32, whatever their order.
template <int KT>
void wrapping_tile(const int32_t* X, const int32_t* Y, YLayout yl, uint32_t* acc) {
    for (int y = 0; y < kTile; ++y) {
        uint32_t* col = acc + y * kTile;
        const int32_t* yy = Y + (y >> 2) * 4 * KT + (y & 3) * yl.j_step;
        for (int kk = 0; kk < KT; ++kk) {
            const uint32_t b = static_cast<uint32_t>(yy[kk * yl.kk_step]);
            const int32_t* a = X + kk * kTile;
            for (int x = 0; x < kTile; ++x) col[x] += static_cast<uint32_t>(a[x]) * b;
        }
    }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void wrapping_tile_avx2(const int32_t* X, const int32_t* Y, YLayout yl, uint32_t* acc) {
    wrapping_tile<kMaxKTile>(X, Y, yl, acc);
}
#endif

}  // namespace

void accumulate(const float* X, const float* Y, YLayout yl, float* acc, int ktile, const int16_t* order, bool exact) {
#if defined(__x86_64__)
    if (has_simd()) return accumulate_fma(X, Y, yl, acc, ktile, order);
#endif
    accumulate_base(X, Y, yl, acc, ktile, order, exact);
}

void accumulate_wrapping(const int32_t* X, const int32_t* Y, YLayout yl, uint32_t* acc) {
#if defined(__x86_64__)
    if (has_simd()) return wrapping_tile_avx2(X, Y, yl, acc);
#endif
    wrapping_tile<kMaxKTile>(X, Y, yl, acc);
}

void write_float_tile(const float* S, bool swapped, tovaDataType_t c, const TileJob& job, const RecordView& r,
                      int rows, int cols) {
    switch (c) {
        case R_16F: return write_tile<__half>(S, swapped, job, r, rows, cols);
        case R_16BF: return write_tile<__tova_bfloat16>(S, swapped, job, r, rows, cols);
        case R_32F: return write_tile<float>(S, swapped, job, r, rows, cols);
        default: return;
    }
}

FloatScratch& float_scratch() {
    thread_local std::unique_ptr<FloatScratch> s;
    if (!s) s = std::make_unique<FloatScratch>();
    return *s;
}

IntScratch& int_scratch() {
    thread_local std::unique_ptr<IntScratch> s;
    if (!s) s = std::make_unique<IntScratch>();
    return *s;
}

}  // namespace zqblas::unaligned::kit
