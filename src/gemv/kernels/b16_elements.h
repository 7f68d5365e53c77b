// Element conversions of the 16-bit GEMV kernels: widening to single precision
// is exact (a half by the IEEE conversion, a bfloat16 as the upper half of the
// float pattern); narrowing happens once, at the store: a half to nearest even
// (65520 and above become infinity), a bfloat16 by the platform's native
// conversion, a float unchanged.
#pragma once

#include <type_traits>

#include <zq_types.h>

namespace zqblaslt::gemv_impl {

inline float widen(__tova_bfloat16 v)
{
    return zq::bf16_to_float(v);
}
inline float widen(__half v)
{
    return zq::half_to_float(v);
}
inline float widen(float v)
{
    return v;
}

template <class To>
inline To narrow(float v)
{
    if constexpr (std::is_same_v<To, __tova_bfloat16>) {
        return zq::float_to_bf16(v);
    } else if constexpr (std::is_same_v<To, __half>) {
        return zq::float_to_half(v);
    } else {
        return v;
    }
}

}  // namespace zqblaslt::gemv_impl
