// The type configurations of the matrix layout transform.
#pragma once

// The matrix layout transform: X(T, Ts, A type code, scale type code) = element
// type of A, B and C, type of alpha, beta and the arithmetic, and the two codes
// that select them; each pair has a kernel for every order of A, B and C.
#define ZQ_TRANSFORM_TYPES(X)                \
    X(float, float, R_32F, R_32F)            \
    X(__half, __half, R_16F, R_16F)          \
    X(__half, float, R_16F, R_32F)           \
    X(__tova_bfloat16, float, R_16BF, R_32F) \
    X(int8_t, float, R_8I, R_32F)            \
    X(int32_t, float, R_32I, R_32F)
