// The element arithmetic that the flexible-bias and int8-quantising epilogues
// add to the common epilogue arithmetic (epilogue/element_arith.h): the
// coefficient product in its own type, and ReLU, GELU and hardswish as these
// epilogues evaluate them for each output type.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include <zq_device_math.h>

#include "epilogue/element_arith.h"

namespace zqblaslt::fused {

using epilogue::add_in;
using epilogue::convert;
using epilogue::widen;

// x * y in A: half rounded once, bf16 multiplied in float and rounded by the
// bf16 rule, int wrapping.
template <class A>
constexpr A mul_in(A x, A y)
{
    if constexpr (std::is_same_v<A, int32_t>)
        return static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(y));
    else if constexpr (std::is_same_v<A, __tova_bfloat16>)
        return zq::bf16_rule(widen(x) * widen(y));
    else
        return x * y;
}

// GELU in its tanh form in single precision, with the device's tanh
// evaluation: an odd polynomial below |t| = 0.6, 1 - 2 / (exp(2|t|) + 1)
// above, exactly 1 from 9.010914, the sign of t copied last.
inline float gelu_tanh_form(float g)
{
    constexpr auto f = [](uint32_t bits) { return std::bit_cast<float>(bits); };
    float q = g * g;
    q = q * f(0x3D372713);  // 0.044715
    q = q + 1.0f;
    const float t = (g * q) * f(0x3F4C422A);  // sqrt(2 / pi)
    const float a = std::fabs(t);
    float h;
    if (a < f(0x3F19999A)) {  // 0.6
        const float u = t * t;
        float c = zq::fma(u, f(0x3C80F082), f(0xBD563CAE));
        c = zq::fma(c, u, f(0x3E085941));
        c = zq::fma(c, u, f(0xBEAAA9ED));
        c = c * u;
        h = zq::fma(c, t, t);
    } else {
        const float e = zq::exp2(a * f(0x4038AA3B));  // exp(2a)
        const float rho = zq::rcp(e + 1.0f);
        h = zq::fma(rho, -2.0f, 1.0f);
    }
    if (a >= f(0x41102CB4))  // 9.010914: tanh is 1 in single precision
        h = 1.0f;
    h = std::copysign(h, t);
    return (g * (h + 1.0f)) * 0.5f;
}

// 0 below -3, v above 3, else v (v + 3) / 6, in T's own arithmetic (int
// dividing toward zero; bf16 rounding each step by the bf16 rule).
template <class T>
T hardswish(T v)
{
    if constexpr (std::is_same_v<T, int32_t>) {
        if (v < -3)
            return 0;
        if (v > 3)
            return v;
        return (v + 3) * v / 6;
    } else if constexpr (std::is_same_v<T, __tova_bfloat16>) {
        const float w = widen(v);
        if (w < -3.0f)
            return __tova_bfloat16{0};
        if (w > 3.0f)
            return v;
        const float s = widen(zq::bf16_rule(w + 3.0f));
        const float p = widen(zq::bf16_rule(w * s));
        return zq::bf16_rule(p / 6.0f);
    } else {
        const T three = convert<T>(3.0f), six = convert<T>(6.0f);
        if (v < convert<T>(-3.0f))
            return T{};
        if (v > three)
            return v;
        T s = v + three;
        s = v * s;
        return s / six;
    }
}

// The activation `Act` (0 none, 1 ReLU, 2 GELU, 3 hardswish) of an element of T.
template <int Act, class T>
T activate(T v)
{
    if constexpr (Act == 1)
        return epilogue::relu(v);
    else if constexpr (Act == 2)
        return convert<T>(gelu_tanh_form(convert<float>(v)));
    else if constexpr (Act == 3)
        return hardswish(v);
    else
        return v;
}

// Calls f.template operator()<Act>() for the run-time activation code.
template <class F>
void with_activation(int act, F&& f)
{
    switch (act) {
    case 1: f.template operator()<1>(); break;
    case 2: f.template operator()<2>(); break;
    case 3: f.template operator()<3>(); break;
    default: f.template operator()<0>(); break;
    }
}

}  // namespace zqblaslt::fused
