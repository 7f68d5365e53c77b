// The type configurations of the built-in unaligned GEMM kernels, per family
// of kernel names.
#pragma once

// The type configurations of a family: X(TA, TC, TCompute, ...) = A and B
// element, C and D element, scalar type; every kernel name of the family has an
// instance of each, in the strided and both pointer-array forms. The trailing
// arguments are passed through to X.
#define ZQ_UNALIGNED_TYPES_b16(X, ...)                        \
    X(__half, __half, __half, __VA_ARGS__)                    \
    X(__half, __half, float, __VA_ARGS__)                     \
    X(__half, float, float, __VA_ARGS__)                      \
    X(__tova_bfloat16, __tova_bfloat16, float, __VA_ARGS__)   \
    X(__tova_bfloat16, float, float, __VA_ARGS__)
#define ZQ_UNALIGNED_TYPES_b32(X, ...) X(float, float, float, __VA_ARGS__)
#define ZQ_UNALIGNED_TYPES_b8(X, ...)           \
    X(signed char, int, int, __VA_ARGS__)       \
    X(signed char, float, float, __VA_ARGS__)

// The type configurations of the block-scaled fp8 kernels: X(TA = TB, TC = TD, ...).
#define ZQ_UNALIGNED_SCALE_TYPES(X, ...)                       \
    X(__tova_fp8_e4m3, __tova_bfloat16, __VA_ARGS__)           \
    X(__tova_fp8_e4m3, float, __VA_ARGS__)
