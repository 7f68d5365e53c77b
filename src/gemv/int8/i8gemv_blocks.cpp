#include "gemv/int8/i8gemv_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The vector forms are only ever inlined into the functions compiled for
// their instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12's 512-bit unpacks of 32- and 64-bit elements and its extracts start
// from a deliberately undefined vector, which it then reports as read.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace zqblaslt::i8gemv_impl {

namespace {

// Rows known at compile time (the kernels' tiles of 8 and 64 rows) let the
// loops run as whole vectors. Unsigned sums wrap like the device's 32-bit
// integer arithmetic.
template <int Rows>
void fixed_row_totals(const int8_t* A, long long lda, const int8_t* x, int cols, int32_t* totals)
{
    uint32_t acc[Rows] = {};
    for (int j = 0; j < cols; ++j) {
        const int8_t* const column = A + j * lda;
        const int32_t xj = x[j];
        for (int i = 0; i < Rows; ++i) acc[i] += static_cast<uint32_t>(column[i] * xj);
    }
    for (int i = 0; i < Rows; ++i) totals[i] = static_cast<int32_t>(acc[i]);
}

void portable_row_totals(const int8_t* A, long long lda, const int8_t* x, int rows, int cols, int32_t* totals)
{
    if (rows == 64) return fixed_row_totals<64>(A, lda, x, cols, totals);
    if (rows == 8) return fixed_row_totals<8>(A, lda, x, cols, totals);
    for (int i = 0; i < rows; ++i) {
        uint32_t s = 0;
        for (int j = 0; j < cols; ++j) s += static_cast<uint32_t>(A[i + j * lda] * x[j]);
        totals[i] = static_cast<int32_t>(s);
    }
}

void portable_column_totals(const int8_t* A, long long lda, const int8_t* x, int rows, int cols, int32_t* totals)
{
    for (int j = 0; j < cols; ++j) {
        const int8_t* const column = A + j * lda;
        uint32_t s = 0;
        for (int i = 0; i < rows; ++i) s += static_cast<uint32_t>(column[i] * x[i]);
        totals[j] = static_cast<int32_t>(s);
    }
}

#if defined(__x86_64__)
// Sixteen rows at a time (then eight): the rows of columns j and j + 1 widened to 16 bits
// and interleaved, so that one multiply-add with the pair (x_j, x_j+1) gives
// each row's two products summed. The accumulators hold rows 0-3, 8-11 and
// 4-7, 12-15 of each sixteen (the interleave works per 128-bit half).
[[gnu::target("avx2")]] void avx2_row_totals(const int8_t* A, long long lda, const int8_t* x, int rows, int cols,
                                              int32_t* totals)
{
    // A pass covers up to kPassRows rows, so that each column of a strip is
    // read in pieces of up to four lines (the accumulators of so many rows
    // stay in the first-level cache, not in registers).
    constexpr int kAhead = 16, kPassRows = 256;
    const int whole = rows / 16 * 16;
    for (int r0 = 0; r0 < whole; r0 += kPassRows) {
        const int groups = std::min(kPassRows, whole - r0) / 16;
        __m256i acc[kPassRows / 8];
        for (int q = 0; q < 2 * groups; ++q) acc[q] = _mm256_setzero_si256();
        for (int j = 0; j < cols; j += 2) {
            const bool pair = j + 1 < cols;
            const int8_t* const c0 = A + j * lda + r0;
            const int8_t* const c1 = pair ? c0 + lda : c0;
            // The columns lie lda apart: their rows are fetched some columns ahead.
            if (j + kAhead + 1 < cols)
                for (int g = 0; g < groups; g += 4) {
                    __builtin_prefetch(c0 + kAhead * lda + 16 * g);
                    __builtin_prefetch(c0 + (kAhead + 1) * lda + 16 * g);
                }
            const int16_t x1 = pair ? x[j + 1] : 0;
            const __m256i xp = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(int16_t(x[j])) |
                                                                      (static_cast<uint32_t>(static_cast<uint16_t>(x1)) << 16)));
            for (int g = 0; g < groups; ++g) {
                const __m256i a = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c0 + 16 * g)));
                const __m256i b = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c1 + 16 * g)));
                acc[2 * g] = _mm256_add_epi32(acc[2 * g], _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), xp));
                acc[2 * g + 1] = _mm256_add_epi32(acc[2 * g + 1], _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), xp));
            }
        }
        for (int g = 0; g < groups; ++g) {
            alignas(32) int32_t lo[8], hi[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(lo), acc[2 * g]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(hi), acc[2 * g + 1]);
            int32_t* const t = totals + r0 + 16 * g;
            for (int i = 0; i < 4; ++i) t[i] = lo[i], t[4 + i] = hi[i], t[8 + i] = lo[4 + i], t[12 + i] = hi[4 + i];
        }
    }
    int done = whole;
    if (rows - whole >= 8) {
        // Eight rows (the kernels' 8-row tiles) on 128-bit vectors: rows 0-3 and 4-7.
        __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
        for (int j = 0; j < cols; j += 2) {
            const bool pair = j + 1 < cols;
            const int8_t* const c0 = A + j * lda + whole;
            const int8_t* const c1 = pair ? c0 + lda : c0;
            if (j + kAhead + 1 < cols) {
                __builtin_prefetch(c0 + kAhead * lda);
                __builtin_prefetch(c0 + (kAhead + 1) * lda);
            }
            const int16_t x1 = pair ? x[j + 1] : 0;
            const __m128i xp = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(int16_t(x[j])) |
                                                                   (static_cast<uint32_t>(static_cast<uint16_t>(x1)) << 16)));
            const __m128i a = _mm_cvtepi8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c0)));
            const __m128i b = _mm_cvtepi8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c1)));
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), xp));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), xp));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(totals + whole), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(totals + whole + 4), hi);
        done += 8;
    }
    if (done < rows) portable_row_totals(A + done, lda, x, rows - done, cols, totals + done);
}

// Sixteen int8 values widened to 16 bits.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i widen16(const int8_t* p)
{
    return _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Column totals on 256-bit vectors, eight columns advancing together 16 rows
// at a time: x and the columns widened to 16 bits, each pair of products
// summed by one multiply-add into a 32-bit lane (exact: two int8 products
// stay within 32768). The columns past the last repeat it and their sums are
// dropped; the rows past the whole steps are added one by one.
[[gnu::target("avx2")]] void avx2_column_totals(const int8_t* A, long long lda, const int8_t* x, int rows, int cols,
                                                 int32_t* totals)
{
    constexpr int G = 8;
    const int whole = rows / 16 * 16;
    for (int j0 = 0; j0 < cols; j0 += G) {
        const int group = std::min(G, cols - j0);
        const int8_t* c[G];
        for (int q = 0; q < G; ++q) c[q] = A + (j0 + std::min(q, group - 1)) * lda;
        __m256i acc[G];
#pragma GCC unroll 8
        for (__m256i& v : acc) v = _mm256_setzero_si256();
        for (int i = 0; i < whole; i += 16) {
            const __m256i xv = widen16(x + i);
#pragma GCC unroll 8
            for (int q = 0; q < G; ++q) acc[q] = _mm256_add_epi32(acc[q], _mm256_madd_epi16(widen16(c[q] + i), xv));
        }
        for (int q = 0; q < group; ++q) {
            alignas(32) uint32_t lanes[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc[q]);
            uint32_t s = 0;
            for (uint32_t l : lanes) s += l;
            for (int i = whole; i < rows; ++i) s += static_cast<uint32_t>(c[q][i] * x[i]);
            totals[j0 + q] = static_cast<int32_t>(s);
        }
    }
}

// AVX-512 VNNI: vpdpbusd multiplies unsigned by signed bytes and adds each
// four products into a 32-bit lane, exactly. A's bytes are made unsigned by
// flipping their sign bits (a + 128); the 128 * x added with every product
// comes off at the end as 128 times the sum of the x taken, which is exact in
// wrapping 32-bit arithmetic. Rows past the end are loaded as zeros and the
// lanes they feed are never stored.
#define ZQ_VNNI_TARGET gnu::target("avx512f,avx512bw,avx512vl,avx512vnni")

// Four bytes of x as one 32-bit lane value; entries from `count` on are 0.
inline int32_t x_quad(const int8_t* x, int count)
{
    int8_t q[4] = {};
    std::memcpy(q, x, static_cast<size_t>(std::min(count, 4)));
    int32_t v;
    std::memcpy(&v, q, sizeof v);
    return v;
}

// Byte mask of the first `count` of 64 rows.
inline __mmask64 rows_mask64(int count)
{
    return count >= 64 ? ~__mmask64(0) : (__mmask64(1) << count) - 1;
}

// The wrapping sum of the sixteen 32-bit lanes.
[[ZQ_VNNI_TARGET]] inline uint32_t lane_sum(__m512i v)
{
    alignas(64) uint32_t lanes[16];
    _mm512_store_si512(lanes, v);
    uint32_t s = 0;
    for (uint32_t l : lanes) s += l;
    return s;
}

// 128 times the wrapping sum of x[0, count): the sums of 64 bytes at a time
// as products with ones.
[[ZQ_VNNI_TARGET]] uint32_t flip_bias(const int8_t* x, int count)
{
    const __m512i ones = _mm512_set1_epi8(1);
    __m512i s = _mm512_setzero_si512();
    for (int k = 0; k < count; k += 64)
        s = _mm512_dpbusd_epi32(s, ones, _mm512_maskz_loadu_epi8(rows_mask64(count - k), x + k));
    return 128u * lane_sum(s);
}

// Row totals on 512-bit vectors, tiles of 64 rows in groups of up to four
// that advance together over all columns with their accumulators in
// registers (the kernels hand over strips of several tiles: each column is
// then read in pieces of up to four lines). A tile takes four columns per
// step, interleaved bytewise then pairwise so that each 32-bit lane holds one
// row of the four: accumulator k of a tile holds, in 128-bit lane L, rows
// 16 L + 4 k + (0..3).
constexpr int kTileRows = 64, kGroupTiles = 4;

// The four accumulators of one tile.
struct TileSums {
    __m512i k0, k1, k2, k3;
};

[[ZQ_VNNI_TARGET, gnu::always_inline]] inline void tile_step(TileSums& s, __mmask64 mask,
                                                             const int8_t* const (&c)[4], int offset, __m512i xv)
{
    const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
    const __m512i c0 = _mm512_maskz_loadu_epi8(mask, c[0] + offset), c1 = _mm512_maskz_loadu_epi8(mask, c[1] + offset);
    const __m512i c2 = _mm512_maskz_loadu_epi8(mask, c[2] + offset), c3 = _mm512_maskz_loadu_epi8(mask, c[3] + offset);
    const __m512i lo01 = _mm512_unpacklo_epi8(c0, c1), hi01 = _mm512_unpackhi_epi8(c0, c1);
    const __m512i lo23 = _mm512_unpacklo_epi8(c2, c3), hi23 = _mm512_unpackhi_epi8(c2, c3);
    s.k0 = _mm512_dpbusd_epi32(s.k0, _mm512_xor_si512(_mm512_unpacklo_epi16(lo01, lo23), flip), xv);
    s.k1 = _mm512_dpbusd_epi32(s.k1, _mm512_xor_si512(_mm512_unpackhi_epi16(lo01, lo23), flip), xv);
    s.k2 = _mm512_dpbusd_epi32(s.k2, _mm512_xor_si512(_mm512_unpacklo_epi16(hi01, hi23), flip), xv);
    s.k3 = _mm512_dpbusd_epi32(s.k3, _mm512_xor_si512(_mm512_unpackhi_epi16(hi01, hi23), flip), xv);
}

// The totals of a tile's first `rows` rows: the 128-bit lanes L of the four
// accumulators transposed, so that vector L holds rows 16 L to 16 L + 15 in
// order.
[[ZQ_VNNI_TARGET, gnu::noinline]] void store_tile(TileSums s, int rows, uint32_t bias, int32_t* totals)
{
    const __m512i t0 = _mm512_shuffle_i32x4(s.k0, s.k1, 0x44), t1 = _mm512_shuffle_i32x4(s.k0, s.k1, 0xee);
    const __m512i t2 = _mm512_shuffle_i32x4(s.k2, s.k3, 0x44), t3 = _mm512_shuffle_i32x4(s.k2, s.k3, 0xee);
    const __m512i lanes[4] = {_mm512_shuffle_i32x4(t0, t2, 0x88), _mm512_shuffle_i32x4(t0, t2, 0xdd),
                              _mm512_shuffle_i32x4(t1, t3, 0x88), _mm512_shuffle_i32x4(t1, t3, 0xdd)};
    const __m512i b = _mm512_set1_epi32(static_cast<int32_t>(bias));
    for (int L = 0; L < 4 && 16 * L < rows; ++L) {
        const int left = rows - 16 * L;
        const __mmask16 mask = left >= 16 ? __mmask16(0xffff) : static_cast<__mmask16>((1u << left) - 1);
        _mm512_mask_storeu_epi32(totals + 16 * L, mask, _mm512_sub_epi32(lanes[L], b));
    }
}

// Columns a page or more apart (each in a page of its own, where the
// hardware's prefetchers do not follow) are fetched in software, the lines
// that the groups will read kAheadColumns columns on in the order they visit
// them: the group's own rows further on, then the next group's first columns.
constexpr int kAheadColumns = 32;
constexpr long long kPageBytes = 4096;

// The step at column j of a group (whole columns in steps of four) fetches
// the four columns kAheadColumns on: the group's `rows` rows or, past its
// last step, the next group's `nextRows` (none when 0).
[[gnu::always_inline]] inline void fetch_ahead(const int8_t* A, long long lda, int j, int whole, int rows,
                                               int nextRows)
{
    int column = j + kAheadColumns;
    if (column >= whole) {
        column -= whole;
        if (column >= whole) return;
        A += kGroupTiles * kTileRows, rows = nextRows;
    }
    const int8_t* const p = A + column * lda;
    for (int r = 0; r < rows; r += kTileRows)
        for (int q = 0; q < 4; ++q) __builtin_prefetch(p + q * lda + r, 0, 1);
}

// One step of four columns for a group of G tiles, whose last one is masked.
template <int G>
[[ZQ_VNNI_TARGET, gnu::always_inline]] inline void group_step(TileSums& s0, TileSums& s1, TileSums& s2, TileSums& s3,
                                                              __mmask64 last, const int8_t* const (&c)[4], int32_t xq)
{
    const __mmask64 full = ~__mmask64(0);
    const __m512i xv = _mm512_set1_epi32(xq);
    tile_step(s0, G == 1 ? last : full, c, 0, xv);
    if constexpr (G > 1) tile_step(s1, G == 2 ? last : full, c, kTileRows, xv);
    if constexpr (G > 2) tile_step(s2, G == 3 ? last : full, c, 2 * kTileRows, xv);
    if constexpr (G > 3) tile_step(s3, last, c, 3 * kTileRows, xv);
}

// A group of G tiles, the last one holding lastRows rows, over all columns
// four at a time; the last one to three columns are completed by repeats of
// the first with x 0. Each tile's sums are a variable of their own, so that
// they stay in registers.
template <int G>
[[ZQ_VNNI_TARGET]] void vnni_group(const int8_t* A, long long lda, const int8_t* x, int lastRows, int cols,
                                   int nextRows, uint32_t bias, int32_t* totals)
{
    const bool fetch = lda >= kPageBytes;
    const __mmask64 last = rows_mask64(lastRows);
    const __m512i zero = _mm512_setzero_si512();
    TileSums s0{zero, zero, zero, zero}, s1 = s0, s2 = s0, s3 = s0;
    const int whole = cols / 4 * 4;
    const int8_t* c = A;
    for (int j = 0; j < whole; j += 4, c += 4 * lda) {
        if (fetch) fetch_ahead(A, lda, j, whole, (G - 1) * kTileRows + lastRows, nextRows);
        group_step<G>(s0, s1, s2, s3, last, {c, c + lda, c + 2 * lda, c + 3 * lda}, x_quad(x + j, 4));
    }
    if (whole < cols) {
        const int left = cols - whole;
        group_step<G>(s0, s1, s2, s3, last, {c, left > 1 ? c + lda : c, left > 2 ? c + 2 * lda : c, c},
                      x_quad(x + whole, left));
    }
    store_tile(s0, G == 1 ? lastRows : kTileRows, bias, totals);
    if constexpr (G > 1) store_tile(s1, G == 2 ? lastRows : kTileRows, bias, totals + kTileRows);
    if constexpr (G > 2) store_tile(s2, G == 3 ? lastRows : kTileRows, bias, totals + 2 * kTileRows);
    if constexpr (G > 3) store_tile(s3, lastRows, bias, totals + 3 * kTileRows);
}

void vnni_row_totals(const int8_t* A, long long lda, const int8_t* x, int rows, int cols, int32_t* totals)
{
    constexpr int kGroupRows = kGroupTiles * kTileRows;
    const uint32_t bias = flip_bias(x, cols);
    for (int r0 = 0; r0 < rows; r0 += kGroupRows) {
        const int groupRows = std::min(kGroupRows, rows - r0), tiles = (groupRows - 1) / kTileRows + 1;
        const int lastRows = groupRows - (tiles - 1) * kTileRows;
        const int nextRows = std::clamp(rows - r0 - kGroupRows, 0, kGroupRows);
        switch (tiles) {
        case 1: vnni_group<1>(A + r0, lda, x, lastRows, cols, nextRows, bias, totals + r0); break;
        case 2: vnni_group<2>(A + r0, lda, x, lastRows, cols, nextRows, bias, totals + r0); break;
        case 3: vnni_group<3>(A + r0, lda, x, lastRows, cols, nextRows, bias, totals + r0); break;
        default: vnni_group<4>(A + r0, lda, x, lastRows, cols, nextRows, bias, totals + r0); break;
        }
    }
}

// One step of 64 rows over four columns c[0..3] (rows past the end masked
// off as zeros): sums k of column c[k].
[[ZQ_VNNI_TARGET, gnu::always_inline]] inline void quad_step(TileSums& s, const int8_t* const* c, int i,
                                                             __mmask64 mask, __m512i xv)
{
    const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
    s.k0 = _mm512_dpbusd_epi32(s.k0, _mm512_xor_si512(_mm512_maskz_loadu_epi8(mask, c[0] + i), flip), xv);
    s.k1 = _mm512_dpbusd_epi32(s.k1, _mm512_xor_si512(_mm512_maskz_loadu_epi8(mask, c[1] + i), flip), xv);
    s.k2 = _mm512_dpbusd_epi32(s.k2, _mm512_xor_si512(_mm512_maskz_loadu_epi8(mask, c[2] + i), flip), xv);
    s.k3 = _mm512_dpbusd_epi32(s.k3, _mm512_xor_si512(_mm512_maskz_loadu_epi8(mask, c[3] + i), flip), xv);
}

// One step of 64 rows over Q quads of columns.
template <int Q>
[[ZQ_VNNI_TARGET, gnu::always_inline]] inline void columns_step(TileSums& s0, TileSums& s1, TileSums& s2,
                                                                 TileSums& s3, const int8_t* const* c, int i,
                                                                 const int8_t* x, __mmask64 mask)
{
    const __m512i xv = _mm512_maskz_loadu_epi8(mask, x + i);
    quad_step(s0, c, i, mask, xv);
    if constexpr (Q > 1) quad_step(s1, c + 4, i, mask, xv);
    if constexpr (Q > 2) quad_step(s2, c + 8, i, mask, xv);
    if constexpr (Q > 3) quad_step(s3, c + 12, i, mask, xv);
}

// The four columns' totals, each the wrapping sum of its sixteen lanes less
// the bias, added pairwise across the four vectors at once.
[[ZQ_VNNI_TARGET, gnu::always_inline]] inline void store_quad(const TileSums& s, uint32_t bias, int count,
                                                              int32_t* totals)
{
    const __m512i s01 = _mm512_add_epi32(_mm512_unpacklo_epi32(s.k0, s.k1), _mm512_unpackhi_epi32(s.k0, s.k1));
    const __m512i s23 = _mm512_add_epi32(_mm512_unpacklo_epi32(s.k2, s.k3), _mm512_unpackhi_epi32(s.k2, s.k3));
    // In each 128-bit lane: the lane's part of columns 0, 1, 2, 3.
    const __m512i q = _mm512_add_epi32(_mm512_unpacklo_epi64(s01, s23), _mm512_unpackhi_epi64(s01, s23));
    const __m256i h = _mm256_add_epi32(_mm512_castsi512_si256(q), _mm512_extracti64x4_epi64(q, 1));
    const __m128i t = _mm_sub_epi32(_mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1)),
                                    _mm_set1_epi32(static_cast<int32_t>(bias)));
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), t);
    for (int k = 0; k < count; ++k) totals[k] = lanes[k];
}

// Column totals of up to 4 Q columns, all advancing together 64 rows at a
// time (one independent stream and accumulator per column, the accumulators
// of each four columns a variable of their own, so that they stay in
// registers); the columns past the last repeat it and their sums are dropped.
template <int Q>
[[ZQ_VNNI_TARGET]] void vnni_columns(const int8_t* A, long long lda, const int8_t* x, int rows, int cols,
                                     uint32_t bias, int32_t* totals)
{
    const int8_t* c[4 * Q];
    for (int q = 0; q < 4 * Q; ++q) c[q] = A + std::min(q, cols - 1) * lda;
    const __m512i zero = _mm512_setzero_si512();
    TileSums s0{zero, zero, zero, zero}, s1 = s0, s2 = s0, s3 = s0;
    const int whole = rows / 64 * 64;
    for (int i = 0; i < whole; i += 64) columns_step<Q>(s0, s1, s2, s3, c, i, x, ~__mmask64(0));
    if (whole < rows) columns_step<Q>(s0, s1, s2, s3, c, whole, x, rows_mask64(rows - whole));
    store_quad(s0, bias, std::min(4, cols), totals);
    if (Q > 1 && cols > 4) store_quad(s1, bias, std::min(4, cols - 4), totals + 4);
    if (Q > 2 && cols > 8) store_quad(s2, bias, std::min(4, cols - 8), totals + 8);
    if (Q > 3 && cols > 12) store_quad(s3, bias, std::min(4, cols - 12), totals + 12);
}

void vnni_column_totals(const int8_t* A, long long lda, const int8_t* x, int rows, int cols, int32_t* totals)
{
    const uint32_t bias = flip_bias(x, rows);
    for (int j0 = 0; j0 < cols; j0 += 16) {
        const int8_t* const c0 = A + j0 * lda;
        if (cols - j0 > 8) {
            vnni_columns<4>(c0, lda, x, rows, cols - j0, bias, totals + j0);
        } else {
            vnni_columns<2>(c0, lda, x, rows, cols - j0, bias, totals + j0);
        }
    }
}
#undef ZQ_VNNI_TARGET
#endif

}  // namespace

// Without VNNI the totals have no 512-bit form: the AVX2 multiply-adds keep
// up with memory.
void row_totals(const int8_t* A, long long lda, const int8_t* x, int rows, int cols, int32_t* totals, Int8Isa isa)
{
#if defined(__x86_64__)
    if (isa == Int8Isa::avx512vnni) return vnni_row_totals(A, lda, x, rows, cols, totals);
    if (isa != Int8Isa::portable) return avx2_row_totals(A, lda, x, rows, cols, totals);
#endif
    portable_row_totals(A, lda, x, rows, cols, totals);
}

void column_totals(const int8_t* A, long long lda, const int8_t* x, int rows, int cols, int32_t* totals, Int8Isa isa)
{
#if defined(__x86_64__)
    if (isa == Int8Isa::avx512vnni) return vnni_column_totals(A, lda, x, rows, cols, totals);
    if (isa != Int8Isa::portable) return avx2_column_totals(A, lda, x, rows, cols, totals);
#endif
    portable_column_totals(A, lda, x, rows, cols, totals);
}

int32_t truncated(float v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

bool quick_exit(float alpha, float beta)
{
    return alpha == 0.0f && static_cast<double>(std::fabs(beta - 1.0f)) < 1.19209e-07;
}

bool quick_exit(int32_t alpha, int32_t beta)
{
    return alpha == 0 && beta == 1;
}

// Beta is tested once for the whole run. Eight float outputs at a time, so
// that they are formed side by side in vector registers (one at a time, each
// conversion waits for the register the previous output was formed in).
void store_totals(float* __restrict y, float alpha, float beta, const int32_t* __restrict totals, int count)
{
    int i = 0;
    if (beta == 0.0f) {
        for (; i + 8 <= count; i += 8)
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) y[i + k] = alpha * static_cast<float>(totals[i + k]);
        for (; i < count; ++i) y[i] = alpha * static_cast<float>(totals[i]);
    } else {
        for (; i + 8 <= count; i += 8)
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) y[i + k] = beta * y[i + k] + alpha * static_cast<float>(totals[i + k]);
        for (; i < count; ++i) y[i] = beta * y[i] + alpha * static_cast<float>(totals[i]);
    }
}

void store_totals(int32_t* y, int32_t alpha, int32_t beta, const int32_t* totals, int count)
{
    if (beta == 0) {
        for (int i = 0; i < count; ++i) y[i] = wrap_mul(alpha, totals[i]);
    } else {
        for (int i = 0; i < count; ++i) y[i] = wrap_add(wrap_mul(alpha, totals[i]), wrap_mul(beta, y[i]));
    }
}

float slice_partial(float alpha, int32_t total)
{
    return alpha * static_cast<float>(total);
}

float slice_partial(int32_t alpha, int32_t total)
{
    return static_cast<float>(wrap_mul(alpha, total));
}

void store_combined(float& y, float beta, float sum)
{
    y = beta == 0.0f ? sum : beta * y + sum;
}

void store_combined(int32_t& y, int32_t beta, float sum)
{
    y = truncated(beta == 0 ? sum : static_cast<float>(beta) * static_cast<float>(y) + sum);
}

}  // namespace zqblaslt::i8gemv_impl
