// Scalar and vector types of the kelp platform, and the host conversions of the
// platform's math library. Every type is a trivially copyable class in the global
// namespace: run-time type names and exported symbol names depend on that. The
// scalar types have default visibility, so that exported instances of templates
// over them stay exported.
#pragma once

#include <cstdint>
#include <cstring>
#if __has_include(<bit>)
#include <bit>
#endif

#if defined(__GNUC__)
#define ZQ_PLATFORM_API __attribute__((visibility("default")))
#else
#define ZQ_PLATFORM_API
#endif

// The code of a launch, memset, copy or synchronisation is the caller's to
// act on: a dropped one loses a refusal, or answers an earlier failure of the
// stream to no one. The runtime's calls that answer one are marked, and so
// are the library's own functions that pass one on: code built with
// ZQ_CHECK_RESULTS (the library) is told of every one it drops; tests and
// tools that clean up without looking are not.
#if defined(ZQ_CHECK_RESULTS)
#define ZQ_CHECKED [[nodiscard]]
#else
#define ZQ_CHECKED
#endif

// Element-type codes of the platform.
typedef enum tovaDataType_t : int {
    R_32F = 0,
    R_64F = 1,
    R_16F = 2,
    R_8I = 3,
    C_32F = 4,
    C_64F = 5,
    C_16F = 6,
    C_8I = 7,
    R_8U = 8,
    C_8U = 9,
    R_32I = 10,
    C_32I = 11,
    R_32U = 12,
    C_32U = 13,
    R_16BF = 14,
    C_16BF = 15,
    R_4I = 16,
    C_4I = 17,
    R_4U = 18,
    C_4U = 19,
    R_16I = 20,
    C_16I = 21,
    R_16U = 22,
    C_16U = 23,
    R_64I = 24,
    C_64I = 25,
    R_64U = 26,
    C_64U = 27,
    R_8F_E4M3 = 28,
    R_8F_E5M2 = 29,
} tovaDataType_t;

struct dim3 {
    unsigned int x = 1, y = 1, z = 1;
    constexpr dim3() = default;
    constexpr dim3(unsigned int x_, unsigned int y_ = 1, unsigned int z_ = 1) : x(x_), y(y_), z(z_) {}
};

struct alignas(8) float2 { float x, y; };
struct alignas(16) double2 { double x, y; };
struct alignas(2) char2 { signed char x, y; };

// IEEE binary16. Conversion to float is exact; every NaN becomes 0x7FFFFFFF.
struct ZQ_PLATFORM_API __half {
    uint16_t bits;
    ZQ_PLATFORM_API operator float() const;
};

// bfloat16: the upper 16 bits of a binary32.
struct ZQ_PLATFORM_API __tova_bfloat16 {
    uint16_t bits;
};

// fp8 e4m3 ("FN" variant: bias 7, no infinities, NaN = S.1111.111, max 448).
struct ZQ_PLATFORM_API __tova_fp8_e4m3 {
    uint8_t bits;
};

// Host conversions of the platform's math library (round to nearest even).
extern "C" {
ZQ_PLATFORM_API __half zq_math_func_host___float2half(float f);
ZQ_PLATFORM_API __half zq_math_func_host___double2half(double d);
ZQ_PLATFORM_API __half zq_math_func_host___int2half_rn(int i);
}

// Conversions used by device code and by the host functions above. They are
// inline, branch-light integer and float operations so that loops over lanes
// vectorise. All round to nearest even, keep subnormals and never trap.
namespace zq {

// The header serves C++17 programs as well as the library's C++20: without
// std::bit_cast the compiler's built-in form is used (still usable in constant
// expressions), and without that a byte copy, which makes the conversions
// below plain inline functions.
#if defined(__cpp_lib_bit_cast)
#define ZQ_BIT_CONSTEXPR constexpr
template <class To, class From>
constexpr To bit_copy(const From& from) noexcept { return std::bit_cast<To>(from); }
#elif defined(__has_builtin)
#if __has_builtin(__builtin_bit_cast)
#define ZQ_BIT_CONSTEXPR constexpr
template <class To, class From>
constexpr To bit_copy(const From& from) noexcept { return __builtin_bit_cast(To, from); }
#endif
#endif
#if !defined(ZQ_BIT_CONSTEXPR)
#define ZQ_BIT_CONSTEXPR inline
template <class To, class From>
inline To bit_copy(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "bit_copy needs types of one size");
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}
#endif

ZQ_BIT_CONSTEXPR uint32_t float_bits(float f) { return bit_copy<uint32_t>(f); }
ZQ_BIT_CONSTEXPR float bits_float(uint32_t w) { return bit_copy<float>(w); }

// c ? if_true : if_false as mask arithmetic. The conversions below compute every
// path and pick with this, so that the compiler keeps no branch (a branch
// around floating-point work stops loops over lanes from vectorising).
constexpr uint32_t select_bits(bool c, uint32_t if_true, uint32_t if_false) {
    const uint32_t m = 0u - uint32_t(c);
    return (if_true & m) | (if_false & ~m);
}

// binary16 -> binary32, exact. Every NaN becomes the positive all-ones NaN
// 0x7FFFFFFF, so printing one never shows a sign.
ZQ_BIT_CONSTEXPR float half_bits_to_float(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    const uint32_t mag = h & 0x7FFFu;
    // Normal numbers: move exponent and mantissa into place and rebias; the
    // all-ones exponent of infinity is rebiased twice so that it stays all ones.
    uint32_t bits = (mag << 13) + (112u << 23);
    bits += select_bits(mag >= 0x7C00u, 112u << 23, 0u);
    // Zero and subnormals: the mantissa counts units of 2^-24, exact in float.
    const uint32_t tiny = float_bits(float(int32_t(mag)) * 0x1p-24f);
    bits = select_bits(mag < 0x0400u, tiny, bits);
    return bits_float(select_bits(mag > 0x7C00u, 0x7FFFFFFFu, sign | bits));
}
ZQ_BIT_CONSTEXPR float half_to_float(__half h) { return half_bits_to_float(h.bits); }

// binary32 -> binary16. Overflow (|x| >= 65520) gives infinity; a NaN keeps its
// sign and its upper mantissa bits and is made quiet: sign | 0x7E00 | ((w >> 13) & 0x1FF).
ZQ_BIT_CONSTEXPR uint16_t float_to_half_bits(float f) {
    const uint32_t w = float_bits(f);
    const uint32_t sign = (w >> 16) & 0x8000u;
    const uint32_t a = w & 0x7FFFFFFFu;
    // Normal result: drop 13 mantissa bits and rebias, ties to even; a carry out
    // of the mantissa is the next binade, which is still the right encoding.
    const uint32_t rest = a & 0x1FFFu;
    uint32_t normal = (a >> 13) - (112u << 10);
    normal += (rest > 0x1000u) | ((rest == 0x1000u) & normal);
    // Subnormal or zero result: an integer count of 2^-24. Scaling is exact and
    // adding 2^23 rounds to an integer, ties to even; 1024 is the smallest normal.
    // The operand is clamped so that lanes taking another path stay in range.
    const float scaled = bits_float(select_bits(a < 0x38800000u, a, 0x38800000u)) * 0x1p24f;
    const uint32_t tiny = uint32_t(int32_t((scaled + 0x1p23f) - 0x1p23f));
    uint32_t h = select_bits(a < 0x38800000u, tiny, normal);
    h = select_bits(a >= 0x477FF000u, 0x7C00u, h);  // 65520 and above round to infinity
    h = select_bits(a > 0x7F800000u, 0x7E00u | ((a >> 13) & 0x1FFu), h);
    return uint16_t(sign | h);
}
ZQ_BIT_CONSTEXPR __half float_to_half(float f) { return __half{float_to_half_bits(f)}; }

// binary64 -> binary16 with a single rounding (never through float).
// NaN: sign | 0x7E00 | ((bits >> 42) & 0x1FF).
ZQ_BIT_CONSTEXPR __half double_to_half(double d) {
    const uint64_t w = bit_copy<uint64_t>(d);
    const uint16_t sign = uint16_t((w >> 48) & 0x8000u);
    const uint64_t a = w & 0x7FFFFFFFFFFFFFFFull;
    if (a > 0x7FF0000000000000ull) return __half{uint16_t(sign | 0x7E00u | ((a >> 42) & 0x1FFu))};
    if (a >= 0x40EFFE0000000000ull) return __half{uint16_t(sign | 0x7C00u)};  // >= 65520
    if (a >= 0x3F10000000000000ull) {                                        // >= 2^-14
        uint64_t h = (a >> 42) - (uint64_t(1008) << 10);
        const uint64_t rest = a & ((uint64_t(1) << 42) - 1);
        const uint64_t half_ulp = uint64_t(1) << 41;
        h += (rest > half_ulp) | ((rest == half_ulp) & h);
        return __half{uint16_t(sign | (h & 0x7FFFu))};
    }
    const double scaled = bit_copy<double>(a) * 0x1p24;
    const uint32_t m = uint32_t((scaled + 0x1p52) - 0x1p52);
    return __half{uint16_t(sign | m)};
}

// int -> binary16 through float: exact up to 2^24, where half has long
// overflowed, so this is one rounding. 0 gives +0.
ZQ_BIT_CONSTEXPR __half int_to_half(int i) { return float_to_half(float(i)); }

// bfloat16 widening: the 16 bits become the upper half of a float.
ZQ_BIT_CONSTEXPR float bf16_to_float(__tova_bfloat16 b) { return bits_float(uint32_t(b.bits) << 16); }

// The bf16 rounding rule on the bit pattern: w + 0x7FFF + ((w >> 16) & 1), upper
// 16 bits kept. Nearest even, overflow to infinity; NaN is not special (a NaN
// may come out as infinity or with another payload).
ZQ_BIT_CONSTEXPR __tova_bfloat16 bf16_rule(float f) {
    const uint32_t w = float_bits(f);
    return __tova_bfloat16{uint16_t((w + 0x7FFFu + ((w >> 16) & 1u)) >> 16)};
}

// Native float -> bfloat16: the rule above for numbers; a NaN keeps its sign
// and upper bits and is made quiet: (w >> 16) | 0x0040.
ZQ_BIT_CONSTEXPR __tova_bfloat16 float_to_bf16(float f) {
    const uint32_t w = float_bits(f);
    const uint16_t nan = uint16_t((w >> 16) | 0x0040u);
    return __tova_bfloat16{uint16_t(select_bits((w & 0x7FFFFFFFu) > 0x7F800000u, nan, bf16_rule(f).bits))};
}

// fp8 e4m3 (FN) -> float, exact. NaN (S.1111.111) becomes 0x7FFFFFFF.
ZQ_BIT_CONSTEXPR float fp8_to_float(__tova_fp8_e4m3 v) {
    const uint32_t sign = uint32_t(v.bits & 0x80u) << 24;
    const uint32_t mag = v.bits & 0x7Fu;
    const uint32_t normal = (mag << 20) + (120u << 23);                  // rebias
    const uint32_t tiny = float_bits(float(int32_t(mag)) * 0x1p-9f);       // units of 2^-9
    const uint32_t bits = select_bits(mag < 0x08u, tiny, normal);
    return bits_float(select_bits(mag == 0x7Fu, 0x7FFFFFFFu, sign | bits));
}

// fp8 e4m3 -> binary16, exact (every e4m3 value, subnormals included, is a
// normal half). NaN becomes the positive quiet half NaN 0x7FFF.
ZQ_BIT_CONSTEXPR __half fp8_to_half(__tova_fp8_e4m3 v) { return float_to_half(fp8_to_float(v)); }

// float -> fp8 e4m3, round to nearest even, saturating to +-448 (infinities
// included); NaN gives S.1111.111.
ZQ_BIT_CONSTEXPR __tova_fp8_e4m3 float_to_fp8(float f) {
    const uint32_t w = float_bits(f);
    const uint32_t sign = (w >> 24) & 0x80u;
    const uint32_t a = w & 0x7FFFFFFFu;
    // Normal result (>= 2^-6): below 448 rounding never passes 448.
    const uint32_t rest = a & 0xFFFFFu;
    uint32_t normal = (a >> 20) - (120u << 3);
    normal += (rest > 0x80000u) | ((rest == 0x80000u) & normal);
    // Subnormal or zero: an integer count of 2^-9 (8 is the smallest normal).
    const float scaled = bits_float(select_bits(a < 0x3C800000u, a, 0x3C800000u)) * 0x1p9f;
    const uint32_t tiny = uint32_t(int32_t((scaled + 0x1p23f) - 0x1p23f));
    uint32_t q = select_bits(a < 0x3C800000u, tiny, normal);
    q = select_bits(a >= 0x43E00000u, 0x7Eu, q);  // 448 and above saturate
    q = select_bits(a > 0x7F800000u, 0x7Fu, q);
    return __tova_fp8_e4m3{uint8_t(sign | q)};
}

}  // namespace zq

// binary16 arithmetic and comparisons: IEEE, one rounding to nearest even.
// Float carries more than twice the half precision, so computing in float and
// rounding once gives the correctly rounded half result.
inline __half operator+(__half a, __half b) { return zq::float_to_half(zq::half_to_float(a) + zq::half_to_float(b)); }
inline __half operator-(__half a, __half b) { return zq::float_to_half(zq::half_to_float(a) - zq::half_to_float(b)); }
inline __half operator*(__half a, __half b) { return zq::float_to_half(zq::half_to_float(a) * zq::half_to_float(b)); }
inline __half operator/(__half a, __half b) { return zq::float_to_half(zq::half_to_float(a) / zq::half_to_float(b)); }
inline __half operator-(__half a) { return __half{uint16_t(a.bits ^ 0x8000u)}; }
inline bool operator==(__half a, __half b) { return zq::half_to_float(a) == zq::half_to_float(b); }
inline bool operator<(__half a, __half b) { return zq::half_to_float(a) < zq::half_to_float(b); }
inline bool operator<=(__half a, __half b) { return zq::half_to_float(a) <= zq::half_to_float(b); }
inline bool operator>(__half a, __half b) { return zq::half_to_float(a) > zq::half_to_float(b); }
inline bool operator>=(__half a, __half b) { return zq::half_to_float(a) >= zq::half_to_float(b); }
