#include "gemv/int8/i8gemv_blocks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zqblaslt::i8gemv_impl {

namespace {

// Rows known at compile time (the kernels' tiles of 8 and 64 rows) let the
// loops run as whole vectors. Unsigned sums wrap like the device's 32-bit
// integer arithmetic.
template <int Rows>
[[gnu::target_clones("avx2", "default")]] void fixed_row_totals(const int8_t* A, long long lda, const int8_t* x,
                                                                int cols, int32_t* totals)
{
    uint32_t acc[Rows] = {};
    for (int j = 0; j < cols; ++j) {
        const int8_t* const column = A + j * lda;
        const int32_t xj = x[j];
        for (int i = 0; i < Rows; ++i) acc[i] += static_cast<uint32_t>(column[i] * xj);
    }
    for (int i = 0; i < Rows; ++i) totals[i] = static_cast<int32_t>(acc[i]);
}

}  // namespace

void row_totals(const int8_t* A, long long lda, const int8_t* x, int rows, int cols, int32_t* totals)
{
    if (rows == 64) return fixed_row_totals<64>(A, lda, x, cols, totals);
    if (rows == 8) return fixed_row_totals<8>(A, lda, x, cols, totals);
    for (int i = 0; i < rows; ++i) {
        uint32_t s = 0;
        for (int j = 0; j < cols; ++j) s += static_cast<uint32_t>(A[i + j * lda] * x[j]);
        totals[i] = static_cast<int32_t>(s);
    }
}

[[gnu::target_clones("avx2", "default")]] void column_totals(const int8_t* A, long long lda, const int8_t* x,
                                                             int rows, int cols, int32_t* totals)
{
    for (int j = 0; j < cols; ++j) {
        const int8_t* const column = A + j * lda;
        uint32_t s = 0;
        for (int i = 0; i < rows; ++i) s += static_cast<uint32_t>(column[i] * x[i]);
        totals[j] = static_cast<int32_t>(s);
    }
}

int32_t truncated(float v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

bool quick_exit(float alpha, float beta)
{
    return alpha == 0.0f && static_cast<double>(std::fabs(beta - 1.0f)) < 1.19209e-07;
}

bool quick_exit(int32_t alpha, int32_t beta)
{
    return alpha == 0 && beta == 1;
}

void store_total(float& y, float alpha, float beta, int32_t total)
{
    const float t = alpha * static_cast<float>(total);
    y = beta == 0.0f ? t : beta * y + t;
}

void store_total(int32_t& y, int32_t alpha, int32_t beta, int32_t total)
{
    const int32_t t = wrap_mul(alpha, total);
    y = beta == 0 ? t : wrap_add(t, wrap_mul(beta, y));
}

float slice_partial(float alpha, int32_t total)
{
    return alpha * static_cast<float>(total);
}

float slice_partial(int32_t alpha, int32_t total)
{
    return static_cast<float>(wrap_mul(alpha, total));
}

void store_combined(float& y, float beta, float sum)
{
    y = beta == 0.0f ? sum : beta * y + sum;
}

void store_combined(int32_t& y, int32_t beta, float sum)
{
    y = truncated(beta == 0 ? sum : static_cast<float>(beta) * static_cast<float>(y) + sum);
}

}  // namespace zqblaslt::i8gemv_impl
