// Device arithmetic helpers against double references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "zq_device.h"

namespace {

// Error in units of the float spacing at the exact result: 3.0 has exponent 1, so one ulp there is
// 2^-22. The exact value must not be zero, which has no exponent to scale by.
double ulps(float got, double exact) {
    const double ulp = std::ldexp(1.0, std::ilogb(float(exact)) - 23);
    return std::fabs(double(got) - exact) / ulp;
}

}  // namespace

// Within the accuracy of a single-precision math library: a couple of ulps.
TEST(DeviceMath, FunctionsAreAccurate) {
    for (float x : {-9.5f, -1.25f, -0.3f, 1e-4f, 0.5f, 0.88f, 3.0f, 7.75f}) {
        EXPECT_LE(ulps(zq::tanh(x), std::tanh(double(x))), 2.0) << x;
        EXPECT_LE(ulps(zq::exp(x), std::exp(double(x))), 2.0) << x;
        EXPECT_LE(ulps(zq::exp2(x), std::exp2(double(x))), 2.0) << x;
        // The reference is exact, as the square of a 24-bit significand fits in a double.
        EXPECT_LE(ulps(zq::pow(x, 2.0f), double(x) * x), 2.0) << x;
        // Half an ulp is the bound of a correctly rounded result, tighter than for the functions
        // above.
        EXPECT_LE(ulps(zq::rcp(x), 1.0 / x), 0.5) << x;
    }
}

TEST(DeviceMath, FusedMultiplyAddRoundsOnce) {
    const float a = 1.0f + 0x1p-23f;  // a*a = 1 + 2^-22 + 2^-46 is not a float
    const float c = -(1.0f + 0x1p-22f);
    // Rounding the product first would give 1 + 2^-22, and adding c would then leave 0 instead of
    // 2^-46.
    EXPECT_EQ(zq::fma(a, a, c), 0x1p-46f);
    const float2 r = zq::fma2(float2{a, 2.0f}, float2{a, 3.0f}, float2{c, 1.0f});
    EXPECT_EQ(r.x, 0x1p-46f);
    EXPECT_EQ(r.y, 7.0f);
}

TEST(DeviceMath, BytePermute) {
    const uint32_t x = 0x77665544u, y = 0x33221100u;  // bytes numbered 0-3 from y, 4-7 from x
    struct Case { uint32_t selector, result; };
    const Case cases[] = {
        {0x01000504u, 0x11005544u},  // {4, 5, 0, 1}
        {0x03020706u, 0x33227766u},  // {6, 7, 2, 3}
        {0x07060504u, x},
        {0x03020100u, y},
        {0x0C080400u, 0x00004400u},  // selectors of 8 and more give zero
    };
    // Selector byte i picks result byte i, lowest first: in 0x01000504 the low byte 04 takes 0x44
    // from x.
    for (const Case& c : cases) EXPECT_EQ(zq::byte_perm(x, y, c.selector), c.result) << std::hex << c.selector;
}

TEST(DeviceMath, PackedFp8Widening) {
    struct Case { uint16_t packed; uint16_t lo, hi; };
    // The low byte widens into h[0] and the high byte into h[1]. Subnormals of the narrow format
    // become normal halves: 7 * 2^-9 is 1.75 * 2^-7, or 0x2300.
    const Case cases[] = {
        {0x3878u, 0x5C00u, 0x3C00u},  // 256, 1
        {0x81FEu, 0xDF00u, 0x9800u},  // -448, -2^-9 (subnormal)
        {0x7F07u, 0x2300u, 0x7FFFu},  // 7 * 2^-9, NaN
    };
    for (const Case& c : cases) {
        const auto h = zq::fp8x2_to_half2(c.packed);
        EXPECT_EQ(h[0].bits, c.lo) << std::hex << c.packed;
        EXPECT_EQ(h[1].bits, c.hi) << std::hex << c.packed;
    }
}
