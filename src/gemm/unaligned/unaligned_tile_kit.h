// The host parts that the tiles of the unaligned GEMM kernels share: element
// widening, packing of one K tile of each operand, the register-tiled
// accumulation and the write-back of a float tile. Included by the tile sources
// only.
//
// One K tile of each operand is packed in its natural k order:
//   X[kk][x]: the operand along which the accumulators are vectors (x = the 64
//             rows of the tile, or its columns when both operands are
//             transposed);
//   Y: the other operand, whose values are broadcast: Y[y][kk] when it is
//      stored with k contiguous, Y[y / 4][kk][y % 4] when y is contiguous.
// Positions past the k count and lines past the matrix are packed as zeros;
// nothing outside the matrices is read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include <zq_types.h>

#include "gemm/unaligned/unaligned_tile.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zqblas::unaligned::kit {

inline constexpr int kTile = 64;      // rows and columns of D per block
inline constexpr int kMaxKTile = 256; // the deepest K tile (8-bit elements)

// ---------------------------------------------------------------- elements
// How the elements of A and B enter the accumulation. `exact` policies have at
// most 11 significant bits, so that every product is exact in float.
struct HalfIn {
    using Elem = __half;
    using Out = float;
    static constexpr bool exact = true;
    static float widen(__half v) { return zq::half_to_float(v); }
};
struct Bf16In {
    using Elem = __tova_bfloat16;
    using Out = float;
    static constexpr bool exact = true;
    static float widen(__tova_bfloat16 v) { return zq::bf16_to_float(v); }
};
struct F32In {
    using Elem = float;
    using Out = float;
    static constexpr bool exact = false;
    static float widen(float v) { return v; }
};
// tf32 steps: a finite operand's bit pattern plus 0x1000 with the low 13 bits
// then cleared (rounding half away from zero in magnitude); infinities and
// NaNs keep their value.
struct Tf32In {
    using Elem = float;
    using Out = float;
    static constexpr bool exact = true;
    static float widen(float v) {
        const uint32_t w = zq::float_bits(v);
        const bool finite = (w & 0x7FFFFFFFu) < 0x7F800000u;
        return zq::bits_float(zq::select_bits(finite, (w + 0x1000u) & 0xFFFFE000u, w));
    }
};
struct Fp8In {
    using Elem = __tova_fp8_e4m3;
    using Out = float;
    static constexpr bool exact = true;
    static float widen(__tova_fp8_e4m3 v) { return zq::fp8_to_float(v); }
};
struct I8In {
    using Elem = signed char;
    using Out = int32_t;
    static int32_t widen(signed char v) { return v; }
};

bool has_simd();  // AVX2, FMA and F16C

// The instruction paths of the accumulation loops: the same operations in the
// same order on each, only the register width differs.
enum class Isa { base, avx2, avx512 };
Isa widest_isa();  // the widest path this processor runs

#if defined(__x86_64__)
// Eight elements widened exactly as the policy's widen() does.
[[gnu::target("avx2,f16c")]] inline void widen8(HalfIn, float* out, const __half* in) {
    // The hardware conversion, with every NaN made 0x7FFFFFFF.
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m256i magnitude = _mm256_and_si256(_mm256_cvtepu16_epi32(h), _mm256_set1_epi32(0x7FFF));
    const __m256 nan = _mm256_castsi256_ps(_mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(0x7C00)));
    _mm256_storeu_ps(out, _mm256_blendv_ps(_mm256_cvtph_ps(h), _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)),
                                           nan));
}
[[gnu::target("avx2,f16c")]] inline void widen8(Bf16In, float* out, const __tova_bfloat16* in) {
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm256_storeu_ps(out, _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(h), 16)));
}
[[gnu::target("avx2,f16c")]] inline void widen8(F32In, float* out, const float* in) {
    _mm256_storeu_ps(out, _mm256_loadu_ps(in));
}
[[gnu::target("avx2,f16c")]] inline void widen8(Tf32In, float* out, const float* in) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i magnitude = _mm256_and_si256(w, _mm256_set1_epi32(0x7FFFFFFF));
    const __m256i special = _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(0x7F7FFFFF));
    const __m256i rounded =
        _mm256_and_si256(_mm256_add_epi32(w, _mm256_set1_epi32(0x1000)), _mm256_set1_epi32(int(0xFFFFE000u)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(rounded, w, special));
}
[[gnu::target("avx2,f16c")]] inline void widen8(I8In, int32_t* out, const signed char* in) {
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepi8_epi32(b));
}
template <int Count, class P>
[[gnu::target("avx2,f16c")]] void widen_whole_simd(typename P::Out* out, const typename P::Elem* in) {
    for (int i = 0; i < Count; i += 8) widen8(P{}, out + i, in + i);
}
#endif

// `valid` elements widened, zeros up to Count; fixed trip counts where the
// run is whole, so that the loops vectorise.
template <int Count, class P>
void widen_run(typename P::Out* out, const typename P::Elem* in, int valid) {
    using Out = typename P::Out;
    if (valid == Count) {
#if defined(__x86_64__)
        if constexpr (std::is_same_v<P, HalfIn> || std::is_same_v<P, Bf16In> || std::is_same_v<P, F32In> ||
                      std::is_same_v<P, Tf32In> || std::is_same_v<P, I8In>) {
            if (has_simd()) return widen_whole_simd<Count, P>(out, in);
        }
#endif
        for (int i = 0; i < Count; ++i) out[i] = P::widen(in[i]);
        return;
    }
    for (int i = 0; i < valid; ++i) out[i] = P::widen(in[i]);
    std::fill(out + std::max(valid, 0), out + Count, Out(0));
}

// ---------------------------------------------------------------- packing
// A source operand: element (x, kk) of the tile at base[x * x_step + kk * k_step].
template <class E>
struct Source {
    const E* base;
    long long x_step, k_step;
    int extent;  // x values inside the matrix (1 .. 64)
    int depth;   // k values inside the matrix
};

// Runs of x lie a leading dimension apart per k, one page each on large
// matrices, out of reach of the hardware prefetchers: while one K tile is
// packed, the same run of the next tile is fetched ahead.
template <class E, int KT>
[[gnu::always_inline]] inline void fetch_next_run(const Source<E>& s, int k0, int kk) {
    const long long k = static_cast<long long>(k0) + KT + kk;
    if (k >= s.depth) return;
    const char* run = reinterpret_cast<const char*>(s.base + k * s.k_step);
    for (size_t b = 0; b < s.extent * sizeof(E); b += 64) __builtin_prefetch(run + b, 0, 2);
}

// Element (4g + j, kk) of Y at Y[g * 4 * ktile + kk * kk_step + j * j_step].
struct YLayout {
    int kk_step, j_step;
};

// The sources of one tile: element (x, kk) of op(A) and op(B), x counted from
// m0 or n0; with both operands transposed the vectors run along the columns
// (B is then contiguous along them) and X is B.
template <class E>
struct TileSources {
    Source<E> x, y;
    bool swapped;
    int rows, cols;  // rows and columns of the tile inside the matrix
};

template <class E>
TileSources<E> tile_sources(const InstanceTraits& t, const TileJob& job) {
    const bool a_t = t.opA != ZQBLAS_OP_N, b_t = t.opB != ZQBLAS_OP_N;
    const int rows = static_cast<int>(std::min<long long>(kTile, job.m - job.m0));
    const int cols = static_cast<int>(std::min<long long>(kTile, job.n - job.n0));
    const E* A = reinterpret_cast<const E*>(job.A);
    const E* B = reinterpret_cast<const E*>(job.B);
    const Source<E> a = a_t ? Source<E>{A + job.m0 * job.lda, job.lda, 1, rows, job.k}
                            : Source<E>{A + job.m0, 1, job.lda, rows, job.k};
    const Source<E> b = b_t ? Source<E>{B + job.n0, 1, job.ldb, cols, job.k}
                            : Source<E>{B + job.n0 * job.ldb, job.ldb, 1, cols, job.k};
    const bool swapped = a_t && b_t;
    return {swapped ? b : a, swapped ? a : b, swapped, rows, cols};
}

template <class P, int KT>
void pack_x(typename P::Out* X, const Source<typename P::Elem>& s, int k0, int kr) {
    using Out = typename P::Out;
    if (s.x_step == 1) {
        for (int kk = 0; kk < KT; ++kk) {
            Out* row = X + kk * kTile;
            fetch_next_run<typename P::Elem, KT>(s, k0, kk);
            if (kk < kr)
                widen_run<kTile, P>(row, s.base + static_cast<long long>(k0 + kk) * s.k_step, s.extent);
            else
                std::fill(row, row + kTile, Out(0));
        }
        return;
    }
    // k contiguous: eight lines at a time, each widened once, then transposed.
    constexpr int kLines = 8;
    Out lines[kLines][KT];
    for (int x0 = 0; x0 < kTile; x0 += kLines) {
        for (int l = 0; l < kLines; ++l) {
            if (x0 + l < s.extent)
                widen_run<KT, P>(lines[l], s.base + (x0 + l) * s.x_step + k0, kr);
            else
                std::fill(lines[l], lines[l] + KT, Out(0));
        }
        for (int kk = 0; kk < KT; ++kk)
            for (int l = 0; l < kLines; ++l) X[kk * kTile + x0 + l] = lines[l][kk];
    }
}

template <class P, int KT>
YLayout pack_y(typename P::Out* Y, const Source<typename P::Elem>& s, int k0, int kr) {
    using Out = typename P::Out;
    if (s.x_step == 1) {
        Out row[kTile];
        for (int kk = 0; kk < KT; ++kk) {
            fetch_next_run<typename P::Elem, KT>(s, k0, kk);
            if (kk < kr)
                widen_run<kTile, P>(row, s.base + static_cast<long long>(k0 + kk) * s.k_step, s.extent);
            else
                std::fill(row, row + kTile, Out(0));
            for (int g = 0; g < kTile / 4; ++g) std::memcpy(Y + (g * KT + kk) * 4, row + 4 * g, 4 * sizeof(Out));
        }
        return {4, 1};
    }
    for (int y = 0; y < kTile; ++y) {
        if (y < s.extent)
            widen_run<KT, P>(Y + y * KT, s.base + y * s.x_step + k0, kr);
        else
            std::fill(Y + y * KT, Y + (y + 1) * KT, Out(0));
    }
    return {1, KT};
}

// ---------------------------------------------------------------- accumulation
// acc[w][y][x] += X[kk][x] * Y(y, kk) for kk = order[p], p running over wave w's
// positions order[w * ktile / 4] onwards in turn, one rounding per product.
// `exact`: every product is exact in float (then a double sum rounded to float
// is the fused multiply-add's result where the processor has none).
void accumulate(const float* X, const float* Y, YLayout yl, float* acc, int ktile, const int16_t* order, bool exact,
                Isa isa = widest_isa());

// acc[y][x] += X[kk][x] * Y(y, kk) over a K tile of kMaxKTile (8-bit
// elements), wrapping modulo 2^32.
void accumulate_wrapping(const int32_t* X, const int32_t* Y, YLayout yl, uint32_t* acc, Isa isa = widest_isa());

// ---------------------------------------------------------------- write-back
template <class T>
float to_float(T v) {
    if constexpr (std::is_same_v<T, __half>) return zq::half_to_float(v);
    else if constexpr (std::is_same_v<T, __tova_bfloat16>) return zq::bf16_to_float(v);
    else return v;
}

template <class T>
T from_float(float v) {
    if constexpr (std::is_same_v<T, __half>) return zq::float_to_half(v);
    else if constexpr (std::is_same_v<T, __tova_bfloat16>) return zq::float_to_bf16(v);
    else return v;
}

// D = alpha * S (+ beta * C) for rows below `rows` and columns below `cols`; S
// is stored [column][row], or [row][column] when `swapped`. Each element of C is
// read just before the same element of D is written, so C may be D.
template <class TC>
void write_tile(const float* S, bool swapped, const TileJob& job, const RecordView& r, int rows, int cols) {
    const TC* C = reinterpret_cast<const TC*>(job.C);
    TC* D = reinterpret_cast<TC*>(job.D);
    for (int j = 0; j < cols; ++j) {
        const long long col = job.n0 + j;
        for (int i = 0; i < rows; ++i) {
            const float s = swapped ? S[i * kTile + j] : S[j * kTile + i];
            float value = r.alpha * s;
            if (!r.beta_zero) {
                const float scaled_c = r.beta * to_float(C[job.m0 + i + col * job.ldc]);
                value = value + scaled_c;
            }
            D[job.m0 + i + col * job.ldd] = from_float<TC>(value);
        }
    }
}

// Writes the float sums S to D in the output type of the instance.
void write_float_tile(const float* S, bool swapped, tovaDataType_t c, const TileJob& job, const RecordView& r,
                      int rows, int cols);

// D rows are written in whole groups of v = min(Vm, 4): the rows of the tile
// that belong to whole groups.
inline int rows_written(const InstanceTraits& t, const TileJob& job) {
    const int v = std::min(t.vm, 4);
    return static_cast<int>(std::min<long long>(kTile, job.m - job.m0) / v * v);
}

// ---------------------------------------------------------------- memory
// A block's working memory, one per host thread (blocks of a grid run on many).
struct FloatScratch {
    float acc[4][kTile * kTile];
    float part[4][kTile * kTile];
    float sum[kTile * kTile];
    float X[kMaxKTile * kTile];
    float Y[kMaxKTile * kTile];
};
FloatScratch& float_scratch();

struct IntScratch {
    uint32_t acc[kTile * kTile];
    int32_t X[kMaxKTile * kTile];
    int32_t Y[kMaxKTile * kTile];
};
IntScratch& int_scratch();

}  // namespace zqblas::unaligned::kit
