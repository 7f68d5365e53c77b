// The zero and one tests that the GEMM front applies to host alpha and beta.
// A value is zero when every part compares equal to 0 (either sign; a NaN is
// not zero). It is one when it lies within a fixed tolerance of 1 (complex: of
// 1 + 0i); the tolerances are the decimal constants below, not the machine
// epsilons, and a NaN part makes a value neither zero nor one.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include <zqblasLt.h>

namespace zqblaslt {

inline constexpr double kSingleOneTolerance = 1.19209e-07;
inline constexpr double kDoubleOneTolerance = 2.22045e-16;
inline constexpr double kHalfOneTolerance = 0.001954;

template <class T>
inline constexpr bool is_complex_scalar = std::is_same_v<T, float2> || std::is_same_v<T, double2>;

template <class T>
bool is_zero(const T& v)
{
    if constexpr (std::is_same_v<T, __half>)
        return zq::half_to_float(v) == 0.0f;
    else if constexpr (is_complex_scalar<T>)
        return v.x == 0 && v.y == 0;
    else
        return v == T(0);
}

template <class T>
bool is_one(const T& v)
{
    if constexpr (std::is_same_v<T, __half>) {
        // 1.0 as the host conversion gives it, on every call.
        const float one = zq::half_to_float(zq_math_func_host___double2half(1.0));
        return std::fabs(static_cast<double>(zq::half_to_float(v) - one)) < kHalfOneTolerance;
    } else if constexpr (std::is_same_v<T, float>) {
        return std::fabs(static_cast<double>(v - 1.0f)) < kSingleOneTolerance;
    } else if constexpr (std::is_same_v<T, double>) {
        return std::fabs(v - 1.0) < kDoubleOneTolerance;
    } else if constexpr (std::is_same_v<T, float2>) {
        return std::fabs(static_cast<double>(v.x - 1.0f)) < kSingleOneTolerance &&
               std::fabs(static_cast<double>(v.y)) < kSingleOneTolerance;
    } else if constexpr (std::is_same_v<T, double2>) {
        return std::fabs(v.x - 1.0) < kDoubleOneTolerance && std::fabs(v.y) < kDoubleOneTolerance;
    } else {
        return v == T(1);
    }
}

}  // namespace zqblaslt
