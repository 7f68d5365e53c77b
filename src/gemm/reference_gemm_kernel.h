// The reference batched GEMM kernel: D_b = alpha * op(A_b) * op(B_b) + beta * C_b
// on column-major matrices, one 32 x 32 tile of D per block of 16 x 16 threads,
// K steps of 8 through block-shared tiles, accumulation in the compute type Tc.
//
// Thread (tx, ty) of the block owns the four elements (tx + 16 i, ty + 16 j),
// i, j in {0, 1}, of the block's tile. The body runs the block's 256 threads
// phase by phase; within a phase it walks them in the shape of the tile so
// that the inner loops run over consecutive rows and vectorise. Every
// accumulator still receives its products one by one in ascending k, so the
// result is exactly that of the per-thread algorithm.
#pragma once

#include <cstdint>
#include <type_traits>

#include <zq_device_block.h>

#include "gemm/reference_gemm_arith.h"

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

// Element (i, j) of op(X) in the compute type; X column-major with leading
// dimension ld. 'C' conjugates after widening.
template <class Tc, char Op, class X>
inline Tc op_element(const X* x, long long i, long long j, long long ld) {
    const Tc v = to_compute<Tc>(Op == kOpN ? x[i + j * ld] : x[j + i * ld]);
    if constexpr (Op == kOpC) {
        return conj(v);
    } else {
        return v;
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
    using Y = element_t<TD>;

    // sA[k][m]: one K step of op(A); sB[n][k]: one K step of op(B). Thread t
    // loads sA[t / 32][t % 32] and sB[t / 8][t % 8].
    struct Tiles {
        Tc sA[TileK][TileM];
        Tc sB[TileN][TileK];
    };
    Tiles& sh = blk.shared<Tiles>();

    // The threads' accumulators: acc[ty + 16 j][tx + 16 i] is thread (tx, ty)'s acc[i][j].
    Tc acc[TileN][TileM];
    for (auto& column : acc)
        for (auto& a : column) a = zero<Tc>();

    const uint64_t b = blk.blockIdx.z;
    const long long m0 = static_cast<long long>(blk.blockIdx.x) * TileM;
    const long long n0 = static_cast<long long>(blk.blockIdx.y) * TileN;
    [[maybe_unused]] const auto* C_b = [&] {
        if constexpr (BetaIsZero) {
            return static_cast<const Y*>(nullptr);  // C is not touched at all
        } else {
            return static_cast<const Y*>(batch_base(dC_input, b, c_st_or_of));
        }
    }();
    Y* const D_b = batch_base(dD_input, b, d_st_or_of);

    if (K > 0) {
        const auto* A_b = batch_base(dA_input, b, a_st_or_of);
        const auto* B_b = batch_base(dB_input, b, b_st_or_of);
        for (long long kk = 0; kk < K; kk += TileK) {
            // Load phase: out-of-range rows, columns and k read nothing and store
            // zero. Whole tiles skip the bounds tests so that the copies vectorise.
            auto load = [&]<bool Guarded>() {
                for (int r = 0; r < TileK; ++r) {
                    const long long k = kk + r;
                    for (int c = 0; c < TileM; ++c) {
                        const long long m = m0 + c;
                        sh.sA[r][c] = (!Guarded || (m < M && k < K)) ? op_element<Tc, OpA>(A_b, m, k, lda)
                                                                     : zero<Tc>();
                    }
                }
                for (int n = 0; n < TileN; ++n) {
                    const long long col = n0 + n;
                    for (int r = 0; r < TileK; ++r) {
                        const long long k = kk + r;
                        sh.sB[n][r] = (!Guarded || (k < K && col < N)) ? op_element<Tc, OpB>(B_b, k, col, ldb)
                                                                       : zero<Tc>();
                    }
                }
            };
            if (m0 + TileM <= M && n0 + TileN <= N && kk + TileK <= K) {
                load.template operator()<false>();
            } else {
                load.template operator()<true>();
            }
            blk.barrier();
            // Product phase: each accumulator adds sA[s][row] * sB[col][s] for s
            // ascending. The s loop is unrolled inside the row loop so that the
            // rows vectorise and each accumulator stays in a register for the step.
            for (int n = 0; n < TileN; ++n) {
                for (int m = 0; m < TileM; ++m) {
                    Tc a = acc[n][m];
#pragma GCC unroll 8
                    for (int s = 0; s < TileK; ++s) a = add(a, mul(sh.sA[s][m], sh.sB[n][s]));
                    acc[n][m] = a;
                }
            }
            blk.barrier();
        }
    }

    // Epilogue: only elements inside M x N are read from C and written to D;
    // each is read before the same thread writes it, so C may be D.
    for (int n = 0; n < TileN; ++n) {
        const long long col = n0 + n;
        if (col >= N) break;
        for (int m = 0; m < TileM; ++m) {
            const long long row = m0 + m;
            if (row >= M) break;
            Tc r = mul(acc[n][m], alpha);
            if constexpr (!BetaIsZero) {
                r = add(r, mul(to_compute<Tc>(C_b[row + col * ldc]), beta));
            }
            D_b[row + col * ldd] = from_compute<Y>(r);
        }
    }
}
