// A GEMM with one column (n = 1) or one row (m = 1) in C, handed to the GEMV
// driver in place into C: y = alpha * op(M) * x + beta * y with the host
// scalars, for every batch member.
#pragma once

#include <zqblasLt.h>

#include "gemm/core/gemm_request.h"
#include "gemv/gemv.h"

namespace zqblaslt {

enum class GemvShape { Column, Row };

// Column (n = 1): op(A) times B's one column into D's column. Row (m = 1): B,
// transposed against its storage, times A's one row into D's row. D is the
// product's output in place (its C); Tc is the driver's execution and scalar
// type, Ti the matrix's and x's, To y's.
template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t gemv_for_gemm(GemvShape shape, const GemmRequest<Batched, Ti, To, Tc>& r)
{
    const bool column = shape == GemvShape::Column;
    const zqblasOperation_t transa = r.transa, transb = r.transb;
    const zqblasOperation_t op = column ? transa : (transb == ZQBLAS_OP_N ? ZQBLAS_OP_T : ZQBLAS_OP_N);
    int rows, cols;
    if (column) {
        rows = transa == ZQBLAS_OP_N ? r.m : r.k;
        cols = transa == ZQBLAS_OP_N ? r.k : r.m;
    } else {
        rows = transb == ZQBLAS_OP_N ? r.k : r.n;
        cols = transb == ZQBLAS_OP_N ? r.n : r.k;
    }
    const auto& M = column ? r.A : r.B;
    const auto& x = column ? r.B : r.A;
    const int incx = column ? (transb == ZQBLAS_OP_N ? 1 : r.B.ld) : (transa == ZQBLAS_OP_N ? r.A.ld : 1);
    const int incy = column ? 1 : r.D.ld;
    if constexpr (Batched)
        return zqblaslt_gemv_template<Tc, Tc, const Ti*, To* const>(
            r.handle, op, rows, cols, r.alpha, 0, M.data, M.offset, M.ld, M.stride, x.data, x.offset, incx, x.stride,
            r.beta, 0, r.D.data, r.D.offset, incy, r.D.stride, r.batchCount);
    else
        return zqblaslt_gemv_template<Tc, Tc, Ti, To>(r.handle, op, rows, cols, r.alpha, 0, M.data, M.offset, M.ld,
                                                      M.stride, x.data, x.offset, incx, x.stride, r.beta, 0, r.D.data,
                                                      r.D.offset, incy, r.D.stride, r.batchCount);
}

}  // namespace zqblaslt
