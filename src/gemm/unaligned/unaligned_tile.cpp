// The float-accumulating tile on the host.
//
// On the device every one of the block's four waves sums its own share of each
// K tile into a partial 64 x 64 tile, one matrix step after another, and the
// four partials are added at the end as (P0 + P2) + (P1 + P3). Every partial
// element is a chain of fused multiply-adds over the wave's k positions in a
// fixed order: tiles ascending, the steps of a tile in turn, inside a step the
// lanes' positions by quarter. Here each K tile is packed once, in its natural
// k order, and a register-tiled loop walks every wave's positions in that
// order through a table, so each element gets the same chain; positions past
// the k count are packed as zeros, as the device's masked copies leave them.
// Rows and columns past the matrix are never read; their sums are not stored.
#include "gemm/unaligned/unaligned_tile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include <zq_types.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zqblas::unaligned {

namespace {

constexpr int kTile = 64;      // rows and columns of D per block
constexpr int kMaxKTile = 128; // K tile of the float-accumulating families

// ---------------------------------------------------------------- step orders
// order[p] = a position inside the K tile (0 .. ktile-1): wave w's positions
// are order[w * ktile / 4] onwards, in the order its accumulators receive them.
using Order = std::array<int16_t, kMaxKTile>;

// 16-bit steps (16 x 16 x 16, four k per lane quarter q, k-step h = 0, 1):
// NN, TN, TT: k = 32w + 8q + 4h + j; NT: k = 64h + 8w + q + {0, 4, 32, 36}[j].
constexpr Order order_b16(bool nt) {
    Order o{};
    constexpr int nt_step[4] = {0, 4, 32, 36};
    for (int w = 0; w < 4; ++w)
        for (int h = 0; h < 2; ++h)
            for (int q = 0; q < 4; ++q)
                for (int j = 0; j < 4; ++j)
                    o[w * 32 + h * 16 + q * 4 + j] =
                        int16_t(nt ? 64 * h + 8 * w + q + nt_step[j] : 32 * w + 8 * q + 4 * h + j);
    return o;
}

constexpr Order kOrderB16 = order_b16(false);
constexpr Order kOrderB16Nt = order_b16(true);

const int16_t* step_order(const InstanceTraits& t) {
    const bool nt = t.opA == ZQBLAS_OP_N && t.opB != ZQBLAS_OP_N;
    return (nt ? kOrderB16Nt : kOrderB16).data();
}

// ---------------------------------------------------------------- elements
float widen(__half v) { return zq::half_to_float(v); }
float widen(__tova_bfloat16 v) { return zq::bf16_to_float(v); }

// ---------------------------------------------------------------- packing
// One K tile of each operand is packed in its natural k order; the
// accumulation walks the positions in the steps' order through `order`.
//   X[kk][x]: the operand along which the accumulators are vectors (x = the 64
//             rows of the tile, or its columns when both operands are
//             transposed);
//   Y: the other operand, whose values are broadcast: Y[y][kk] when it is
//      stored with k contiguous, Y[y / 4][kk][y % 4] when y is contiguous.
// A source operand: element (x, kk) of the tile at base[x * x_step + kk * k_step].
template <class E>
struct Source {
    const E* base;
    long long x_step, k_step;
    int extent;  // x values inside the matrix (1 .. 64)
};

struct YLayout {
    int kk_step, j_step;  // element (4g + j, kk) at Y[g * 4 * ktile + kk * kk_step + j * j_step]
};

#if defined(__x86_64__)
bool has_simd() {
    static const bool simd = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                             __builtin_cpu_supports("f16c");
    return simd;
}

// Eight elements widened exactly as widen() does: the hardware conversion of
// half, with every NaN made 0x7FFFFFFF; bf16 as the upper half of a float.
[[gnu::target("avx2,f16c")]] inline void widen8(float* out, const __half* in) {
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m256i magnitude = _mm256_and_si256(_mm256_cvtepu16_epi32(h), _mm256_set1_epi32(0x7FFF));
    const __m256 nan = _mm256_castsi256_ps(_mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(0x7C00)));
    _mm256_storeu_ps(out, _mm256_blendv_ps(_mm256_cvtph_ps(h), _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)),
                                           nan));
}
[[gnu::target("avx2,f16c")]] inline void widen8(float* out, const __tova_bfloat16* in) {
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm256_storeu_ps(out, _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(h), 16)));
}
template <int Count, class E>
[[gnu::target("avx2,f16c")]] void widen_whole_simd(float* out, const E* in) {
    for (int i = 0; i < Count; i += 8) widen8(out + i, in + i);
}
#endif

// `valid` elements widened, zeros up to Count.
template <int Count, class E>
void widen_run(float* out, const E* in, int valid) {
    if (valid == Count) {
#if defined(__x86_64__)
        if (has_simd()) return widen_whole_simd<Count>(out, in);
#endif
        for (int i = 0; i < Count; ++i) out[i] = widen(in[i]);
        return;
    }
    for (int i = 0; i < valid; ++i) out[i] = widen(in[i]);
    std::fill(out + std::max(valid, 0), out + Count, 0.0f);
}

template <class E, int KT>
void pack_x(float* X, const Source<E>& s, int k0, int kr) {
    if (s.x_step == 1) {
        for (int kk = 0; kk < KT; ++kk) {
            float* row = X + kk * kTile;
            if (kk < kr)
                widen_run<kTile>(row, s.base + static_cast<long long>(k0 + kk) * s.k_step, s.extent);
            else
                std::fill(row, row + kTile, 0.0f);
        }
        return;
    }
    // k contiguous: eight lines at a time, each widened once, then transposed.
    constexpr int kLines = 8;
    float lines[kLines][KT];
    for (int x0 = 0; x0 < kTile; x0 += kLines) {
        for (int l = 0; l < kLines; ++l) {
            if (x0 + l < s.extent)
                widen_run<KT>(lines[l], s.base + (x0 + l) * s.x_step + k0, kr);
            else
                std::fill(lines[l], lines[l] + KT, 0.0f);
        }
        for (int kk = 0; kk < KT; ++kk)
            for (int l = 0; l < kLines; ++l) X[kk * kTile + x0 + l] = lines[l][kk];
    }
}

template <class E, int KT>
YLayout pack_y(float* Y, const Source<E>& s, int k0, int kr) {
    if (s.x_step == 1) {
        float row[kTile];
        for (int kk = 0; kk < KT; ++kk) {
            if (kk < kr)
                widen_run<kTile>(row, s.base + static_cast<long long>(k0 + kk) * s.k_step, s.extent);
            else
                std::fill(row, row + kTile, 0.0f);
            for (int g = 0; g < kTile / 4; ++g) std::memcpy(Y + (g * KT + kk) * 4, row + 4 * g, 4 * sizeof(float));
        }
        return {4, 1};
    }
    for (int y = 0; y < kTile; ++y) {
        if (y < s.extent)
            widen_run<KT>(Y + y * KT, s.base + y * s.x_step + k0, kr);
        else
            std::fill(Y + y * KT, Y + (y + 1) * KT, 0.0f);
    }
    return {1, KT};
}

// ---------------------------------------------------------------- accumulation
// acc[w][y][x] += X[kk][x] * Y(y, kk) for kk = order[p], p running over the
// packed positions of wave w in turn, one rounding per product. The operands
// have at most 11 significant bits, so each product is exact in double and the
// double sum rounded to float is the fused multiply-add's result.
void accumulate_base(const float* X, const float* Y, YLayout yl, float* acc, int ktile, const int16_t* order) {
    const int seg = ktile / 4;
    for (int w = 0; w < 4; ++w) {
        float* part = acc + w * kTile * kTile;
        for (int y = 0; y < kTile; ++y) {
            float* col = part + y * kTile;
            const float* yy = Y + (y >> 2) * 4 * ktile + (y & 3) * yl.j_step;
            for (int p = w * seg; p < (w + 1) * seg; ++p) {
                const double b = yy[order[p] * yl.kk_step];
                const float* a = X + order[p] * kTile;
                for (int x = 0; x < kTile; ++x) col[x] = float(double(col[x]) + double(a[x]) * b);
            }
        }
    }
}

#if defined(__x86_64__)
// The same sums with fused multiply-adds on eight lanes: register tiles of 16
// rows by 4 columns, whose accumulators stay in registers over the wave's
// positions of the K tile.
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

void accumulate(const float* X, const float* Y, YLayout yl, float* acc, int ktile, const int16_t* order) {
#if defined(__x86_64__)
    if (has_simd()) return accumulate_fma(X, Y, yl, acc, ktile, order);
#endif
    accumulate_base(X, Y, yl, acc, ktile, order);
}

// ---------------------------------------------------------------- write-back
template <class T>
float to_float(T v) {
    if constexpr (std::is_same_v<T, float>) return v;
    else return widen(v);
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

struct Scratch {
    float acc[4][kTile * kTile];
    float sum[kTile * kTile];
    float X[kMaxKTile * kTile];
    float Y[kMaxKTile * kTile];
};

Scratch& scratch() {
    thread_local std::unique_ptr<Scratch> s;
    if (!s) s = std::make_unique<Scratch>();
    return *s;
}

template <class E, int KT>
void sum_tile(const InstanceTraits& t, const TileJob& job, Scratch& w) {
    const int16_t* order = step_order(t);
    const bool a_t = t.opA != ZQBLAS_OP_N, b_t = t.opB != ZQBLAS_OP_N;
    const int rows = static_cast<int>(std::min<long long>(kTile, job.m - job.m0));
    const int cols = static_cast<int>(std::min<long long>(kTile, job.n - job.n0));
    const E* A = reinterpret_cast<const E*>(job.A);
    const E* B = reinterpret_cast<const E*>(job.B);
    // Element (x, kk) of op(A) and op(B) at the tile, x counted from m0 or n0.
    const Source<E> a = a_t ? Source<E>{A + job.m0 * job.lda, job.lda, 1, rows}
                            : Source<E>{A + job.m0, 1, job.lda, rows};
    const Source<E> b = b_t ? Source<E>{B + job.n0, 1, job.ldb, cols}
                            : Source<E>{B + job.n0 * job.ldb, job.ldb, 1, cols};
    // Both transposed: vectors run along the columns, whose B is contiguous.
    const bool swapped = a_t && b_t;
    const Source<E>& xs = swapped ? b : a;
    const Source<E>& ys = swapped ? a : b;

    std::fill(&w.acc[0][0], &w.acc[0][0] + 4 * kTile * kTile, 0.0f);
    for (int k0 = 0; k0 < job.k; k0 += KT) {
        const int kr = std::min(KT, job.k - k0);
        pack_x<E, KT>(w.X, xs, k0, kr);
        const YLayout yl = pack_y<E, KT>(w.Y, ys, k0, kr);
        accumulate(w.X, w.Y, yl, &w.acc[0][0], KT, order);
    }
    for (int e = 0; e < kTile * kTile; ++e) w.sum[e] = (w.acc[0][e] + w.acc[2][e]) + (w.acc[1][e] + w.acc[3][e]);
}

}  // namespace

void float_tile(const InstanceTraits& t, const RecordView& r, const TileJob& job) {
    Scratch& w = scratch();
    switch (t.a) {
        case R_16F: sum_tile<__half, 128>(t, job, w); break;
        case R_16BF: sum_tile<__tova_bfloat16, 128>(t, job, w); break;
        default: return;
    }
    // D is written in whole groups of v = min(Vm, 4) rows.
    const int v = std::min(t.vm, 4);
    const long long rows_left = std::min<long long>(kTile, job.m - job.m0);
    const int rows = static_cast<int>(rows_left / v * v);
    const int cols = static_cast<int>(std::min<long long>(kTile, job.n - job.n0));
    const bool swapped = t.opA != ZQBLAS_OP_N && t.opB != ZQBLAS_OP_N;
    switch (t.c) {
        case R_16F: write_tile<__half>(w.sum, swapped, job, r, rows, cols); break;
        case R_16BF: write_tile<__tova_bfloat16>(w.sum, swapped, job, r, rows, cols); break;
        case R_32F: write_tile<float>(w.sum, swapped, job, r, rows, cols); break;
        default: break;
    }
}

}  // namespace zqblas::unaligned
