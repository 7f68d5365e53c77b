// Element arithmetic of the epilogue kernels over float, double, __half, int
// and bf16: the conversions between them, the sum, product, ReLU and atomic
// addition of each type. One conversion serves every table of the family (bias
// value to the output type, pre-activation value to the auxiliary type, the
// accumulator to the bias type): they agree wherever two of them meet.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include <zq_device_memory.h>
#include <zq_types.h>

namespace zqblaslt::epilogue {

template <class T>
inline constexpr bool is_16bit_float = std::is_same_v<T, __half> || std::is_same_v<T, __tova_bfloat16>;

// float or double as they are, 16-bit types widened exactly to float.
template <class T>
constexpr auto widen(T x)
{
    if constexpr (std::is_same_v<T, __half>)
        return zq::half_to_float(x);
    else if constexpr (std::is_same_v<T, __tova_bfloat16>)
        return zq::bf16_to_float(x);
    else
        return x;
}

// Truncation toward zero. NaN gives 0 and values outside int32 saturate, so
// that no input makes the conversion undefined.
constexpr int32_t truncate_to_int(double x)
{
    if (!(x == x))
        return 0;
    const double clamped = x < -2147483648.0 ? -2147483648.0 : (x > 2147483647.0 ? 2147483647.0 : x);
    return static_cast<int32_t>(clamped);
}

// double -> bf16 with one rounding to nearest even: narrowed to float rounding
// to odd (truncated, lowest bit set when inexact), which keeps the information
// the bf16 rule needs, then the bf16 rule. A NaN gives 0x7FFF.
constexpr __tova_bfloat16 double_to_bf16(double d)
{
    if (!(d == d))
        return __tova_bfloat16{0x7FFF};
    const float nearest = static_cast<float>(d);
    uint32_t bits = std::bit_cast<uint32_t>(nearest);
    const double back = nearest;
    if (back != d) {
        const bool awayFromZero = d < 0 ? back < d : back > d;
        bits -= awayFromZero ? 1u : 0u;  // the truncation: one step back toward zero
        bits |= 1u;
    }
    return zq::bf16_rule(std::bit_cast<float>(bits));
}

// From -> To, each pair rounded once to nearest even where it rounds; to int by
// truncate_to_int; float and 16-bit floats to bf16 by the device's conversion,
// int to bf16 through float by the bf16 rule.
template <class To, class From>
constexpr To convert(From x)
{
    if constexpr (std::is_same_v<To, From>) {
        return x;
    } else if constexpr (std::is_same_v<To, int32_t>) {
        return truncate_to_int(static_cast<double>(widen(x)));
    } else if constexpr (std::is_same_v<From, int32_t>) {
        const float f = static_cast<float>(x);
        if constexpr (std::is_same_v<To, double>)
            return static_cast<double>(x);
        else if constexpr (std::is_same_v<To, __tova_bfloat16>)
            return zq::bf16_rule(f);
        else
            return convert<To>(f);
    } else if constexpr (std::is_same_v<To, float> || std::is_same_v<To, double>) {
        return static_cast<To>(widen(x));
    } else if constexpr (std::is_same_v<From, double>) {
        if constexpr (std::is_same_v<To, __half>)
            return zq::double_to_half(x);
        else
            return double_to_bf16(x);
    } else if constexpr (std::is_same_v<To, __half>) {
        return zq::float_to_half(widen(x));
    } else {
        return zq::float_to_bf16(widen(x));
    }
}

// x + y in T: half rounded once, bf16 added in float and rounded by the bf16
// rule, int wrapping.
template <class T>
constexpr T add_in(T x, T y)
{
    if constexpr (std::is_same_v<T, int32_t>)
        return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
    else if constexpr (std::is_same_v<T, __tova_bfloat16>)
        return zq::bf16_rule(widen(x) + widen(y));
    else
        return x + y;
}

// The ReLU's test: x >= 0, NaN fails; bf16 and half compared widened.
template <class T>
constexpr bool passes_relu(T x)
{
    if constexpr (std::is_same_v<T, int32_t>)
        return x > -1;
    else
        return widen(x) >= 0;
}

// max(x, 0) with every value that is not above zero (-0 and NaN included)
// stored as +0.
template <class T>
constexpr T relu(T x)
{
    return widen(x) > 0 ? x : T{};
}

// Atomic addition of v into *p: relaxed, in T (half rounding every addition,
// bf16 by the bf16 rule in a compare-and-swap loop, int wrapping).
template <class T>
void atomic_add_in(T* p, T v)
{
    if constexpr (std::is_same_v<T, __tova_bfloat16>)
        zq::atomic_add(p, widen(v));
    else
        zq::atomic_add(p, v);
}

}  // namespace zqblaslt::epilogue
