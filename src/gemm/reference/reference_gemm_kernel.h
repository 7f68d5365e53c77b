// The reference batched GEMM kernel: D_b = alpha * op(A_b) * op(B_b) + beta * C_b
// on column-major matrices, one 32 x 32 tile of D per block of 16 x 16 threads,
// K steps of 8 through block-shared tiles, accumulation in the compute type Tc.
//
// Thread (tx, ty) of the block owns the four elements (tx + 16 i, ty + 16 j),
// i, j in {0, 1}, of the block's tile. On the host the block computes its whole
// tile at once (reference_gemm_tile.h): each element of D still receives its
// products one by one in ascending k, rounded as the per-thread algorithm
// rounds them, so the result is exactly that algorithm's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include <zq_device_block.h>

#include "gemm/reference/reference_gemm_arith.h"
#include "gemm/reference/reference_gemm_tile.h"

namespace zqblaslt::refgemm {

// Batch b's matrix: strided form (T is the element) advances by b * stride
// elements; pointer-array form (T is a pointer) takes the batch's pointer plus
// the offset.
template <class T>
auto batch_base(T* in, uint64_t b, long long st_or_of) {
    if constexpr (std::is_pointer_v<T>) {
        return in[b] + st_or_of;
    } else {
        return in + static_cast<long long>(b) * st_or_of;
    }
}

}  // namespace zqblaslt::refgemm

template <class Tc, int ThreadsX, int ThreadsY, int TileM, int TileN, int TileK, int LoaderAM, int LoaderAK,
          int LoaderBK, int LoaderBN, bool BetaIsZero, char OpA, char OpB, class TA, class TD>
void gemm_batched_kernel(zq::Block& blk, int M, int N, int K, Tc alpha, TA* dA_input, int lda,
                         long long a_st_or_of, TA* dB_input, int ldb, long long b_st_or_of, Tc beta,
                         const TD* dC_input, int ldc, long long c_st_or_of, TD* dD_input, int ldd,
                         long long d_st_or_of, int /*batch_count: the grid's z extent selects batches*/) {
    using namespace zqblaslt::refgemm;
    static_assert(TileM == 2 * ThreadsX && TileN == 2 * ThreadsY, "each thread owns 2 x 2 elements");
    static_assert(LoaderAM * LoaderAK == ThreadsX * ThreadsY && LoaderAM == TileM && LoaderAK == TileK);
    static_assert(LoaderBK * LoaderBN == ThreadsX * ThreadsY && LoaderBN == TileN && LoaderBK == TileK);
    static_assert(TileM == kTile && TileN == kTile);
    using X = element_t<TA>;
    using Y = element_t<TD>;
    using R = typename Planes<Tc>::R;
    constexpr int P = Planes<Tc>::P;

    const uint64_t b = blk.blockIdx.z;
    const long long m0 = static_cast<long long>(blk.blockIdx.x) * TileM;
    const long long n0 = static_cast<long long>(blk.blockIdx.y) * TileN;
    // Rows and columns of the tile inside M x N: only these are read from C and
    // written to D. A tile wholly outside stores nothing and needs nothing read.
    const int rows = static_cast<int>(std::clamp<long long>(M - m0, 0, TileM));
    const int cols = static_cast<int>(std::clamp<long long>(N - n0, 0, TileN));
    if (rows == 0 || cols == 0) return;

    // acc[p][n][m]: plane p of the accumulator of tile element (m, n), from zero.
    alignas(64) R acc[P][TileN][TileM];
    std::fill(&acc[0][0][0], &acc[0][0][0] + P * TileN * TileM, part<0>(zero<Tc>()));
    if (K > 0) {
        const X* A_b = batch_base(dA_input, b, a_st_or_of);
        const X* B_b = batch_base(dB_input, b, b_st_or_of);
        tile_product_dispatch<Tc, OpA, OpB, X>(A_b, lda, B_b, ldb, m0, n0, rows, cols, K, &acc[0][0][0],
                                               blk.shared<Panels<Tc>>());
    }

    // Epilogue: each element of C is read just before the same element of D is
    // written, so C may be D. With a zero beta C is not touched at all.
    [[maybe_unused]] const Y* C_b = nullptr;
    if constexpr (!BetaIsZero) C_b = batch_base(dC_input, b, c_st_or_of);
    Y* const D_b = batch_base(dD_input, b, d_st_or_of);
    for (int n = 0; n < cols; ++n) {
        const long long col = n0 + n;
        for (int m = 0; m < rows; ++m) {
            const long long row = m0 + m;
            Tc sum;
            if constexpr (P == 2) {
                sum = Tc{acc[0][n][m], acc[1][n][m]};
            } else {
                sum = static_cast<Tc>(acc[0][n][m]);
            }
            Tc r = mul(sum, alpha);
            if constexpr (!BetaIsZero) {
                r = add(r, mul(to_compute<Tc>(C_b[row + col * ldc]), beta));
            }
            D_b[row + col * ldd] = from_compute<Y>(r);
        }
    }
}
