// A GEMM with one column (n = 1) or one row (m = 1) in C, handed to the GEMV
// driver in place into C: y = alpha * op(M) * x + beta * y with the host
// scalars, for every batch member.
#pragma once

#include <zqblasLt.h>

#include "gemv/gemv.h"

namespace zqblaslt {

enum class GemvShape { Column, Row };

// Column (n = 1): op(A) times B's one column into C's column. Row (m = 1): B,
// transposed against its storage, times A's one row into C's row. A and C are
// given as by the GEMM (TA* = const Tx* or const Tx* const*, TD* = Ty* or
// Ty* const*); Te and Ts are the driver's execution and scalar types.
template <bool Batched, class Te, class Ts, class Tx, class Ty, class TA, class TD>
zqblasStatus_t gemv_for_gemm(GemvShape shape, zqblasLtContext* handle, zqblasOperation_t transa,
                             zqblasOperation_t transb, int m, int n, int k, const Ts* alpha, TA* A,
                             long long offsetA, int lda, long long strideA, TA* B, long long offsetB, int ldb,
                             long long strideB, const Ts* beta, TD* C, long long offsetC, int ldc,
                             long long strideC, int batchCount)
{
    const bool column = shape == GemvShape::Column;
    const zqblasOperation_t op = column ? transa : (transb == ZQBLAS_OP_N ? ZQBLAS_OP_T : ZQBLAS_OP_N);
    int rows, cols;
    if (column) {
        rows = transa == ZQBLAS_OP_N ? m : k;
        cols = transa == ZQBLAS_OP_N ? k : m;
    } else {
        rows = transb == ZQBLAS_OP_N ? k : n;
        cols = transb == ZQBLAS_OP_N ? n : k;
    }
    TA* M = column ? A : B;
    const long long offsetM = column ? offsetA : offsetB;
    const int ldM = column ? lda : ldb;
    const long long strideM = column ? strideA : strideB;
    TA* x = column ? B : A;
    const long long offsetx = column ? offsetB : offsetA;
    const long long stridex = column ? strideB : strideA;
    const int incx = column ? (transb == ZQBLAS_OP_N ? 1 : ldb) : (transa == ZQBLAS_OP_N ? lda : 1);
    const int incy = column ? 1 : ldc;
    if constexpr (Batched)
        return gemv_batched<Te, Ts, Tx, Ty>(handle, op, rows, cols, alpha, 0, M, offsetM, ldM, strideM, x, offsetx,
                                            incx, stridex, beta, 0, C, offsetC, incy, strideC, batchCount);
    else
        return gemv<Te, Ts, Tx, Ty>(handle, op, rows, cols, alpha, 0, M, offsetM, ldM, strideM, x, offsetx, incx,
                                    stridex, beta, 0, C, offsetC, incy, strideC, batchCount);
}

}  // namespace zqblaslt
