// Definition of the launchers of zqblas::CalcBetaMultiDst and
// zqblas::CalcDstReduction, included only by their generated instantiation units.
#pragma once

#include "gemm/core/beta_scaling.h"
#include "gemm/core/beta_scaling_kernels.h"

namespace zqblas::splitk_detail {

// Tiles of 32 rows by 16 columns, one thread per element.
inline dim3 element_grid(int m, int n, unsigned z)
{
    // Rounds up to whole tiles by subtracting one before the shift and adding one after: m = 33, n
    // = 16 gives (32 >> 5) + 1 = 2 by (15 >> 4) + 1 = 1. Both sizes must be at least 1, since 0
    // wraps round in unsigned arithmetic and yields a huge grid.
    return dim3(((static_cast<unsigned>(m) - 1u) >> 5) + 1u, ((static_cast<unsigned>(n) - 1u) >> 4) + 1u, z);
}
// Must stay in step with the shifts by 5 and 4 in element_grid, or the grid no longer covers the
// matrix exactly.
inline constexpr dim3 kElementBlock{32, 16, 1};

}  // namespace zqblas::splitk_detail

namespace zqblas {

// Grid depth carries the batch, one layer per member; batch is not among the kernel's arguments.
template <class T, class TD, class TC, class TS, int Variant>
zqError_t CalcBetaMultiDst(ZQstream_st* stream, TD d, TC c, int m, int n, int ldd, int ldc, long long offset_d,
                           long long offset_c, long long stride_d, long long stride_c, TS beta, int batch,
                           zqblasFillMode_t uplo, bool isHermitian)
{
    using namespace splitk_detail;
    return static_cast<zqError_t>(zq::launch<&CalcBetaMultiDevDst<T, TD, TC, TS, Variant>>(
        element_grid(m, n, static_cast<unsigned>(batch)), kElementBlock, 0, stream, d, c, m, n, ldd, ldc, offset_d,
        offset_c, stride_d, stride_c, beta, uplo, isHermitian));
}

// Unlike CalcBetaMultiDst, the grid is one layer deep: splitk_nums travels as a kernel argument,
// so it adds no threads.
template <class T, class TR, class TS, int Variant>
zqError_t CalcDstReduction(ZQstream_st* stream, T* d, const T* c, const TR* reduc, unsigned int splitk_nums, int m,
                           int n, int ldd, int ldc, int ld_reduc, long long offset_d, long long offset_c,
                           long long offset_reduc, long long stride_reduc, TS beta, zqblasFillMode_t uplo,
                           bool isHermitian)
{
    using namespace splitk_detail;
    return static_cast<zqError_t>(zq::launch<&DevDstElementwiseAdd<T, TR, TS, Variant>>(
        element_grid(m, n, 1), kElementBlock, 0, stream, d, c, reduc, splitk_nums, m, n, ldd, ldc, ld_reduc,
        offset_d, offset_c, offset_reduc, stride_reduc, beta, uplo, isHermitian));
}

}  // namespace zqblas
