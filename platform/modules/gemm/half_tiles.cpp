#include "half_tiles.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "gemm_elements.h"
#include "gemm_scratch.h"
#include "zq_cpu_features.h"

namespace zqgemm {
namespace {

// Products up to this many multiply-adds (m * n * k) are summed here: one
// thread runs them in microseconds, and the passes around an OpenBLAS call
// (widening both operands, rounding a float copy of D) cost nearly half as
// much again.
constexpr int64_t kMostWork = int64_t(1) << 18;
// Bound of the widened panels of A and B, in floats.
constexpr int64_t kMostPanelFloats = int64_t(1) << 16;
// Narrower products leave most lanes of a tile's rows idle.
constexpr int64_t kLeastRows = 16;

enum class Kernel { Portable, Ymm, Zmm };

Kernel choose() {
    // A forced kernel the processor cannot run falls back to the best it can.
    const char* env = std::getenv("ZQ_PLATFORM_HALF_KERNEL");
    const std::string_view forced = env != nullptr ? env : "";
    const zq::CpuFeatures& cpu = zq::cpuFeatures();
    if (forced == "portable" || !(cpu.fma && cpu.f16c)) return Kernel::Portable;
    if (cpu.avx512f && forced != "avx2") return Kernel::Zmm;
    return cpu.avx2 ? Kernel::Ymm : Kernel::Portable;
}

Kernel chosen() {
    static const Kernel kernel = choose();
    return kernel;
}

// Vectors of W float lanes; a tile is 2 W rows by NR columns, its 2 NR
// accumulators in registers over the whole k range. Vectors pass through
// references, so that the shared template keeps one calling convention.
struct Ymm {
    using V = __m256;
    static constexpr int W = 8, NR = 6;
    [[gnu::target("avx2,fma,f16c")]] static inline void zero(V& v) { v = _mm256_setzero_ps(); }
    [[gnu::target("avx2,fma,f16c")]] static inline void load(V& v, const float* p) { v = _mm256_loadu_ps(p); }
    [[gnu::target("avx2,fma,f16c")]] static inline void store(float* p, const V& v) { _mm256_storeu_ps(p, v); }
    [[gnu::target("avx2,fma,f16c")]] static inline void splat(V& v, const float* p) { v = _mm256_broadcast_ss(p); }
    [[gnu::target("avx2,fma,f16c")]] static inline void fma(V& c, const V& a, const V& b) {
        c = _mm256_fmadd_ps(a, b, c);
    }
    // W halves at `from` (any alignment) widened into `to`.
    [[gnu::target("avx2,fma,f16c")]] static inline void widen(float* to, const std::byte* from) {
        _mm256_storeu_ps(to, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))));
    }
};
struct Zmm {
    using V = __m512;
    static constexpr int W = 16, NR = 8;
    [[gnu::target("avx512f,fma,f16c")]] static inline void zero(V& v) { v = _mm512_setzero_ps(); }
    [[gnu::target("avx512f,fma,f16c")]] static inline void load(V& v, const float* p) { v = _mm512_loadu_ps(p); }
    [[gnu::target("avx512f,fma,f16c")]] static inline void store(float* p, const V& v) { _mm512_storeu_ps(p, v); }
    [[gnu::target("avx512f,fma,f16c")]] static inline void splat(V& v, const float* p) { v = _mm512_set1_ps(*p); }
    [[gnu::target("avx512f,fma,f16c")]] static inline void fma(V& c, const V& a, const V& b) {
        c = _mm512_fmadd_ps(a, b, c);
    }
    [[gnu::target("avx512f,fma,f16c")]] static inline void widen(float* to, const std::byte* from) {
        // The zero-masked form: GCC 12 reports the plain one's undefined
        // pass-through vector as maybe uninitialised.
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        _mm512_storeu_ps(to, _mm512_maskz_cvtph_ps(__mmask16(0xFFFF), h));
    }
};

// The half at `from` (any alignment) widened.
[[gnu::target("f16c")]] inline float widenOne(const std::byte* from) {
    uint16_t h;
    std::memcpy(&h, from, 2);
    return _cvtsh_ss(h);
}

const std::byte* halfAt(const std::byte* base, int64_t index) { return elementAt(base, index, 2); }

// `count` consecutive halves widened into `to`.
template <class S>
inline void widenRun(float* to, const std::byte* from, int64_t count) {
    int64_t i = 0;
    for (; i + S::W <= count; i += S::W) S::widen(to + i, halfAt(from, i));
    for (; i < count; ++i) to[i] = widenOne(halfAt(from, i));
}

// Widens the stored `rows` x `cols` half matrix `o` into `to`, column-major
// with leading dimension `ld`, as stored or transposed (`row` holds one
// stored column on the way).
template <class S>
inline void widenPanel(float* to, int64_t ld, const HalfOperand& o, int64_t rows, int64_t cols, float* row) {
    if (!o.transposed) {
        for (int64_t c = 0; c < cols; ++c) widenRun<S>(to + c * ld, halfAt(o.base, c * o.ld), rows);
        return;
    }
    for (int64_t c = 0; c < cols; ++c) {
        widenRun<S>(row, halfAt(o.base, c * o.ld), rows);
        for (int64_t r = 0; r < rows; ++r) to[c + r * ld] = row[r];
    }
}

// The sums of one tile: rows [0, 2 W) of `a` (column-major, leading dimension
// lda) by columns [0, NR) of `b` (column-major, leading dimension ldb), into
// `out` (leading dimension 2 W).
template <class S>
inline void sumTile(const float* a, int64_t lda, const float* b, int64_t ldb, int64_t k, float* out) {
    using V = typename S::V;
    constexpr int W = S::W, NR = S::NR;
    V c0[NR], c1[NR];
#pragma GCC unroll 8
    for (int j = 0; j < NR; ++j) {
        S::zero(c0[j]);
        S::zero(c1[j]);
    }
    for (int64_t kk = 0; kk < k; ++kk) {
        V a0, a1;
        S::load(a0, a + kk * lda);
        S::load(a1, a + kk * lda + W);
#pragma GCC unroll 8
        for (int j = 0; j < NR; ++j) {
            V bj;
            S::splat(bj, b + j * ldb + kk);
            S::fma(c0[j], a0, bj);
            S::fma(c1[j], a1, bj);
        }
    }
#pragma GCC unroll 8
    for (int j = 0; j < NR; ++j) {
        S::store(out + j * 2 * W, c0[j]);
        S::store(out + j * 2 * W + W, c1[j]);
    }
}

// Floats of scratch the product needs: op(A) column-major (leading dimension
// m) with a tile's rows of zeros past its end, op(B) column-major (leading
// dimension k) with NR - 1 zero columns past its end, one stored column.
template <class S>
int64_t scratchFloats(const HalfTileProduct& p) {
    return p.m * p.k + 2 * S::W + p.k * (p.n + S::NR - 1) + std::max(p.k, std::max(p.m, p.n));
}

template <class S>
inline void sumProduct(const HalfTileProduct& p, float* scratch, TileSink sink, void* context) {
    constexpr int W = S::W, MR = 2 * W, NR = S::NR;
    const int64_t m = p.m, n = p.n, k = p.k;
    float* a = scratch;
    float* b = a + m * k + MR;
    float* row = b + k * (n + NR - 1);
    // The rows a last tile reads past m come from the next column or the
    // zeros; the columns past n are zeros. Either way they only reach sums
    // that no sink sees.
    widenPanel<S>(a, m, p.a, p.a.transposed ? k : m, p.a.transposed ? m : k, row);
    std::fill(a + m * k, a + m * k + MR, 0.0f);
    widenPanel<S>(b, k, p.b, p.b.transposed ? n : k, p.b.transposed ? k : n, row);
    std::fill(b + k * n, b + k * (n + NR - 1), 0.0f);
    alignas(64) float tile[MR * NR];
    for (int64_t j0 = 0; j0 < n; j0 += NR)
        for (int64_t i0 = 0; i0 < m; i0 += MR) {
            sumTile<S>(a + i0, m, b + j0 * k, k, k, tile);
            sink(context, tile, MR, i0, j0, std::min<int64_t>(MR, m - i0), std::min<int64_t>(NR, n - j0));
        }
}

[[gnu::target("avx2,fma,f16c"), gnu::flatten]] void sumProductYmm(const HalfTileProduct& p, float* scratch,
                                                                  TileSink sink, void* context) {
    sumProduct<Ymm>(p, scratch, sink, context);
}

[[gnu::target("avx512f,fma,f16c"), gnu::flatten]] void sumProductZmm(const HalfTileProduct& p, float* scratch,
                                                                     TileSink sink, void* context) {
    sumProduct<Zmm>(p, scratch, sink, context);
}

}  // namespace

bool halfTilesServe(int64_t m, int64_t n, int64_t k) {
    if (chosen() == Kernel::Portable) return false;
    if (m < kLeastRows || n < 1 || k < 1 || m * n > kMostWork / k) return false;
    return m * k + k * n <= kMostPanelFloats;
}

void halfTileProduct(const HalfTileProduct& p, TileSink sink, void* context) {
    const bool zmm = chosen() == Kernel::Zmm;
    const ScratchBlock scratch(size_t(zmm ? scratchFloats<Zmm>(p) : scratchFloats<Ymm>(p)) * sizeof(float));
    if (zmm) return sumProductZmm(p, scratch.as<float>(), sink, context);
    sumProductYmm(p, scratch.as<float>(), sink, context);
}

}  // namespace zqgemm
