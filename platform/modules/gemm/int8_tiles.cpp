#include "int8_tiles.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "zq_cpu_features.h"

namespace zqgemm {
namespace {

constexpr int kMr = kInt8TileRows;
constexpr int kNr = kInt8TileCols;

void tilePortable(const uint8_t* a, const int8_t* b, int64_t groups, int32_t* c, int64_t ldc) {
    uint32_t acc[kNr][kMr] = {};
    for (int64_t g = 0; g < groups; ++g) {
        const uint8_t* ag = a + g * 4 * kMr;
        const int8_t* bg = b + g * 4 * kNr;
        for (int j = 0; j < kNr; ++j)
            for (int t = 0; t < 4; ++t) {
                const uint32_t bv = uint32_t(int32_t(bg[j * 4 + t]));
                for (int r = 0; r < kMr; ++r) acc[j][r] += uint32_t(ag[r * 4 + t]) * bv;
            }
    }
    for (int j = 0; j < kNr; ++j)
        for (int r = 0; r < kMr; ++r) c[j * ldc + r] = int32_t(acc[j][r]);
}

// Each vpdpbusd adds, per 32-bit lane, four products of unsigned A bytes and
// signed B bytes (exact in 16 bits) to the lane, wrapping.
__attribute__((target("avx512f,avx512vnni"))) void tileVnni(const uint8_t* a, const int8_t* b, int64_t groups,
                                                           int32_t* c, int64_t ldc) {
    __m512i lo[kNr], hi[kNr];
#pragma GCC unroll 12
    for (int j = 0; j < kNr; ++j) lo[j] = hi[j] = _mm512_setzero_si512();
    for (int64_t g = 0; g < groups; ++g) {
        const __m512i a0 = _mm512_loadu_si512(a + g * 128);
        const __m512i a1 = _mm512_loadu_si512(a + g * 128 + 64);
        const int8_t* bg = b + g * 48;
#pragma GCC unroll 12
        for (int j = 0; j < kNr; ++j) {
            int32_t word;
            std::memcpy(&word, bg + 4 * j, 4);
            const __m512i bv = _mm512_set1_epi32(word);
            lo[j] = _mm512_dpbusd_epi32(lo[j], a0, bv);
            hi[j] = _mm512_dpbusd_epi32(hi[j], a1, bv);
        }
    }
#pragma GCC unroll 12
    for (int j = 0; j < kNr; ++j) {
        _mm512_storeu_si512(c + j * ldc, lo[j]);
        _mm512_storeu_si512(c + j * ldc + 16, hi[j]);
    }
}

// AVX2 has no exact byte dot product (vpmaddubsw saturates), so the operands
// are widened to 16 bits (A zero-extended, B sign-extended) and vpmaddwd adds
// two products per 32-bit lane, exact (|sum| <= 2 * 255 * 128); the lanes are
// added with wrap-around. A lane holds the products of one row with k values
// {4g, 4g + 1} or {4g + 2, 4g + 3}; the two halves of a row are added at the end,
// which in wrapping int32 gives the same sum as any other order.
constexpr int kAvx2Groups = 64;  // k groups widened at a time: 22 KiB, in L1

__attribute__((target("avx2"))) void widenAvx2(const uint8_t* a, const int8_t* b, int64_t groups, int16_t* a16,
                                               int16_t* b16) {
    for (int64_t i = 0; i < groups * 4 * kMr; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a16 + i),
                            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i))));
    for (int64_t i = 0; i < groups * 4 * kNr; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b16 + i),
                            _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
}

// Rows [8 * rc, 8 * rc + 8) and columns [6 * cc, 6 * cc + 6) of the tile over
// `groups` widened groups, added to acc[column][2 * row + half].
__attribute__((target("avx2"))) void blockAvx2(const int16_t* a16, const int16_t* b16, int64_t groups, int rc,
                                               int cc, uint32_t (*acc)[2 * kMr]) {
    __m256i s[6][2];
#pragma GCC unroll 6
    for (int j = 0; j < 6; ++j)
        for (int h = 0; h < 2; ++h)
            s[j][h] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&acc[6 * cc + j][16 * rc + 8 * h]));
    for (int64_t g = 0; g < groups; ++g) {
        const int16_t* ag = a16 + g * 4 * kMr + 32 * rc;
        const int16_t* bg = b16 + g * 4 * kNr + 24 * cc;
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ag));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ag + 16));
#pragma GCC unroll 6
        for (int j = 0; j < 6; ++j) {
            int64_t word;
            std::memcpy(&word, bg + 4 * j, 8);
            const __m256i bv = _mm256_set1_epi64x(word);
            s[j][0] = _mm256_add_epi32(s[j][0], _mm256_madd_epi16(a0, bv));
            s[j][1] = _mm256_add_epi32(s[j][1], _mm256_madd_epi16(a1, bv));
        }
    }
#pragma GCC unroll 6
    for (int j = 0; j < 6; ++j)
        for (int h = 0; h < 2; ++h)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(&acc[6 * cc + j][16 * rc + 8 * h]), s[j][h]);
}

void tileAvx2(const uint8_t* a, const int8_t* b, int64_t groups, int32_t* c, int64_t ldc) {
    alignas(32) int16_t a16[kAvx2Groups * 4 * kMr];
    alignas(32) int16_t b16[kAvx2Groups * 4 * kNr];
    alignas(32) uint32_t acc[kNr][2 * kMr] = {};
    for (int64_t g0 = 0; g0 < groups; g0 += kAvx2Groups) {
        const int64_t count = std::min<int64_t>(kAvx2Groups, groups - g0);
        widenAvx2(a + g0 * 4 * kMr, b + g0 * 4 * kNr, count, a16, b16);
        for (int rc = 0; rc < kMr / 8; ++rc)
            for (int cc = 0; cc < kNr / 6; ++cc) blockAvx2(a16, b16, count, rc, cc, acc);
    }
    for (int j = 0; j < kNr; ++j)
        for (int r = 0; r < kMr; ++r) c[j * ldc + r] = int32_t(acc[j][2 * r] + acc[j][2 * r + 1]);
}

Int8TileFn choose() {
    // A forced kernel the processor cannot run falls back to the best it can.
    const char* env = std::getenv("ZQ_PLATFORM_INT8_KERNEL");
    const std::string_view forced = env != nullptr ? env : "";
    if (forced == "portable") return &tilePortable;
    if (zq::cpuFeatures().avx512vnni && forced != "avx2") return &tileVnni;
    return zq::cpuFeatures().avx2 ? &tileAvx2 : &tilePortable;
}

}  // namespace

Int8TileFn int8Tile() {
    static const Int8TileFn chosen = choose();
    return chosen;
}

}  // namespace zqgemm
