// A host model of the flexible-bias and int8-quantising element arithmetic,
// operation by operation in double with explicit rounding (tests/epilogue's
// model of the types), and the single-precision GELU of the tanh form.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "epilogue/epilogue_test_support.h"

namespace flex {

using namespace ep;

// x * y in t: float and double natively, half rounded once from the exact
// product, bf16 multiplied in float and rounded, int wrapping.
inline double mul_in(tovaDataType_t t, double x, double y)
{
    switch (t) {
    case R_32F: return float(x) * float(y);
    case R_64F: return x * y;
    case R_16F: return round_half(x * y);
    case R_16BF: return round_bf16(float(x) * float(y));
    default: return wrap_int(int64_t(x) * int64_t(y));
    }
}

inline float bits_float(uint32_t b)
{
    return std::bit_cast<float>(b);
}

// GELU in single precision: the polynomial tanh below |t| = 0.6, 1 - 2 / (2^(2|t| / ln 2) + 1)
// above, 1 from 9.010914, with t's sign.
inline float gelu(float g)
{
    const float q = (g * g) * bits_float(0x3D372713) + 1.0f;
    const float t = (g * q) * bits_float(0x3F4C422A);
    const float a = std::fabs(t);
    float h;
    if (a < bits_float(0x3F19999A)) {
        const float u = t * t;
        float c = std::fma(u, bits_float(0x3C80F082), bits_float(0xBD563CAE));
        c = std::fma(c, u, bits_float(0x3E085941));
        c = std::fma(c, u, bits_float(0xBEAAA9ED));
        h = std::fma(c * u, t, t);
    } else {
        const float e = std::exp2(a * bits_float(0x4038AA3B));
        h = std::fma(1.0f / (e + 1.0f), -2.0f, 1.0f);
    }
    if (a >= bits_float(0x41102CB4))
        h = 1.0f;
    return (g * (std::copysign(h, t) + 1.0f)) * 0.5f;
}

// One operation of t: the exact result of f rounded as t rounds.
inline double in_type(tovaDataType_t t, double exact)
{
    switch (t) {
    case R_32F: return round_float(exact);
    case R_16F: return round_half(exact);
    case R_16BF: return round_bf16(round_float(exact));
    default: return exact;
    }
}

inline double hardswish(tovaDataType_t t, double v)
{
    if (t == R_32I)
        return v < -3 ? 0 : v > 3 ? v : double((int32_t(v) + 3) * int32_t(v) / 6);
    if (v < -3)
        return 0.0;
    if (v > 3)
        return v;
    const double s = in_type(t, v + 3);
    const double p = in_type(t, v * s);
    return in_type(t, p / 6);
}

// act 0 none, 1 ReLU, 2 GELU, 3 hardswish, of a value of t.
inline double activate(tovaDataType_t t, int act, double v)
{
    switch (act) {
    case 1: return v > 0 ? v : 0.0;
    case 2: return convert(R_32F, t, gelu(float(convert(t, R_32F, v))));
    case 3: return hardswish(t, v);
    default: return v;
    }
}

// The flexible-bias element: act(c + T(k * A(b))), without the bias term in mode 0.
inline double element(tovaDataType_t T, tovaDataType_t B, tovaDataType_t A, int mode, int act, double c, double b,
                      double k)
{
    double v = c;
    if (mode != 0)
        v = add_in(T, c, convert(A, T, mul_in(A, k, convert(B, A, b))));
    return activate(T, act, v);
}

}  // namespace flex
