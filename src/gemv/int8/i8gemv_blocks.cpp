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

// Column dot products on vectors of W int8 elements: widened to 16 bits,
// multiplied there (an int8 product is within 16384), widened again and
// added into 32-bit lanes; four columns share each widened piece of x. The
// rows past the whole vectors are added one by one.
template <int W>
struct Int8Lanes {
    typedef int8_t B __attribute__((vector_size(W)));
    typedef int16_t H __attribute__((vector_size(2 * W)));
    typedef uint32_t U __attribute__((vector_size(4 * W)));
};

template <int W>
[[gnu::always_inline]] inline void column_dots(const int8_t* A, long long lda, const int8_t* x, int rows, int cols,
                                               int32_t* totals)
{
    using B = typename Int8Lanes<W>::B;
    using H = typename Int8Lanes<W>::H;
    using U = typename Int8Lanes<W>::U;
    auto widen = [](const int8_t* p) [[gnu::always_inline]] {
        B b;
        std::memcpy(&b, p, sizeof b);
        return __builtin_convertvector(b, H);
    };
    const int whole = rows / W * W;
    for (int j0 = 0; j0 < cols; j0 += 4) {
        const int group = std::min(4, cols - j0);
        U acc[4] = {};
        for (int i = 0; i < whole; i += W) {
            const H xv = widen(x + i);
            for (int q = 0; q < group; ++q) acc[q] += __builtin_convertvector(widen(A + (j0 + q) * lda + i) * xv, U);
        }
        for (int q = 0; q < group; ++q) {
            uint32_t s = 0;
            for (int l = 0; l < W; ++l) s += acc[q][l];
            const int8_t* const column = A + (j0 + q) * lda;
            for (int i = whole; i < rows; ++i) s += static_cast<uint32_t>(column[i] * x[i]);
            totals[j0 + q] = static_cast<int32_t>(s);
        }
    }
}

[[gnu::target("avx2")]] void avx2_column_totals(const int8_t* A, long long lda, const int8_t* x, int rows, int cols,
                                                 int32_t* totals)
{
    column_dots<16>(A, lda, x, rows, cols, totals);
}

[[gnu::target("avx512f,avx512bw")]] void avx512_column_totals(const int8_t* A, long long lda, const int8_t* x,
                                                              int rows, int cols, int32_t* totals)
{
    column_dots<32>(A, lda, x, rows, cols, totals);
}
#endif

}  // namespace

Int8Isa best_int8_isa()
{
#if defined(__x86_64__)
    static const Int8Isa isa = __builtin_cpu_supports("avx512bw") ? Int8Isa::avx512
                               : __builtin_cpu_supports("avx2")    ? Int8Isa::avx2
                                                                   : Int8Isa::portable;
    return isa;
#else
    return Int8Isa::portable;
#endif
}

// The row totals have no 512-bit form: a 64-row tile fits the AVX2 registers.
void row_totals(const int8_t* A, long long lda, const int8_t* x, int rows, int cols, int32_t* totals, Int8Isa isa)
{
#if defined(__x86_64__)
    if (isa != Int8Isa::portable) return avx2_row_totals(A, lda, x, rows, cols, totals);
#endif
    portable_row_totals(A, lda, x, rows, cols, totals);
}

void column_totals(const int8_t* A, long long lda, const int8_t* x, int rows, int cols, int32_t* totals, Int8Isa isa)
{
#if defined(__x86_64__)
    if (isa == Int8Isa::avx512) return avx512_column_totals(A, lda, x, rows, cols, totals);
    if (isa == Int8Isa::avx2) return avx2_column_totals(A, lda, x, rows, cols, totals);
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
