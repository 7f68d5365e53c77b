#include "int8_tiles.h"

#include <immintrin.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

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

Int8TileFn choose() {
    const char* forced = std::getenv("ZQ_PLATFORM_INT8_KERNEL");
    if (forced != nullptr && std::string_view(forced) == "portable") return &tilePortable;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vnni")) return &tileVnni;
    return &tilePortable;
}

}  // namespace

Int8TileFn int8Tile() {
    static const Int8TileFn chosen = choose();
    return chosen;
}

}  // namespace zqgemm
