// Element types, conversions and compute-type arithmetic of the reference GEMM.
// The kernel, the launcher and the tests' host model all use these, so the
// rounding of every step is defined in one place.
#pragma once

#include <cstdint>
#include <type_traits>

#include <zq_types.h>

namespace zqblaslt::refgemm {

template <class T>
inline constexpr bool is_complex_v = std::is_same_v<T, float2> || std::is_same_v<T, double2>;

// The matrix element behind a kernel operand type: `const X` or `X` in the
// strided form, `const X* const` or `X* const` in the pointer-array form.
template <class T>
struct element_of {
    using type = std::remove_cv_t<T>;
};
template <class T>
struct element_of<T* const> {
    using type = std::remove_cv_t<T>;
};
template <class T>
using element_t = typename element_of<T>::type;

// Widening of an A, B or C element into the compute type; always exact.
template <class Tc, class X>
constexpr Tc to_compute(X v) {
    if constexpr (std::is_same_v<Tc, X>) {
        return v;
    } else if constexpr (std::is_same_v<X, __half>) {
        static_assert(std::is_same_v<Tc, float>);
        return zq::half_to_float(v);
    } else if constexpr (std::is_same_v<X, __tova_bfloat16>) {
        static_assert(std::is_same_v<Tc, float>);
        return zq::bf16_to_float(v);
    } else if constexpr (std::is_same_v<X, signed char>) {
        static_assert(std::is_same_v<Tc, float> || std::is_same_v<Tc, int>);
        return Tc(v);
    } else {
        static_assert(std::is_same_v<X, char2> && std::is_same_v<Tc, float2>);
        return float2{float(v.x), float(v.y)};
    }
}

// Result in the compute type to a D element; narrowing rounds to nearest even.
template <class Y, class Tc>
constexpr Y from_compute(Tc r) {
    if constexpr (std::is_same_v<Tc, Y>) {
        return r;
    } else if constexpr (std::is_same_v<Y, __half>) {
        static_assert(std::is_same_v<Tc, float>);
        return zq::float_to_half(r);
    } else {
        static_assert(std::is_same_v<Y, __tova_bfloat16> && std::is_same_v<Tc, float>);
        return zq::float_to_bf16(r);
    }
}

// Zero test of alpha and beta: -0 is zero, NaN is not; a complex value is zero
// only when both parts are; a half counts by its exact widening.
template <class Tc>
constexpr bool is_zero(Tc v) {
    if constexpr (is_complex_v<Tc>) {
        return v.x == 0 && v.y == 0;
    } else if constexpr (std::is_same_v<Tc, __half>) {
        return zq::half_to_float(v) == 0.0f;
    } else {
        return v == Tc(0);
    }
}

// The compute type's product and sum, each one rounding (or exact 32-bit
// two's-complement wrap-around for int). Complex: p.re = u.re v.re - u.im v.im,
// p.im = u.re v.im + u.im v.re; sums are componentwise.
template <class Tc>
constexpr Tc mul(Tc a, Tc b) {
    if constexpr (is_complex_v<Tc>) {
        return Tc{a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x};
    } else if constexpr (std::is_same_v<Tc, int>) {
        return int(uint32_t(a) * uint32_t(b));
    } else {
        return a * b;
    }
}

template <class Tc>
constexpr Tc add(Tc a, Tc b) {
    if constexpr (is_complex_v<Tc>) {
        return Tc{a.x + b.x, a.y + b.y};
    } else if constexpr (std::is_same_v<Tc, int>) {
        return int(uint32_t(a) + uint32_t(b));
    } else {
        return a + b;
    }
}

template <class Tc>
constexpr Tc conj(Tc v) {
    if constexpr (is_complex_v<Tc>) {
        return Tc{v.x, -v.y};
    } else {
        return v;
    }
}

template <class Tc>
constexpr Tc zero() {
    if constexpr (is_complex_v<Tc>) {
        return Tc{0, 0};
    } else if constexpr (std::is_same_v<Tc, __half>) {
        return __half{0};
    } else {
        return Tc(0);
    }
}

// The operand characters of the kernel variants.
inline constexpr char kOpN = 'N';
inline constexpr char kOpT = 'T';
inline constexpr char kOpC = 'C';

}  // namespace zqblaslt::refgemm
