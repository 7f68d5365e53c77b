// Arithmetic, math functions and bit manipulation of device code.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "zq_types.h"

namespace zq {

// Single precision math of the device library. tanh, exp, exp2 and pow are
// the host C library's (faithfully rounded); rcp is the correctly rounded 1/x.
inline float tanh(float x) { return std::tanh(x); }
inline float exp(float x) { return std::exp(x); }
inline float exp2(float x) { return std::exp2(x); }
inline float pow(float x, float y) { return std::pow(x, y); }
inline float rcp(float x) { return 1.0f / x; }

// Fused multiply-add: one rounding.
inline float fma(float a, float b, float c) { return std::fma(a, b, c); }
// Two independent fused multiply-adds.
inline float2 fma2(float2 a, float2 b, float2 c) { return float2{std::fma(a.x, b.x, c.x), std::fma(a.y, b.y, c.y)}; }

// Byte permute: of the eight bytes y0..y3 (numbers 0-3) and x0..x3 (numbers
// 4-7), result byte i is the byte numbered by selector byte i; a selector
// byte of 8 or more gives 0.
inline uint32_t byte_perm(uint32_t x, uint32_t y, uint32_t selector) {
    const uint64_t bytes = (uint64_t(x) << 32) | y;
    uint32_t out = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const uint32_t s = (selector >> (8 * i)) & 0xFFu;
        const uint32_t b = s < 8 ? uint32_t(bytes >> (8 * s)) & 0xFFu : 0u;
        out |= b << (8 * i);
    }
    return out;
}

// Two packed fp8 e4m3 values (low byte first) widened exactly to half.
inline std::array<__half, 2> fp8x2_to_half2(uint16_t packed) {
    return {fp8_to_half(__tova_fp8_e4m3{uint8_t(packed)}), fp8_to_half(__tova_fp8_e4m3{uint8_t(packed >> 8)})};
}

}  // namespace zq
