// The integer work of the optimised int8 GEMV kernels: exact dot products of
// int8 operands in wrapping 32-bit arithmetic (where every order of addition
// gives the same sum), and the scalar rules of their epilogues.
#pragma once

#include <cstdint>

#include "gemv/kernels/int8_isa.h"

namespace zqblaslt::i8gemv_impl {

// The totals on each instruction path give the same sums: avx2 (and avx512
// without VNNI) widen to 16 bits and use multiply-adds of 16-bit pairs (exact:
// a pair of int8 products stays within 32768); avx512vnni adds four byte
// products per 32-bit lane; portable is a plain loop.
//
// totals[i] = sum over j < cols of A[i + j * lda] * x[j], for i < rows.
void row_totals(const int8_t* A, long long lda, const int8_t* x, int rows, int cols, int32_t* totals,
                Int8Isa isa = best_int8_isa());

// totals[j] = sum over i < rows of A[i + j * lda] * x[i], for j < cols.
void column_totals(const int8_t* A, long long lda, const int8_t* x, int rows, int cols, int32_t* totals,
                   Int8Isa isa = best_int8_isa());

inline int32_t wrap_mul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t wrap_add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A float as a 32-bit integer rounded toward zero; out of range saturates, a
// NaN gives 0 (the device conversion's behaviour).
int32_t truncated(float v);

// The quick exit of the kernels that take beta: alpha zero and beta one
// (float: within 1.19209e-07; int: exactly).
bool quick_exit(float alpha, float beta);
bool quick_exit(int32_t alpha, int32_t beta);

// Outputs y[i] of count rows (or columns) from their totals T: float
// alpha * float(T) (+ beta * y, y read only for a beta other than 0); int
// alpha * T + beta * y, wrapping.
void store_totals(float* y, float alpha, float beta, const int32_t* totals, int count);
void store_totals(int32_t* y, int32_t alpha, int32_t beta, const int32_t* totals, int count);

// A split slice's partial: alpha * float(T), or float(alpha * T) for int.
float slice_partial(float alpha, int32_t total);
float slice_partial(int32_t alpha, int32_t total);

// The combine's result from the sum of the slices: sum, or beta * y + sum
// (int: beta and y through float, the result truncated).
void store_combined(float& y, float beta, float sum);
void store_combined(int32_t& y, int32_t beta, float sum);

}  // namespace zqblaslt::i8gemv_impl
