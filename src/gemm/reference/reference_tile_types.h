// The type pairs of the reference GEMM's tile products.
#pragma once

// The tile products of the reference GEMM launcher: X(Tc, X) = compute type and
// A and B element, one for every pair that ZQ_REFERENCE_GEMM_CONFIGS uses.
#define ZQ_REFERENCE_TILE_TYPES(X) \
    X(float, __tova_bfloat16)      \
    X(float2, char2)               \
    X(float, __half)               \
    X(__half, __half)              \
    X(float, int8_t)               \
    X(int32_t, int8_t)             \
    X(double, double)              \
    X(float, float)                \
    X(float2, float2)              \
    X(double2, double2)
