// The instances of the GEMM roads that are this library's own: which template
// instances the kernel selector, the Q200 road, the deterministic path, the
// split-k executors and the built-in 1m1n1k launcher are compiled for.
#pragma once

// The kernel selector: X(Ti, To, Tc) = A and B element, C and D element, scalar
// type; both forms of each.
#define ZQ_KERNEL_SELECTOR_INSTANCES(X) \
    X(__half, __half, __half)           \
    X(float, float, float)              \
    X(double, double, double)           \
    X(float2, float2, float2)           \
    X(double2, double2, double2)

// The rows of the mixed-precision GEMM whose roads are this library's own
// (A and B element, C and D element, scalar type): the kernel selector, the
// Q200 road, the deterministic path, the split-k executors and the built-in
// 1m1n1k launcher have an instance of each, strided and pointer-array forms.
#define ZQ_MIXED_ROAD_INSTANCES(X)              \
    X(__half, __half, float)                    \
    X(__half, float, float)                     \
    X(int8_t, int32_t, int32_t)                 \
    X(int8_t, float, float)                     \
    X(__tova_bfloat16, __tova_bfloat16, float)  \
    X(__tova_bfloat16, float, float)

// The kernel selector's instances beyond the front's and the mixed rows':
// complex int8, which the selection problem cannot describe (both forms).
#define ZQ_SELECTOR_ONLY_INSTANCES(X) \
    X(char2, float2, float2)

// The kernel selector's fp8 instances (strided form only).
#define ZQ_FP8_SELECTOR_INSTANCES(X)                    \
    X(__tova_fp8_e4m3, float, float)                    \
    X(__tova_fp8_e4m3, __tova_bfloat16, float)
