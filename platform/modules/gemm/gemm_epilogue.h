// The last step of every product: D = alpha * acc + beta * C in the epilogue
// type, converted once to D's element type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gemm_desc.h"
#include "zq_types.h"

namespace zqgemm {

// One column of D (and of C, read only when useBeta): `count` elements of `elem`.
struct ColumnOut {
    const std::byte* c;
    std::byte* d;
    Elem elem;
};

// d[i] = convert(alpha * acc[i] + beta * c[i]); with a null `acc`,
// d[i] = convert(beta * c[i]), zeros when beta is not used.
// float sums into float, half (round to nearest even) or bf16 D:
void finishColumn(const float* acc, float alpha, float beta, bool useBeta, ColumnOut out, int64_t count);
void finishColumn(const double* acc, double alpha, double beta, bool useBeta, ColumnOut out, int64_t count);
void finishColumn(const float2* acc, float2 alpha, float2 beta, bool useBeta, ColumnOut out, int64_t count);
void finishColumn(const double2* acc, double2 alpha, double2 beta, bool useBeta, ColumnOut out, int64_t count);
// finishColumn over the `cols` columns of a tile of float sums: column c's
// sums at acc + c * ldAcc, its C and D elements c * ldc and c * ldd elements
// on from those of `out`.
void finishTile(const float* acc, int64_t ldAcc, float alpha, float beta, bool useBeta, ColumnOut out, int64_t ldc,
                int64_t ldd, int64_t rows, int64_t cols);
// Exact integer sums into int32 D, with two's-complement wrap-around:
void finishColumn(const int32_t* acc, int32_t alpha, int32_t beta, bool useBeta, ColumnOut out, int64_t count);
// Exact integer sums converted to float, then alpha * x + beta * c in float:
void finishColumn(const int32_t* acc, float alpha, float beta, bool useBeta, ColumnOut out, int64_t count);

}  // namespace zqgemm
