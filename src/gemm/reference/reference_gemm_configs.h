// The configurations of the reference GEMM launcher; their tile products are
// listed in gemm/reference/reference_tile_types.h.
#pragma once

// The reference GEMM launcher: X(Tc, X, Y) = compute type, A and B element, C and
// D element.
#define ZQ_REFERENCE_GEMM_CONFIGS(X)              \
    X(float, __tova_bfloat16, float)              \
    X(float, __tova_bfloat16, __tova_bfloat16)    \
    X(float2, char2, float2)                      \
    X(float, __half, float)                       \
    X(float, __half, __half)                      \
    X(__half, __half, __half)                     \
    X(float, int8_t, float)                       \
    X(int32_t, int8_t, int32_t)                   \
    X(double, double, double)                     \
    X(float, float, float)                        \
    X(float2, float2, float2)                     \
    X(double2, double2, double2)
