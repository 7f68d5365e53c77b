// Definition of the reference GEMM launcher, included only by the units that
// instantiate it (one per type configuration) so that each compiles its own
// 36 kernel variants.
#pragma once

#include <cstdint>

#include <zq_launch.h>

#include "common/log.h"
#include "gemm/reference/reference_gemm.h"
#include "gemm/reference/reference_gemm_arith.h"
#include "gemm/reference/reference_gemm_kernel.h"

namespace zqblaslt::refgemm {

inline constexpr int kThreadsX = 16, kThreadsY = 16;
inline constexpr int kTileM = 32, kTileN = 32, kTileK = 8;

// The kernel variant for one beta-is-zero flag and operation pair.
template <class Tc, bool BetaIsZero, char OpA, char OpB, class TA, class TD>
inline constexpr auto kReferenceKernel =
    &gemm_batched_kernel<Tc, kThreadsX, kThreadsY, kTileM, kTileN, kTileK, 32, 8, 8, 32, BetaIsZero, OpA, OpB, TA, TD>;

// p advanced by `elements` elements, as address arithmetic: a caller that
// never has C read (beta zero) may pass a null C with an offset.
template <class T>
T* advance(T* p, long long elements) {
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(elements) * sizeof(T));
}

// Calls f.template operator()<'N' | 'T' | 'C'>() for the operation; any other
// value calls nothing and answers false.
template <class F>
bool with_op(zqblasOperation_t op, F&& f) {
    switch (op) {
        case ZQBLAS_OP_N: f.template operator()<kOpN>(); return true;
        case ZQBLAS_OP_T: f.template operator()<kOpT>(); return true;
        case ZQBLAS_OP_C: f.template operator()<kOpC>(); return true;
    }
    return false;
}

}  // namespace zqblaslt::refgemm

template <bool Batched, class Tc, class TA, class TD>
zqError_t launch_gemm_comm(zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k, Tc alpha,
                      TA* A, int lda, long long strideA, long long offsetA,
                      TA* B, int ldb, long long strideB, long long offsetB,
                      Tc beta, const TD* C, int ldc, long long strideC, long long offsetC,
                      TD* D, int ldd, long long strideD, long long offsetD,
                      int batch_count, ZQstream_st* stream) {
    using namespace zqblaslt::refgemm;
    ZQBLASLT_LOG_TRACE("using launch_gemm_comm\n");

    // A zero alpha leaves A and B unread: the kernel then runs no K step.
    const int K = is_zero(alpha) ? 0 : k;

    // Strided: the kernel gets the offset bases and the strides. Pointer array:
    // the arrays as they are and the offsets, which it adds to every pointer.
    TA* dA = A;
    TA* dB = B;
    const TD* dC = C;
    TD* dD = D;
    long long a_so = offsetA, b_so = offsetB, c_so = offsetC, d_so = offsetD;
    if constexpr (!Batched) {
        dA = advance(A, offsetA);
        dB = advance(B, offsetB);
        dC = advance(C, offsetC);
        dD = advance(D, offsetD);
        a_so = strideA;
        b_so = strideB;
        c_so = strideC;
        d_so = strideD;
    }

    const dim3 grid(static_cast<unsigned>((m - 1) / kTileM + 1), static_cast<unsigned>((n - 1) / kTileN + 1),
                    static_cast<unsigned>(batch_count));
    const dim3 block(kThreadsX, kThreadsY, 1);
    const bool betaIsZero = is_zero(beta);

    int launched = 0;
    with_op(opA, [&]<char OpA>() {
        with_op(opB, [&]<char OpB>() {
            auto go = [&]<bool BetaIsZero>() {
                launched = zq::launch<kReferenceKernel<Tc, BetaIsZero, OpA, OpB, TA, TD>>(
                    grid, block, 0, stream, m, n, K, alpha, dA, lda, a_so, dB, ldb, b_so, beta, dC, ldc, c_so, dD,
                    ldd, d_so, batch_count);
            };
            if (betaIsZero) {
                go.template operator()<true>();
            } else {
                go.template operator()<false>();
            }
        });
    });
    return static_cast<zqError_t>(launched);
}
