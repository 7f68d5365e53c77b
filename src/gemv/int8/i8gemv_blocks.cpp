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
    constexpr int kAhead = 16;
    const int whole = rows / 16 * 16;
    for (int r0 = 0; r0 < whole; r0 += 64) {
        const int groups = std::min(64, whole - r0) / 16;
        __m256i acc[8];
        for (int q = 0; q < 8; ++q) acc[q] = _mm256_setzero_si256();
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

// Byte masks of the first `count` of 64 (or 16) rows.
inline __mmask64 rows_mask64(int count)
{
    return count >= 64 ? ~__mmask64(0) : (__mmask64(1) << count) - 1;
}
inline __mmask16 rows_mask16(int count)
{
    return count >= 16 ? __mmask16(0xffff) : static_cast<__mmask16>((1u << count) - 1);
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

// Row totals of up to 64 rows on 512-bit vectors: each step takes four
// columns, interleaved bytewise then pairwise so that each 32-bit lane holds
// one row of the four. Accumulator k holds, in 128-bit lane L, rows
// 16 L + 4 k + (0..3).
struct VnniRows64 {
    __mmask64 mask;
    __m512i acc[4];

    [[ZQ_VNNI_TARGET]] explicit VnniRows64(int rows) : mask(rows_mask64(rows))
    {
        for (__m512i& a : acc) a = _mm512_setzero_si512();
    }
    [[ZQ_VNNI_TARGET, gnu::always_inline]] void step(const int8_t* const (&c)[4], int32_t xq)
    {
        const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
        const __m512i c0 = _mm512_maskz_loadu_epi8(mask, c[0]), c1 = _mm512_maskz_loadu_epi8(mask, c[1]);
        const __m512i c2 = _mm512_maskz_loadu_epi8(mask, c[2]), c3 = _mm512_maskz_loadu_epi8(mask, c[3]);
        const __m512i lo01 = _mm512_unpacklo_epi8(c0, c1), hi01 = _mm512_unpackhi_epi8(c0, c1);
        const __m512i lo23 = _mm512_unpacklo_epi8(c2, c3), hi23 = _mm512_unpackhi_epi8(c2, c3);
        const __m512i xv = _mm512_set1_epi32(xq);
        acc[0] = _mm512_dpbusd_epi32(acc[0], _mm512_xor_si512(_mm512_unpacklo_epi16(lo01, lo23), flip), xv);
        acc[1] = _mm512_dpbusd_epi32(acc[1], _mm512_xor_si512(_mm512_unpackhi_epi16(lo01, lo23), flip), xv);
        acc[2] = _mm512_dpbusd_epi32(acc[2], _mm512_xor_si512(_mm512_unpacklo_epi16(hi01, hi23), flip), xv);
        acc[3] = _mm512_dpbusd_epi32(acc[3], _mm512_xor_si512(_mm512_unpackhi_epi16(hi01, hi23), flip), xv);
    }
    [[ZQ_VNNI_TARGET]] void store(int32_t* totals, int rows, uint32_t bias) const
    {
        alignas(64) uint32_t lanes[4][16];
        for (int k = 0; k < 4; ++k) _mm512_store_si512(lanes[k], acc[k]);
        for (int r = 0; r < rows; ++r) totals[r] = static_cast<int32_t>(lanes[(r % 16) / 4][r / 16 * 4 + r % 4] - bias);
    }
};

// Row totals of up to 8 rows (the kernels' 8-row tiles) on 128-bit vectors:
// accumulators of rows 0-3 and 4-7.
struct VnniRows8 {
    __mmask16 mask;
    __m128i lo, hi;

    [[ZQ_VNNI_TARGET]] explicit VnniRows8(int rows)
        : mask(rows_mask16(rows)), lo(_mm_setzero_si128()), hi(_mm_setzero_si128())
    {
    }
    [[ZQ_VNNI_TARGET, gnu::always_inline]] void step(const int8_t* const (&c)[4], int32_t xq)
    {
        const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
        const __m128i c01 = _mm_unpacklo_epi8(_mm_maskz_loadu_epi8(mask, c[0]), _mm_maskz_loadu_epi8(mask, c[1]));
        const __m128i c23 = _mm_unpacklo_epi8(_mm_maskz_loadu_epi8(mask, c[2]), _mm_maskz_loadu_epi8(mask, c[3]));
        const __m128i xv = _mm_set1_epi32(xq);
        lo = _mm_dpbusd_epi32(lo, _mm_xor_si128(_mm_unpacklo_epi16(c01, c23), flip), xv);
        hi = _mm_dpbusd_epi32(hi, _mm_xor_si128(_mm_unpackhi_epi16(c01, c23), flip), xv);
    }
    [[ZQ_VNNI_TARGET]] void store(int32_t* totals, int rows, uint32_t bias) const
    {
        alignas(16) uint32_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4), hi);
        for (int r = 0; r < rows; ++r) totals[r] = static_cast<int32_t>(lanes[r] - bias);
    }
};

// One tile of rows over all columns, four at a time; the last one to three
// columns are completed by repeats of the first with x 0. Nothing is fetched
// ahead: the strips of a tile's columns lie lda apart, each in a page of its
// own for wide lda, and prefetches of columns to come measured slower than
// the overlapping loads of the four columns of each step.
template <class Tile>
[[ZQ_VNNI_TARGET]] void vnni_rows(const int8_t* A, long long lda, const int8_t* x, int rows, int cols,
                                  int32_t* totals)
{
    Tile tile(rows);
    const int whole = cols / 4 * 4;
    for (int j = 0; j < whole; j += 4) {
        const int8_t* const c0 = A + j * lda;
        tile.step({c0, c0 + lda, c0 + 2 * lda, c0 + 3 * lda}, x_quad(x + j, 4));
    }
    if (whole < cols) {
        const int8_t* const c0 = A + whole * lda;
        const int left = cols - whole;
        tile.step({c0, left > 1 ? c0 + lda : c0, left > 2 ? c0 + 2 * lda : c0, c0}, x_quad(x + whole, left));
    }
    tile.store(totals, rows, flip_bias(x, cols));
}

void vnni_row_totals(const int8_t* A, long long lda, const int8_t* x, int rows, int cols, int32_t* totals)
{
    int r0 = 0;
    for (; rows - r0 > 8; r0 += 64)
        vnni_rows<VnniRows64>(A + r0, lda, x, std::min(64, rows - r0), cols, totals + r0);
    if (r0 < rows) vnni_rows<VnniRows8>(A + r0, lda, x, rows - r0, cols, totals + r0);
}

// One step of 64 rows over G columns (rows past the end masked off as zeros).
template <int G>
[[ZQ_VNNI_TARGET, gnu::always_inline]] inline void columns_step(__m512i (&acc)[G], const int8_t* const* c, int i,
                                                                 const int8_t* x, __mmask64 mask)
{
    const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
    const __m512i xv = _mm512_maskz_loadu_epi8(mask, x + i);
#pragma GCC unroll 16
    for (int q = 0; q < G; ++q)
        acc[q] = _mm512_dpbusd_epi32(acc[q], _mm512_xor_si512(_mm512_maskz_loadu_epi8(mask, c[q] + i), flip), xv);
}

// Column totals of up to G columns, all advancing together 64 rows at a
// time (one independent stream and accumulator per column); the columns past
// the last repeat it and their sums are dropped.
template <int G>
[[ZQ_VNNI_TARGET]] void vnni_columns(const int8_t* A, long long lda, const int8_t* x, int rows, int cols,
                                     uint32_t bias, int32_t* totals)
{
    const int8_t* c[G];
    for (int q = 0; q < G; ++q) c[q] = A + std::min(q, cols - 1) * lda;
    __m512i acc[G];
#pragma GCC unroll 16
    for (__m512i& a : acc) a = _mm512_setzero_si512();
    const int whole = rows / 64 * 64;
    for (int i = 0; i < whole; i += 64) columns_step<G>(acc, c, i, x, ~__mmask64(0));
    if (whole < rows) columns_step<G>(acc, c, whole, x, rows_mask64(rows - whole));
    for (int q = 0; q < std::min(G, cols); ++q) totals[q] = static_cast<int32_t>(lane_sum(acc[q]) - bias);
}

void vnni_column_totals(const int8_t* A, long long lda, const int8_t* x, int rows, int cols, int32_t* totals)
{
    const uint32_t bias = flip_bias(x, rows);
    for (int j0 = 0; j0 < cols; j0 += 16) {
        const int8_t* const c0 = A + j0 * lda;
        if (cols - j0 > 8) {
            vnni_columns<16>(c0, lda, x, rows, cols - j0, bias, totals + j0);
        } else {
            vnni_columns<8>(c0, lda, x, rows, cols - j0, bias, totals + j0);
        }
    }
}
#undef ZQ_VNNI_TARGET
#endif

}  // namespace

Int8Isa best_int8_isa()
{
#if defined(__x86_64__)
    static const Int8Isa isa = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                                       __builtin_cpu_supports("avx512vnni")
                                   ? Int8Isa::avx512vnni
                               : __builtin_cpu_supports("avx512bw") ? Int8Isa::avx512
                               : __builtin_cpu_supports("avx2")    ? Int8Isa::avx2
                                                                   : Int8Isa::portable;
    return isa;
#else
    return Int8Isa::portable;
#endif
}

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

void store_total(float& y, float alpha, float beta, int32_t total)
{
    const float t = alpha * static_cast<float>(total);
    y = beta == 0.0f ? t : beta * y + t;
}

void store_total(int32_t& y, int32_t alpha, int32_t beta, int32_t total)
{
    const int32_t t = wrap_mul(alpha, total);
    y = beta == 0 ? t : wrap_add(t, wrap_mul(beta, y));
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
