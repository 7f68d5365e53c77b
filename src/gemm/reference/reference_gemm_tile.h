// The product part of one block of the reference GEMM on the host: the block's
// 32 x 32 accumulators, each summing its products one by one in ascending k in
// the compute type, computed with packed panels and register tiles.
//
// Only the mechanics differ from the per-thread algorithm: every accumulator
// receives exactly the same products (op(A)(m, k) * op(B)(k, n), A first) in the
// same order with the same roundings. Steps past K are left out: there both
// tiles hold zeros, the product is +0, and adding +0 changes no accumulator
// (an accumulator starts at +0 and a round-to-nearest sum is -0 only when both
// terms are, so it is never -0). Rows and columns outside M x N are not
// computed at all; their accumulators are never stored.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <zq_types.h>

#include "gemm/reference/reference_gemm_arith.h"
#include "common/type_catalog.h"
#include "gemm/reference/reference_tile_types.h"
#include "gemm/reference/reference_gemm_transpose.h"

namespace zqblaslt::refgemm {

inline constexpr int kTile = 32;  // rows and columns of D per block

// A compute type as planes of components: complex values as a real and an
// imaginary plane, so that the componentwise arithmetic vectorises; int as
// uint32_t, so that products and sums wrap around in two's complement.
template <class Tc>
struct Planes {
    using R = Tc;
    static constexpr int P = 1;
};
template <>
struct Planes<float2> {
    using R = float;
    static constexpr int P = 2;
};
template <>
struct Planes<double2> {
    using R = double;
    static constexpr int P = 2;
};
template <>
struct Planes<int> {
    using R = uint32_t;
    static constexpr int P = 1;
};

template <int Plane, class Tc>
inline typename Planes<Tc>::R part(Tc v) {
    if constexpr (is_complex_v<Tc>) {
        return Plane == 0 ? v.x : v.y;
    } else {
        return static_cast<typename Planes<Tc>::R>(v);
    }
}

// A SIMD register of Bytes bytes of R; __half has no vector arithmetic of its
// own (every operation rounds to half), so its "register" is one element.
template <class R, int Bytes>
struct Simd {
    typedef R V __attribute__((vector_size(Bytes)));
    static constexpr int W = Bytes / int(sizeof(R));
};
template <int Bytes>
struct Simd<__half, Bytes> {
    using V = __half;
    static constexpr int W = 1;
};

// Loads, stores and broadcasts write through references: a 32-byte vector
// passed or returned by value would change the calling convention between
// the two instruction sets.
template <class V, class R>
[[gnu::always_inline]] inline void vload(V& v, const R* p) {
    std::memcpy(&v, p, sizeof v);
}
template <class V, class R>
[[gnu::always_inline]] inline void vstore(R* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}
template <class V, class R>
[[gnu::always_inline]] inline void splat(V& v, R s) {
    if constexpr (std::is_same_v<V, R>) {
        v = s;
    } else {
        // Every lane is written below; starting from zeros keeps GCC from
        // taking the lane loop for a read of an unset vector.
        v = V{};
        for (unsigned i = 0; i < sizeof(V) / sizeof(R); ++i) v[i] = s;
    }
}

// Packed operands of one K chunk: a[p][k][m] = op(A)(m0 + m, k0 + k) and
// b[p][n][k] = op(B)(k0 + k, n0 + n), plane p of the compute type. The chunk
// depth keeps both panels within 32 KiB.
template <class Tc>
struct Panels {
    using R = typename Planes<Tc>::R;
    static constexpr int P = Planes<Tc>::P;
    static constexpr int KC = 32768 / (2 * kTile * P * int(sizeof(R)));
    R a[P][KC][kTile];
    R b[P][kTile][KC];
};

// Register tile: MV vectors of rows by NR columns of accumulators. With 32
// registers (64-byte vectors) the tile is twice as wide, so each loaded vector
// of op(A) serves twice as many multiply-adds.
template <class Tc, int Bytes>
struct Micro {
    using R = typename Planes<Tc>::R;
    static constexpr int P = Planes<Tc>::P;
    static constexpr int W = Simd<R, Bytes>::W;
    static constexpr int MV = P == 1 ? 2 : 1;
    static constexpr int NR = Bytes == 64 ? 8 : 4;
    static constexpr int Rows = MV * W;
    static_assert(kTile % Rows == 0 && kTile % NR == 0);
};

// Where the register tiles read one K chunk of op(A) and op(B): element
// (m, k) of plane p at a[p * aPlane + k * kTile + m] (the packed panel),
// element (k, n) at b[p * bPlane + k * bK + n * bN]: the packed panel, or B
// itself for a whole tile stored in the compute type.
template <class R>
struct ChunkView {
    const R* a;
    long long aPlane;
    const R* b;
    long long bK, bN, bPlane;
};

// Lines to fetch ahead while a register tile runs: line k at base + k * stride
// for k < count.
struct Prefetch {
    const char* base = nullptr;
    long long stride = 0;
    int count = 0;
};

// acc[p][m0 + r][n0 + j] (stored [p][n][m]) += a(r, k) * b(k, j) for k < kc in
// ascending order, over the register tile at (m0, n0).
template <class Tc, int Bytes>
[[gnu::always_inline]] inline void micro_tile(const ChunkView<typename Planes<Tc>::R>& in,
                                              typename Planes<Tc>::R* acc, int m0, int n0, int kc,
                                              const Prefetch& pf) {
    using M = Micro<Tc, Bytes>;
    using R = typename M::R;
    using V = typename Simd<R, Bytes>::V;
    constexpr int P = M::P, W = M::W, MV = M::MV, NR = M::NR;

    V c[P][NR][MV];
#pragma GCC unroll 2
    for (int p = 0; p < P; ++p)
#pragma GCC unroll 8
        for (int j = 0; j < NR; ++j)
#pragma GCC unroll 2
            for (int v = 0; v < MV; ++v) vload(c[p][j][v], acc + (p * kTile + n0 + j) * kTile + m0 + v * W);

    const R* bcol[NR];
#pragma GCC unroll 8
    for (int j = 0; j < NR; ++j) bcol[j] = in.b + (n0 + j) * in.bN;
    const R* arow = in.a + m0;
    for (int k = 0; k < kc; ++k, arow += kTile) {
        const long long bk = k * in.bK;
        if (k < pf.count) __builtin_prefetch(pf.base + k * pf.stride, 0, 2);
        V a[P][MV];
#pragma GCC unroll 2
        for (int p = 0; p < P; ++p)
#pragma GCC unroll 2
            for (int v = 0; v < MV; ++v) vload(a[p][v], arow + p * in.aPlane + v * W);
#pragma GCC unroll 8
        for (int j = 0; j < NR; ++j) {
            if constexpr (P == 1) {
                V b;
                splat(b, bcol[j][bk]);
#pragma GCC unroll 2
                for (int v = 0; v < MV; ++v) c[0][j][v] = c[0][j][v] + a[0][v] * b;
            } else {
                // (a.re b.re - a.im b.im, a.re b.im + a.im b.re), then added by component.
                V br, bi;
                splat(br, bcol[j][bk]);
                splat(bi, bcol[j][in.bPlane + bk]);
#pragma GCC unroll 2
                for (int v = 0; v < MV; ++v) {
                    const V re = a[0][v] * br - a[1][v] * bi;
                    const V im = a[0][v] * bi + a[1][v] * br;
                    c[0][j][v] = c[0][j][v] + re;
                    c[1][j][v] = c[1][j][v] + im;
                }
            }
        }
    }

#pragma GCC unroll 2
    for (int p = 0; p < P; ++p)
#pragma GCC unroll 8
        for (int j = 0; j < NR; ++j)
#pragma GCC unroll 2
            for (int v = 0; v < MV; ++v) vstore(acc + (p * kTile + n0 + j) * kTile + m0 + v * W, c[p][j][v]);
}

// Element of op(X) from its stored element: widened to the compute type, then
// conjugated for 'C'.
template <class Tc, char Op, class X>
[[gnu::always_inline]] inline Tc operand(X x) {
    const Tc v = to_compute<Tc>(x);
    if constexpr (Op == kOpC) {
        return conj(v);
    } else {
        return v;
    }
}

// The block's tile of op(A) * op(B): acc[p][n][m] holds the sums of the rows
// m < rows and columns n < cols (both at least 1) of the tile at (m0, n0);
// A and B are the batch's matrices, K > 0.
template <class Tc, char OpA, char OpB, class X, int Bytes>
[[gnu::always_inline]] inline void tile_product(const X* A, int lda, const X* B, int ldb, long long m0, long long n0,
                                                int rows, int cols, int K, typename Planes<Tc>::R* acc,
                                                Panels<Tc>& pan) {
    using M = Micro<Tc, Bytes>;
    using R = typename M::R;
    constexpr int P = M::P, KC = Panels<Tc>::KC;
    const R zeroR = part<0>(zero<Tc>());
    // Runs of op(A) and op(B) that are stored in the compute type already are
    // plain copies.
    constexpr bool kCopies = std::is_same_v<X, R> && P == 1;
    // Transposed copies go through register blocks where R fits them.
    constexpr bool kTransposes = kCopies && std::is_arithmetic_v<R> && (sizeof(R) == 4 || sizeof(R) == 8);
    // Register tiles cover whole groups: the rows and columns past the edge
    // that they touch compute on zeros and are never stored.
    const int colsPadded = (cols + M::NR - 1) / M::NR * M::NR;
    auto store = [](R* planes, long long planeStride, long long at, Tc v) __attribute__((always_inline)) {
        planes[at] = part<0>(v);
        if constexpr (P == 2) planes[planeStride + at] = part<1>(v);
    };
    R* const pa = &pan.a[0][0][0];
    R* const pb = &pan.b[0][0][0];
    constexpr long long aPlane = KC * kTile, bPlane = kTile * KC;

    // Whole tiles of op(B) stored in the compute type are read in place: its
    // values are broadcast, so either layout serves (a column of B per
    // register tile column, or one run of B per k). op(A) is always packed:
    // its rows feed the vector loads of every register tile of the chunk.
    const bool bInPlace = kCopies && cols == kTile;

    for (long long k0 = 0; k0 < K; k0 += KC) {
        const int kc = int(std::min<long long>(KC, K - k0));
        ChunkView<R> in{pa, aPlane, pb, 1, KC, bPlane};
        // op(A) rows into a[k][m]; rows past the edge read nothing and hold zero.
        if constexpr (OpA == kOpN) {
            for (int k = 0; k < kc; ++k) {
                const X* col = A + m0 + (k0 + k) * lda;
                if constexpr (kCopies) {
                    if (rows == kTile)
                        std::memcpy(&pan.a[0][k][0], col, kTile * sizeof(R));
                    else
                        std::memcpy(&pan.a[0][k][0], col, rows * sizeof(R));
                } else {
                    for (int m = 0; m < rows; ++m) store(pa, aPlane, k * kTile + m, operand<Tc, OpA>(col[m]));
                }
            }
        } else if constexpr (kTransposes) {
            transpose_copy(pa, kTile, A + k0 + m0 * lda, lda, rows, kc);
        } else {
            for (int m = 0; m < rows; ++m) {
                const X* row = A + k0 + (m0 + m) * lda;
                for (int k = 0; k < kc; ++k) store(pa, aPlane, k * kTile + m, operand<Tc, OpA>(row[k]));
            }
        }
        if (rows < kTile)
            for (int p = 0; p < P; ++p)
                for (int k = 0; k < kc; ++k) std::fill(&pan.a[p][k][rows], &pan.a[p][k][kTile], zeroR);
        if (bInPlace) {
            in.b = reinterpret_cast<const R*>(OpB == kOpN ? B + k0 + n0 * ldb : B + n0 + k0 * ldb);
            in.bK = OpB == kOpN ? 1 : ldb;
            in.bN = OpB == kOpN ? ldb : 1;
        } else {
            // op(B) columns into b[n][k].
            if constexpr (OpB == kOpN) {
                for (int n = 0; n < cols; ++n) {
                    const X* col = B + k0 + (n0 + n) * ldb;
                    if constexpr (kCopies) {
                        std::memcpy(&pan.b[0][n][0], col, kc * sizeof(R));
                    } else {
                        for (int k = 0; k < kc; ++k) store(pb, bPlane, n * KC + k, operand<Tc, OpB>(col[k]));
                    }
                }
            } else if constexpr (kTransposes) {
                transpose_copy(pb, KC, B + n0 + k0 * ldb, ldb, kc, cols);
            } else {
                for (int k = 0; k < kc; ++k) {
                    const X* row = B + n0 + (k0 + k) * ldb;
                    for (int n = 0; n < cols; ++n) store(pb, bPlane, n * KC + k, operand<Tc, OpB>(row[n]));
                }
            }
            for (int p = 0; p < P; ++p)
                for (int n = cols; n < colsPadded; ++n) std::fill(&pan.b[p][n][0], &pan.b[p][n][kc], zeroR);
        }

        // Runs of an operand read a leading dimension apart per k (op(A)
        // untransposed, op(B) transposed) defeat the hardware prefetchers on
        // large matrices: the register tiles of this chunk fetch the lines of
        // the next chunk's runs, one line of one run per k and tile.
        constexpr int kMaxStreams = 8;
        Prefetch streams[kMaxStreams];
        int ns = 0;
        if (const long long k1 = k0 + KC; k1 < K) {
            const int kc1 = int(std::min<long long>(KC, K - k1));
            auto add = [&](const X* run, long long ld, int count) {
                const long long bytes = count * (long long)sizeof(X);
                for (long long o = 0; o < bytes && ns < kMaxStreams; o += 64)
                    streams[ns++] = {reinterpret_cast<const char*>(run) + o, ld * (long long)sizeof(X), kc1};
            };
            if constexpr (OpA == kOpN) add(A + m0 + k1 * lda, lda, rows);
            if constexpr (OpB != kOpN) add(B + n0 + k1 * ldb, ldb, cols);
        }
        int call = 0;
        for (int n = 0; n < cols; n += M::NR)
            for (int m = 0; m < rows; m += M::Rows, ++call)
                micro_tile<Tc, Bytes>(in, acc, m, n, kc, call < ns ? streams[call] : Prefetch{});
    }
}

#if defined(__x86_64__)
inline bool has_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

inline bool has_avx512() {
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    return avx512;
}
#endif

// For a real compute type a conjugate is the operand itself: 'C' computes
// exactly what 'T' does, so its paths forward to the 'T' instance.
template <class Tc, char Op>
inline constexpr char kCanonicalOp = (Op == kOpC && !is_complex_v<Tc>) ? kOpT : Op;

template <class Tc, char OpA, char OpB>
inline constexpr bool kForwards = kCanonicalOp<Tc, OpA> != OpA || kCanonicalOp<Tc, OpB> != OpB;

template <class Tc, char OpA, char OpB, class X>
[[gnu::noinline]] void tile_product_base(const X* A, int lda, const X* B, int ldb, long long m0, long long n0,
                                         int rows, int cols, int K, typename Planes<Tc>::R* acc, Panels<Tc>& pan) {
    if constexpr (kForwards<Tc, OpA, OpB>) {
        tile_product_base<Tc, kCanonicalOp<Tc, OpA>, kCanonicalOp<Tc, OpB>, X>(A, lda, B, ldb, m0, n0, rows, cols, K,
                                                                              acc, pan);
    } else {
        tile_product<Tc, OpA, OpB, X, 16>(A, lda, B, ldb, m0, n0, rows, cols, K, acc, pan);
    }
}

#if defined(__x86_64__)
// __half has no wider registers: its wider instances are the base path, never taken.
template <class Tc, char OpA, char OpB, class X>
[[gnu::noinline, gnu::target("avx2")]] void tile_product_avx2(const X* A, int lda, const X* B, int ldb, long long m0,
                                                              long long n0, int rows, int cols, int K,
                                                              typename Planes<Tc>::R* acc, Panels<Tc>& pan) {
    if constexpr (std::is_same_v<Tc, __half>) {
        tile_product_base<Tc, OpA, OpB, X>(A, lda, B, ldb, m0, n0, rows, cols, K, acc, pan);
    } else if constexpr (kForwards<Tc, OpA, OpB>) {
        tile_product_avx2<Tc, kCanonicalOp<Tc, OpA>, kCanonicalOp<Tc, OpB>, X>(A, lda, B, ldb, m0, n0, rows, cols, K,
                                                                              acc, pan);
    } else {
        tile_product<Tc, OpA, OpB, X, 32>(A, lda, B, ldb, m0, n0, rows, cols, K, acc, pan);
    }
}

template <class Tc, char OpA, char OpB, class X>
[[gnu::noinline, gnu::target("avx512f")]] void tile_product_avx512(const X* A, int lda, const X* B, int ldb,
                                                                   long long m0, long long n0, int rows, int cols,
                                                                   int K, typename Planes<Tc>::R* acc,
                                                                   Panels<Tc>& pan) {
    if constexpr (std::is_same_v<Tc, __half>) {
        tile_product_base<Tc, OpA, OpB, X>(A, lda, B, ldb, m0, n0, rows, cols, K, acc, pan);
    } else if constexpr (kForwards<Tc, OpA, OpB>) {
        tile_product_avx512<Tc, kCanonicalOp<Tc, OpA>, kCanonicalOp<Tc, OpB>, X>(A, lda, B, ldb, m0, n0, rows, cols,
                                                                                K, acc, pan);
    } else {
        tile_product<Tc, OpA, OpB, X, 64>(A, lda, B, ldb, m0, n0, rows, cols, K, acc, pan);
    }
}
#endif

// The tile product with the widest registers this processor has; the same
// operations in the same order either way.
template <class Tc, char OpA, char OpB, class X>
void tile_product_dispatch(const X* A, int lda, const X* B, int ldb, long long m0, long long n0, int rows, int cols,
                           int K, typename Planes<Tc>::R* acc, Panels<Tc>& pan) {
#if defined(__x86_64__)
    if constexpr (!std::is_same_v<Tc, __half>) {
        if (has_avx512())
            return tile_product_avx512<Tc, OpA, OpB, X>(A, lda, B, ldb, m0, n0, rows, cols, K, acc, pan);
        if (has_avx2()) return tile_product_avx2<Tc, OpA, OpB, X>(A, lda, B, ldb, m0, n0, rows, cols, K, acc, pan);
    }
#endif
    tile_product_base<Tc, OpA, OpB, X>(A, lda, B, ldb, m0, n0, rows, cols, K, acc, pan);
}

}  // namespace zqblaslt::refgemm

// The tile products are compiled once per pair of ZQ_REFERENCE_TILE_TYPES
// (reference_tile_instance.inc), for every operation pair and path, and
// shared by the launcher's configurations that compute in the same types.
#define ZQ_REFERENCE_TILE_PATH(ZQ_EXTERN, path, Tc, X, OpA, OpB)                                               \
    ZQ_EXTERN template void zqblaslt::refgemm::path<Tc, OpA, OpB, X>(                                          \
        const X*, int, const X*, int, long long, long long, int, int, int, zqblaslt::refgemm::Planes<Tc>::R*, \
        zqblaslt::refgemm::Panels<Tc>&);
#if defined(__x86_64__)
#define ZQ_REFERENCE_TILE_PATHS(ZQ_EXTERN, Tc, X, OpA, OpB)                  \
    ZQ_REFERENCE_TILE_PATH(ZQ_EXTERN, tile_product_base, Tc, X, OpA, OpB) \
    ZQ_REFERENCE_TILE_PATH(ZQ_EXTERN, tile_product_avx2, Tc, X, OpA, OpB) \
    ZQ_REFERENCE_TILE_PATH(ZQ_EXTERN, tile_product_avx512, Tc, X, OpA, OpB)
#else
#define ZQ_REFERENCE_TILE_PATHS(ZQ_EXTERN, Tc, X, OpA, OpB) \
    ZQ_REFERENCE_TILE_PATH(ZQ_EXTERN, tile_product_base, Tc, X, OpA, OpB)
#endif
#define ZQ_REFERENCE_TILE_OPB(ZQ_EXTERN, Tc, X, OpA)          \
    ZQ_REFERENCE_TILE_PATHS(ZQ_EXTERN, Tc, X, OpA, 'N')       \
    ZQ_REFERENCE_TILE_PATHS(ZQ_EXTERN, Tc, X, OpA, 'T')       \
    ZQ_REFERENCE_TILE_PATHS(ZQ_EXTERN, Tc, X, OpA, 'C')
// Declares (ZQ_EXTERN = extern) or instantiates (empty) the tile products of
// one pair.
#define ZQ_REFERENCE_TILE_PRODUCTS(ZQ_EXTERN, Tc, X) \
    ZQ_REFERENCE_TILE_OPB(ZQ_EXTERN, Tc, X, 'N')     \
    ZQ_REFERENCE_TILE_OPB(ZQ_EXTERN, Tc, X, 'T')     \
    ZQ_REFERENCE_TILE_OPB(ZQ_EXTERN, Tc, X, 'C')

#define ZQ_REFERENCE_TILE_EXTERN(Tc, X) ZQ_REFERENCE_TILE_PRODUCTS(extern, Tc, X)
ZQ_REFERENCE_TILE_TYPES(ZQ_REFERENCE_TILE_EXTERN)
#undef ZQ_REFERENCE_TILE_EXTERN
