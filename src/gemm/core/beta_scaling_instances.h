// The instances of the beta-scaling and split-k reduction launchers.
#pragma once

// D = beta * C: X(T, TD, TC, TS) = element type, how D and C are given (a
// pointer, a read-only pointer, or an array of matrix pointers), scalar type.
#define ZQ_BETA_SCALING_INSTANCES(X)                          \
    X(__half, __half*, __half*, __half)                       \
    X(float, float*, float*, float)                           \
    X(float, float*, const float*, float)                     \
    X(double, double*, double*, double)                       \
    X(double, double*, const double*, double)                 \
    X(float2, float2*, float2*, float2)                       \
    X(float2, float2*, const float2*, float2)                 \
    X(double2, double2*, double2*, double2)                   \
    X(double2, double2*, const double2*, double2)             \
    X(__half, __half* const*, __half* const*, __half)         \
    X(float, float* const*, float* const*, float)             \
    X(double, double* const*, double* const*, double)         \
    X(float2, float2* const*, float2* const*, float2)         \
    X(double2, double2* const*, double2* const*, double2)             \
    X(__tova_bfloat16, __tova_bfloat16*, __tova_bfloat16*, float)     \
    X(__tova_bfloat16, __tova_bfloat16*, const __tova_bfloat16*, float) \
    X(__tova_bfloat16, __tova_bfloat16* const*, __tova_bfloat16* const*, float) \
    X(__half, __half*, __half*, float)                                \
    X(__half, __half* const*, __half* const*, float)                  \
    X(int32_t, int32_t*, int32_t*, int32_t)                           \
    X(int32_t, int32_t*, const int32_t*, int32_t)                     \
    X(int32_t, int32_t* const*, int32_t* const*, int32_t)

// D = sum of the split-k partial results + beta * C: X(T, TR, TS) = element
// type of C and D, type of the partial results (and of the sum), scalar type.
#define ZQ_SPLITK_REDUCTION_INSTANCES(X) \
    X(__half, float, __half)             \
    X(float, float, float)               \
    X(double, double, double)            \
    X(float2, float2, float2)            \
    X(double2, double2, double2)         \
    X(__tova_bfloat16, float, float)     \
    X(__tova_bfloat16, __tova_bfloat16, float) \
    X(__half, float, float)              \
    X(int32_t, int32_t, int32_t)
