/*
 * Sums the products of two packed K tiles into 64 x 64 accumulators, in float or in wrapping
 * 32-bit integers, and hands finished float sums to the write-back for the output type. The
 * processor is probed once, and the resulting path selects between plain loops and AVX2 or AVX-512
 * register tiles. Float sums go into four separate partials, one per wave, and follow the caller's
 * order table on each path because rounding depends on order; integer sums need no table.
 * Accumulators are added to, not reset, so callers clear them before the first K tile and call
 * once per tile. The working buffers belong to the calling thread and are reused from tile to
 * tile.
 */
#include "gemm/unaligned/unaligned_tile_kit.h"

#include <cmath>

#include <zq_cpu_features.h>

namespace zqblas::unaligned::kit {

bool has_simd() {
#if defined(__x86_64__)
    // All three features are required together, because the paths guarded by this answer mix them:
    // the packing code widens halves with F16C, and the AVX2 loop needs FMA.
    static const bool simd = zq::cpuFeatures().avx2 && zq::cpuFeatures().fma && zq::cpuFeatures().f16c;
    return simd;
#else
    return false;
#endif
}

namespace {

// Works one column y at a time, with X[kk] as the vector and a single Y value as the factor. The
// line's start in Y covers both layouts: for y = 5 and ktile = 128 it is 512 + 1 * j_step, which
// gives 640 = 5 * 128 when k is contiguous (j_step 128) and 513 when y is (j_step 1, then 4 per
// k).
void accumulate_base(const float* X, const float* Y, YLayout yl, float* acc, int ktile, const int16_t* order,
                     bool exact) {
    const int seg = ktile / 4;
    for (int w = 0; w < 4; ++w) {
        float* part = acc + w * kTile * kTile;
        for (int y = 0; y < kTile; ++y) {
            float* col = part + y * kTile;
            const float* yy = Y + (y >> 2) * 4 * ktile + (y & 3) * yl.j_step;
            // Each wave reads its own quarter of the table: with ktile = 128, wave 1 takes entries
            // 32 to 63. Walking them in turn keeps the rounding sequence of the vector paths.
            for (int p = w * seg; p < (w + 1) * seg; ++p) {
                const float b = yy[order[p] * yl.kk_step];
                const float* a = X + order[p] * kTile;
                if (exact) {
                    for (int x = 0; x < kTile; ++x) col[x] = float(double(col[x]) + double(a[x]) * double(b));
                } else {
                    // Full 24-bit operands can give products too wide for float, and a double sum
                    // rounded again to float could differ from a single rounding, so a true fused
                    // operation is needed here.
                    for (int x = 0; x < kTile; ++x) col[x] = std::fma(a[x], b, col[x]);
                }
            }
        }
    }
}

#if defined(__x86_64__)
// Fused multiply-adds on vectors of W lanes: register tiles of MV vectors of
// rows by 4 columns (16 rows on eight lanes, all 64 on sixteen), whose
// accumulators stay in registers over the wave's positions of the K tile.
// Vectors pass through references: a 32- or 64-byte vector passed or returned
// by value would change the calling convention of the shared template.
struct Ymm {
    using V = __m256;
    // Four columns of two vectors make 8 accumulators; with 2 vectors of X and 1 broadcast value,
    // 11 of the 16 AVX2 registers are in use.
    static constexpr int W = 8, MV = 2;
    [[gnu::target("avx2,fma")]] static inline void load(V& v, const float* p) { v = _mm256_loadu_ps(p); }
    [[gnu::target("avx2,fma")]] static inline void store(float* p, const V& v) { _mm256_storeu_ps(p, v); }
    [[gnu::target("avx2,fma")]] static inline void splat(V& v, const float* p) { v = _mm256_broadcast_ss(p); }
    [[gnu::target("avx2,fma")]] static inline void fma(V& c, const V& a, const V& b) { c = _mm256_fmadd_ps(a, b, c); }
};
struct Zmm {
    using V = __m512;
    // Here 16 accumulators, 4 vectors of X and 1 broadcast value take 21 of the 32 AVX-512
    // registers.
    static constexpr int W = 16, MV = 4;
    [[gnu::target("avx512f")]] static inline void load(V& v, const float* p) { v = _mm512_loadu_ps(p); }
    [[gnu::target("avx512f")]] static inline void store(float* p, const V& v) { _mm512_storeu_ps(p, v); }
    [[gnu::target("avx512f")]] static inline void splat(V& v, const float* p) { v = _mm512_set1_ps(*p); }
    [[gnu::target("avx512f")]] static inline void fma(V& c, const V& a, const V& b) { c = _mm512_fmadd_ps(a, b, c); }
};

// The callers flatten this into their own instruction set.
template <class S>
inline void accumulate_simd(const float* X, const float* Y, YLayout yl, float* acc, int ktile,
                                                   const int16_t* order) {
    using V = typename S::V;
    constexpr int W = S::W, MV = S::MV;
    const int seg = ktile / 4;
    const long long js = yl.j_step, ks = yl.kk_step;
    for (int w = 0; w < 4; ++w) {
        float* part = acc + w * kTile * kTile;
        const int16_t* ord = order + w * seg;
        for (int g = 0; g < kTile / 4; ++g) {
            const float* yg = Y + g * 4 * ktile;
            float* c0 = part + 4 * g * kTile;
            for (int x = 0; x < kTile; x += MV * W) {
                // Loaded from acc rather than zeroed, so that the chain of each element continues
                // from the previous K tile.
                V c[4][MV];
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j)
#pragma GCC unroll 4
                    for (int v = 0; v < MV; ++v) S::load(c[j][v], c0 + j * kTile + x + v * W);
                for (int p = 0; p < seg; ++p) {
                    const long long kk = ord[p];
                    const float* xv = X + kk * kTile + x;
                    V a[MV];
#pragma GCC unroll 4
                    for (int v = 0; v < MV; ++v) S::load(a[v], xv + v * W);
                    // Columns 4g to 4g + 3 share one group of Y, so the four factors for this k
                    // lie j_step apart, in either layout.
                    const float* b = yg + kk * ks;
#pragma GCC unroll 4
                    for (int j = 0; j < 4; ++j) {
                        V bj;
                        S::splat(bj, b + j * js);
#pragma GCC unroll 4
                        for (int v = 0; v < MV; ++v) S::fma(c[j][v], a[v], bj);
                    }
                }
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j)
#pragma GCC unroll 4
                    for (int v = 0; v < MV; ++v) S::store(c0 + j * kTile + x + v * W, c[j][v]);
            }
        }
    }
}

// Flattening pulls the shared loop and the helpers of S into a function compiled for their
// instruction set, so vectors stay in registers instead of crossing a call for each operation.
[[gnu::target("avx2,fma"), gnu::flatten]] void accumulate_avx2(const float* X, const float* Y, YLayout yl, float* acc, int ktile,
                                                const int16_t* order) {
    accumulate_simd<Ymm>(X, Y, yl, acc, ktile, order);
}

[[gnu::target("avx512f"), gnu::flatten]] void accumulate_avx512(const float* X, const float* Y, YLayout yl, float* acc, int ktile,
                                                 const int16_t* order) {
    accumulate_simd<Zmm>(X, Y, yl, acc, ktile, order);
}
#endif

// Unsigned arithmetic: the sums wrap modulo 2^32, whatever their order.
template <int KT>
void wrapping_tile(const int32_t* X, const int32_t* Y, YLayout yl, uint32_t* acc) {
    for (int y = 0; y < kTile; ++y) {
        uint32_t* col = acc + y * kTile;
        const int32_t* yy = Y + (y >> 2) * 4 * KT + (y & 3) * yl.j_step;
        for (int kk = 0; kk < KT; ++kk) {
            // Going through unsigned keeps overflow defined and still gives the signed result: -1
            // * 3 becomes 0xFFFFFFFF * 3 = 0xFFFFFFFD modulo 2^32, which is -3 as int32.
            const uint32_t b = static_cast<uint32_t>(yy[kk * yl.kk_step]);
            const int32_t* a = X + kk * kTile;
            for (int x = 0; x < kTile; ++x) col[x] += static_cast<uint32_t>(a[x]) * b;
        }
    }
}

#if defined(__x86_64__)
// The same sums with register tiles of MV vectors of rows by 4 columns, held in
// registers over the whole K tile.
template <int Bytes>
[[gnu::always_inline]] inline void wrapping_tile_simd(const int32_t* X, const int32_t* Y, YLayout yl, uint32_t* acc) {
    typedef uint32_t V __attribute__((vector_size(Bytes)));
    // With 32 bytes this gives W = 8, MV = 4 and NR = 2, a tile of 32 rows by 2 columns; with 64
    // bytes W = 16, MV = 4 and NR = 4, all 64 rows by 4 columns.
    constexpr int W = Bytes / 4, MV = kTile / W < 4 ? kTile / W : 4, NR = Bytes == 64 ? 4 : 2;
    constexpr int KT = kMaxKTile;
    const long long js = yl.j_step, ks = yl.kk_step;
    for (int y = 0; y < kTile; y += NR) {
        const int32_t* yy[NR];
        // Each column gets its own pointer because a tile of two columns may start in the middle
        // of a group of four, as at y = 2.
        for (int j = 0; j < NR; ++j) yy[j] = Y + ((y + j) >> 2) * 4 * KT + ((y + j) & 3) * js;
        for (int x = 0; x < kTile; x += MV * W) {
            V c[NR][MV];
#pragma GCC unroll 4
            // Copying with memcpy makes no demand on the alignment of acc or X, which a plain
            // dereference of V would.
            for (int j = 0; j < NR; ++j)
#pragma GCC unroll 4
                for (int v = 0; v < MV; ++v) std::memcpy(&c[j][v], acc + (y + j) * kTile + x + v * W, sizeof(V));
            for (int kk = 0; kk < KT; ++kk) {
                V a[MV];
#pragma GCC unroll 4
                for (int v = 0; v < MV; ++v) std::memcpy(&a[v], X + kk * kTile + x + v * W, sizeof(V));
#pragma GCC unroll 4
                for (int j = 0; j < NR; ++j) {
                    const uint32_t b = static_cast<uint32_t>(yy[j][kk * ks]);
#pragma GCC unroll 4
                    for (int v = 0; v < MV; ++v) c[j][v] += a[v] * b;
                }
            }
#pragma GCC unroll 4
            for (int j = 0; j < NR; ++j)
#pragma GCC unroll 4
                for (int v = 0; v < MV; ++v) std::memcpy(acc + (y + j) * kTile + x + v * W, &c[j][v], sizeof(V));
        }
    }
}

[[gnu::target("avx2")]] void wrapping_tile_avx2(const int32_t* X, const int32_t* Y, YLayout yl, uint32_t* acc) {
    wrapping_tile_simd<32>(X, Y, yl, acc);
}

[[gnu::target("avx512f")]] void wrapping_tile_avx512(const int32_t* X, const int32_t* Y, YLayout yl, uint32_t* acc) {
    wrapping_tile_simd<64>(X, Y, yl, acc);
}
#endif

}  // namespace

Isa widest_isa() {
#if defined(__x86_64__)
    // AVX-512 is chosen only when the AVX2 set is present too; without that set the answer is
    // base, whatever else the processor reports.
    static const Isa isa = !has_simd()                          ? Isa::base
                           : zq::cpuFeatures().avx512f         ? Isa::avx512
                                                               : Isa::avx2;
    return isa;
#else
    return Isa::base;
#endif
}

void accumulate(const float* X, const float* Y, YLayout yl, float* acc, int ktile, const int16_t* order, bool exact,
                Isa isa) {
#if defined(__x86_64__)
    // The vector paths ignore `exact`, since their hardware fused multiply-add rounds once for any
    // operands. A caller that passes `isa` itself must name a path the processor can run.
    if (isa == Isa::avx512) return accumulate_avx512(X, Y, yl, acc, ktile, order);
    if (isa == Isa::avx2) return accumulate_avx2(X, Y, yl, acc, ktile, order);
#endif
    accumulate_base(X, Y, yl, acc, ktile, order, exact);
}

void accumulate_wrapping(const int32_t* X, const int32_t* Y, YLayout yl, uint32_t* acc, Isa isa) {
#if defined(__x86_64__)
    if (isa == Isa::avx512) return wrapping_tile_avx512(X, Y, yl, acc);
    if (isa == Isa::avx2) return wrapping_tile_avx2(X, Y, yl, acc);
#endif
    wrapping_tile<kMaxKTile>(X, Y, yl, acc);
}

// Turns the run-time output type into the matching write_tile instance. Any other type, int32
// included, leaves D untouched; int_tile writes its int32 output itself.
void write_float_tile(const float* S, bool swapped, tovaDataType_t c, const TileJob& job, const RecordView& r,
                      int rows, int cols) {
    switch (c) {
        case R_16F: return write_tile<__half>(S, swapped, job, r, rows, cols);
        case R_16BF: return write_tile<__tova_bfloat16>(S, swapped, job, r, rows, cols);
        case R_32F: return write_tile<float>(S, swapped, job, r, rows, cols);
        default: return;
    }
}

// Allocated on a thread's first call and kept until the thread ends, which keeps about 272 KiB off
// the stack. Later calls return the same buffers with their old contents, so a tile must clear its
// accumulators and must not share the thread with another tile in progress.
FloatScratch& float_scratch() {
    thread_local std::unique_ptr<FloatScratch> s;
    if (!s) s = std::make_unique<FloatScratch>();
    return *s;
}

// Same lifetime and reuse as the float buffers, but a separate allocation, made only on threads
// that run an int8 tile.
IntScratch& int_scratch() {
    thread_local std::unique_ptr<IntScratch> s;
    if (!s) s = std::make_unique<IntScratch>();
    return *s;
}

}  // namespace zqblas::unaligned::kit
