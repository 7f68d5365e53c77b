// The built-in tf32 matrix-vector product of the optimised single-precision
// path: y = alpha * A * x (+ beta * y) for a column-major m x n matrix A, with
// every element of A and x rounded to tf32 before it is multiplied.
#pragma once

#include <cstdint>
#include <cstring>

#include <zq_runtime.h>

namespace zqblaslt {

// tf32 rounding of a float: add 2^12 to its bit pattern and clear the 13 low
// bits (the mantissa rounded to 10 bits, halves away from zero; the largest
// finite values and NaNs whose payload lies in the low 12 bits become infinite).
inline float tf32_round(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits = (bits + 0x1000u) & ~0x1FFFu;
    std::memcpy(&v, &bits, sizeof bits);
    return v;
}

// Launches sgemvn_kernel<BetaIsZero, 512, 128, 4, 3> on `stream`: grid
// ceil(m / 128), blocks of 512 threads, the instance that does not read y when
// beta compares equal to 0. Each thread owns four consecutive rows (so m and
// lda are multiples of 4 and A is 16-byte aligned) and one of 16 column lanes;
// lane c sums tf32(x_j) * tf32(A_ij) over the columns j = c, c + 16, ... in
// ascending order, and the row's sum is lane 0 + lane 1 + ... + lane 15.
// Returns the launch's code (a refused configuration launches nothing).
ZQ_CHECKED int LaunchTf32GemvKernel(ZQstream_st* stream, int m, int n, float alpha, const float* A, int lda,
                                    const float* x, int incx, float beta, float* y, int incy);

}  // namespace zqblaslt
