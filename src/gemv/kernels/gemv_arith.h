// Scalar rules shared by every GEMV kernel and driver: the zero and one tests
// of alpha and beta, the TF32 reduction of single-precision operands, scalar
// arguments given by value or per batch entry in device memory, and batch
// entries given by stride or by pointer array.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include <zq_types.h>

namespace zqblaslt::gemv_impl {

// alpha counts as zero by an ordered comparison: -0 does, a NaN does not.
template <class T>
constexpr bool is_zero(T v)
{
    return v == T(0);
}

// beta counts as one when |beta - 1|, formed in its own precision and compared
// in double, lies strictly below the precision's bound (just below 2^-23 for
// float, just above 2^-52 for double). A NaN never counts.
template <class T>
constexpr double kOneBound = std::is_same_v<T, float> ? 1.19209e-07 : 2.22045e-16;

template <class T>
inline bool is_one(T v)
{
    if constexpr (std::is_integral_v<T>) {
        return v == T(1);  // integer scalars are tested exactly
    } else {
        return static_cast<double>(std::fabs(v - T(1))) < kOneBound<T>;
    }
}

// Complex scalars: zero when both parts are, one when the real part is one
// and the imaginary part lies below the same bound.
inline bool is_zero(float2 v)
{
    return v.x == 0.0f && v.y == 0.0f;
}
inline bool is_zero(double2 v)
{
    return v.x == 0.0 && v.y == 0.0;
}
inline bool is_one(float2 v)
{
    return is_one(v.x) && static_cast<double>(std::fabs(v.y)) < kOneBound<float>;
}
inline bool is_one(double2 v)
{
    return is_one(v.x) && std::fabs(v.y) < kOneBound<double>;
}

// Half-precision scalars are tested in single precision: zero is +0 or -0
// only (the smallest subnormal is not zero, a NaN is not), and beta counts as
// one when |float(beta) - float(half(1.0))|, formed in single precision and
// widened to double, lies strictly below 0.001954: the seven halves
// 0x3BFC ... 0x3C02.
template <class T>
bool zqblas_is_zero(T v);
template <>
inline bool zqblas_is_zero<__half>(__half v)
{
    return zq::half_to_float(v) == 0.0f;
}
inline bool is_zero(__half v)
{
    return zqblas_is_zero(v);
}
inline bool is_one(__half v)
{
    const float one = zq::half_to_float(zq_math_func_host___double2half(1.0));
    return static_cast<double>(std::fabs(zq::half_to_float(v) - one)) < 0.001954;
}

// The element behind an operand argument: Ta or Ty itself, or what a
// per-batch pointer of the pointer-array form points to.
template <class T>
using element_t = std::remove_cv_t<std::remove_pointer_t<std::remove_cv_t<T>>>;

// alpha zero with beta one leaves y as it is.
template <class T>
inline bool nothing_to_do(T alpha, T beta)
{
    return is_zero(alpha) && is_one(beta);
}

// The TF32 reduction of a single-precision operand: half of the dropped range
// added to the bit pattern, then the low 13 bits cleared (ties away from zero,
// a carry may reach the exponent; infinities and NaNs are not special).
inline float tf32(float v)
{
    return std::bit_cast<float>((std::bit_cast<uint32_t>(v) + 0x1000u) & 0xFFFFE000u);
}

// A scalar argument: the value itself (host scalars), or device memory holding
// one value per batch entry, `stride` elements apart. The offset is the 32-bit
// product of the batch index and the stride's low 32 bits.
template <class T>
inline T scalar_of(T value, unsigned, long long)
{
    return value;
}

template <class T>
inline T scalar_of(const T* values, unsigned b, long long stride)
{
    return values[static_cast<int32_t>(b * static_cast<uint32_t>(stride))];
}

// Batch entry b of an operand: strided (Ta is the element) or a pointer array
// (Ta is the per-batch pointer), with the shift added either way.
template <class Ta>
inline auto entry_of(const Ta* base, unsigned b, long long shift, long long stride)
{
    if constexpr (std::is_pointer_v<Ta>) {
        return static_cast<const std::remove_pointer_t<Ta>*>(base[b]) + shift;
    } else {
        return base + static_cast<long long>(b) * stride + shift;
    }
}

template <class Ty>
inline auto output_of(Ty* base, unsigned b, long long shift, long long stride)
{
    if constexpr (std::is_pointer_v<std::remove_const_t<Ty>>) {
        return static_cast<std::remove_pointer_t<std::remove_const_t<Ty>>*>(base[b]) + shift;
    } else {
        return base + static_cast<long long>(b) * stride + shift;
    }
}

}  // namespace zqblaslt::gemv
