// Scalar and vector types of the kelp platform, and the host conversions of the
// platform's math library. Every type is a trivially copyable class in the global
// namespace: run-time type names and exported symbol names depend on that.
#pragma once

#include <cstdint>

#if defined(__GNUC__)
#define ZQ_PLATFORM_API __attribute__((visibility("default")))
#else
#define ZQ_PLATFORM_API
#endif

// Element-type codes of the platform.
typedef enum tovaDataType_t {
    ZQ_R_32F = 0,
    ZQ_R_64F = 1,
    ZQ_R_16F = 2,
    ZQ_R_8I = 3,
    ZQ_C_32F = 4,
    ZQ_C_64F = 5,
    ZQ_C_16F = 6,
    ZQ_C_8I = 7,
    ZQ_R_8U = 8,
    ZQ_C_8U = 9,
    ZQ_R_32I = 10,
    ZQ_C_32I = 11,
    ZQ_R_32U = 12,
    ZQ_C_32U = 13,
    ZQ_R_16BF = 14,
    ZQ_C_16BF = 15,
    ZQ_R_4I = 16,
    ZQ_C_4I = 17,
    ZQ_R_4U = 18,
    ZQ_C_4U = 19,
    ZQ_R_16I = 20,
    ZQ_C_16I = 21,
    ZQ_R_16U = 22,
    ZQ_C_16U = 23,
    ZQ_R_64I = 24,
    ZQ_C_64I = 25,
    ZQ_R_64U = 26,
    ZQ_C_64U = 27,
    ZQ_R_8F_E4M3 = 28,
    ZQ_R_8F_E5M2 = 29,
} tovaDataType_t;

struct dim3 {
    unsigned int x = 1, y = 1, z = 1;
    constexpr dim3() = default;
    constexpr dim3(unsigned int x_, unsigned int y_ = 1, unsigned int z_ = 1) : x(x_), y(y_), z(z_) {}
};

struct float2 { float x, y; };
struct double2 { double x, y; };
struct char2 { signed char x, y; };

// IEEE binary16. Conversion to float is exact; every NaN becomes 0x7FFFFFFF.
struct __half {
    uint16_t bits;
    ZQ_PLATFORM_API operator float() const;
};

// bfloat16: the upper 16 bits of a binary32.
struct __tova_bfloat16 {
    uint16_t bits;
};

// fp8 e4m3 ("FN" variant: bias 7, no infinities, NaN = S.1111.111, max 448).
struct __tova_fp8_e4m3 {
    uint8_t bits;
};

// Host conversions of the platform's math library (round to nearest even).
extern "C" {
ZQ_PLATFORM_API __half zq_math_func_host___float2half(float f);
ZQ_PLATFORM_API __half zq_math_func_host___double2half(double d);
ZQ_PLATFORM_API __half zq_math_func_host___int2half_rn(int i);
}
