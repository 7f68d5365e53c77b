// Families of compute types, as the matmul tables group them.
#pragma once

#include <zqblasLt.h>

inline bool is_half_compute(zqblasComputeType_t c)
{
    return c == ZQBLAS_COMPUTE_16F || c == ZQBLAS_COMPUTE_16F_PEDANTIC;
}

// Plain single precision: 32F and its pedantic form.
inline bool is_single_compute(zqblasComputeType_t c)
{
    return c == ZQBLAS_COMPUTE_32F || c == ZQBLAS_COMPUTE_32F_PEDANTIC;
}

// Single precision with any of its fast variants.
inline bool is_any_single_compute(zqblasComputeType_t c)
{
    return is_single_compute(c) || c == ZQBLAS_COMPUTE_32F_FAST_16F || c == ZQBLAS_COMPUTE_32F_FAST_16BF ||
           c == ZQBLAS_COMPUTE_32F_FAST_TF32;
}

inline bool is_double_compute(zqblasComputeType_t c)
{
    return c == ZQBLAS_COMPUTE_64F || c == ZQBLAS_COMPUTE_64F_PEDANTIC;
}

inline bool is_int_compute(zqblasComputeType_t c)
{
    return c == ZQBLAS_COMPUTE_32I || c == ZQBLAS_COMPUTE_32I_PEDANTIC;
}
