// Scalar conversions checked against references built from first principles:
// values of every encoding computed with ldexp in double and rounding by search
// over the sorted table of all finite values.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "zq_types.h"

namespace {

// Decodes by the binary16 layout: 1 sign, 5 exponent and 10 mantissa bits. An exponent of 0 means
// a subnormal, man * 2^-24; otherwise the hidden bit adds 1024, so 0x3C00 gives 1024 * 2^(15-25) =
// 1. Exponent 31 is not treated specially: 0x7C00 would come out as 65536, so callers must sort
// out infinities and NaNs first.
double half_value(uint16_t h) {
    const int exp = (h >> 10) & 0x1F;
    const int man = h & 0x3FF;
    const double mag = exp == 0 ? std::ldexp(man, -24) : std::ldexp(1024 + man, exp - 25);
    return (h & 0x8000) ? -mag : mag;
}

// Same scheme with 4 exponent and 3 mantissa bits. The top exponent still holds ordinary numbers:
// 0x7E gives (8+6) * 2^5 = 448, the largest finite value. 0x7F and 0xFF would decode to a number
// here too, so callers must treat them as NaN beforehand.
double fp8_value(uint8_t v) {
    const int exp = (v >> 3) & 0xF;
    const int man = v & 7;
    const double mag = exp == 0 ? std::ldexp(man, -9) : std::ldexp(8 + man, exp - 10);
    return (v & 0x80) ? -mag : mag;
}

// Round-to-nearest-even by search over the non-negative finite codes of a
// format, given in ascending order of value (codes ascend with value).
// Returns the code of |x| without sign; `overflow` decides beyond the maximum.
struct Format {
    // Must start with 0 and ascend, because round_magnitude does a binary search and uses the
    // index it finds as the code.
    std::vector<double> values;  // values[code] for code 0..max_code
    double overflow_threshold;   // |x| >= this gives `overflow_code`
    uint32_t overflow_code;
};

// Expects mag to be non-negative and not NaN; a NaN fails every comparison and would come back as
// the largest finite code.
uint32_t round_magnitude(const Format& fmt, double mag) {
    if (mag >= fmt.overflow_threshold) return fmt.overflow_code;
    const auto it = std::upper_bound(fmt.values.begin(), fmt.values.end(), mag);
    // Reached when mag is at or above the largest finite value yet under the threshold, as for
    // halves from 65504 up to but not including 65520.
    if (it == fmt.values.end()) return uint32_t(fmt.values.size() - 1);
    const uint32_t hi = uint32_t(it - fmt.values.begin());
    const uint32_t lo = hi - 1;  // values[0] == 0 <= mag
    const double dlo = mag - fmt.values[lo], dhi = fmt.values[hi] - mag;
    if (dlo < dhi) return lo;
    if (dhi < dlo) return hi;
    // On a tie the even code wins. Neighbouring codes differ by one, so their lowest bit is also
    // the lowest mantissa bit, even across a change of exponent: 1 + 2^-11 lies between 0x3C00 and
    // 0x3C01 and gives 0x3C00.
    return (lo & 1) ? hi : lo;
}

const Format& half_format() {
    // Built once, on first use, as the tests look values up many thousands of times.
    static const Format fmt = [] {
        Format f;
        for (uint32_t c = 0; c <= 0x7BFF; ++c) f.values.push_back(half_value(uint16_t(c)));
        // Halfway between 65504 and 65536, the next step of 32. The tie itself goes to infinity
        // because 0x7BFF is odd, hence the >= in round_magnitude.
        f.overflow_threshold = 65520.0;
        f.overflow_code = 0x7C00;
        return f;
    }();
    return fmt;
}

// Takes the sign with signbit so that -0.0 yields 0x8000, and rounds only the magnitude, which is
// valid because round-to-nearest-even is symmetric about zero. x must not be NaN.
uint16_t ref_to_half(double x) {
    const uint16_t sign = std::signbit(x) ? 0x8000 : 0;
    if (std::isinf(x)) return sign | 0x7C00;
    return uint16_t(sign | round_magnitude(half_format(), std::fabs(x)));
}

uint16_t half_bits_of(float f) { return zq_math_func_host___float2half(f).bits; }

// Every value of interest around each adjacent pair of finite halves: the
// values themselves, their midpoint and the floats either side of it.
template <class Real>
std::vector<Real> boundary_points() {
    std::vector<Real> pts;
    // Stops one short of 0x7BFF so that c + 1 is still finite; the last value, 65504, is added
    // after the loop.
    for (uint32_t c = 0; c < 0x7BFF; ++c) {
        const Real lo = Real(half_value(uint16_t(c))), hi = Real(half_value(uint16_t(c + 1)));
        // Exact in float as well as double: a half has 11 significant bits and the midpoint needs
        // at most 12.
        const Real mid = (lo + hi) / 2;
        pts.insert(pts.end(), {lo, mid, std::nextafter(mid, Real(0)), std::nextafter(mid, Real(1e6))});
    }
    // Covers the edge of overflow: 65519.99 must still round down to 65504, while 65520 and above
    // become infinity.
    for (Real v : {Real(65504), Real(65519.99), Real(65520), Real(65536), Real(1e30)}) pts.push_back(v);
    return pts;
}

}  // namespace

TEST(TypesConversions, TypesAreTriviallyCopyableGlobalClasses) {
    static_assert(std::is_trivially_copyable_v<__half> && sizeof(__half) == 2);
    static_assert(std::is_trivially_copyable_v<__tova_bfloat16> && sizeof(__tova_bfloat16) == 2);
    static_assert(std::is_trivially_copyable_v<__tova_fp8_e4m3> && sizeof(__tova_fp8_e4m3) == 1);
    static_assert(std::is_trivially_copyable_v<float2> && sizeof(float2) == 8);
    static_assert(std::is_trivially_copyable_v<double2> && sizeof(double2) == 16);
    static_assert(std::is_trivially_copyable_v<char2> && sizeof(char2) == 2);
    static_assert(std::is_trivially_copyable_v<dim3> && sizeof(dim3) == 12);
    // These are Itanium ABI names: the length, then the identifier, with P for pointer and K for
    // const. A type moved into a namespace would get a nested name and fail here.
    EXPECT_STREQ(typeid(__half).name(), "6__half");
    EXPECT_STREQ(typeid(const __tova_bfloat16*).name(), "PK15__tova_bfloat16");
    EXPECT_STREQ(typeid(__tova_fp8_e4m3).name(), "15__tova_fp8_e4m3");
    EXPECT_STREQ(typeid(float2*).name(), "P6float2");
    EXPECT_STREQ(typeid(double2).name(), "7double2");
    EXPECT_STREQ(typeid(char2).name(), "5char2");
}

TEST(TypesConversions, EveryHalfWidensExactlyAndRoundTrips) {
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        const __half h{uint16_t(c)};
        const float f = h;  // the exported operator
        const bool nan = ((c >> 10) & 0x1F) == 0x1F && (c & 0x3FF) != 0;
        if (nan) {
            // Each half NaN widens to this one pattern, losing sign and payload, so it cannot join
            // the round-trip checks below.
            ASSERT_EQ(std::bit_cast<uint32_t>(f), 0x7FFFFFFFu) << std::hex << c;
            continue;
        }
        const double expect = ((c & 0x7FFF) == 0x7C00) ? ((c & 0x8000) ? -INFINITY : INFINITY) : half_value(uint16_t(c));
        ASSERT_EQ(double(f), expect) << std::hex << c;
        // Needed because -0.0 == 0.0 passes the comparison above; only the sign bit tells 0x8000
        // from 0x0000.
        ASSERT_EQ(std::signbit(f), (c & 0x8000) != 0) << std::hex << c;
        ASSERT_EQ(half_bits_of(f), c) << std::hex << c;
        ASSERT_EQ(zq_math_func_host___double2half(double(f)).bits, c) << std::hex << c;
    }
}

TEST(TypesConversions, FloatToHalfRoundsToNearestEven) {
    for (float x : boundary_points<float>()) {
        ASSERT_EQ(half_bits_of(x), ref_to_half(x)) << x;
        ASSERT_EQ(half_bits_of(-x), ref_to_half(-double(x))) << -x;
    }
    // A sparse sweep over all float encodings, subnormal floats included.
    for (uint64_t w = 0; w < 0x7F800000u; w += 40961) {
        const float x = std::bit_cast<float>(uint32_t(w));
        ASSERT_EQ(half_bits_of(x), ref_to_half(x)) << std::hex << w;
    }
    struct Case { float in; uint16_t out; };
    // The small powers of two are in units of 2^-24, the smallest half: 0.5 ties to 0, 0.75 rounds
    // to 1, and 1.5 ties to the even 2. For the last NaN, mantissa 0x402000 shifted right by 13
    // leaves 0x201, giving 0xFE01.
    const Case cases[] = {
        {1.0f, 0x3C00}, {-0.0f, 0x8000}, {65504.0f, 0x7BFF}, {65520.0f, 0x7C00}, {-INFINITY, 0xFC00},
        {0x1p-24f, 0x0001}, {0x1p-25f, 0x0000}, {0x1.8p-25f, 0x0001}, {0x1.8p-24f, 0x0002},
        {1.0f + 0x1p-11f, 0x3C00}, {1.0f + 0x1.8p-10f, 0x3C02},
        // NaN keeps sign and upper payload, made quiet.
        {std::bit_cast<float>(0x7F800001u), 0x7E00}, {std::bit_cast<float>(0xFFC02000u), 0xFE01},
    };
    for (const Case& c : cases) EXPECT_EQ(half_bits_of(c.in), c.out) << c.in;
}

TEST(TypesConversions, DoubleToHalfRoundsOnce) {
    for (double x : boundary_points<double>()) {
        ASSERT_EQ(zq_math_func_host___double2half(x).bits, ref_to_half(x)) << x;
        ASSERT_EQ(zq_math_func_host___double2half(-x).bits, ref_to_half(-x)) << x;
    }
    // Just above a tie: rounding through float would land on the tie and go even.
    const double above_tie = 1.0 + 0x1p-11 + 0x1p-40;
    EXPECT_EQ(zq_math_func_host___float2half(float(above_tie)).bits, 0x3C00);
    EXPECT_EQ(zq_math_func_host___double2half(above_tie).bits, 0x3C01);
    EXPECT_EQ(zq_math_func_host___double2half(1.0).bits, 0x3C00);
    EXPECT_EQ(zq_math_func_host___double2half(std::bit_cast<double>(0xFFF8040000000000ull)).bits, 0xFE01);
}

TEST(TypesConversions, IntToHalf) {
    struct Case { int in; uint16_t out; };
    // From 2048 to 4096 halves are 2 apart, so odd integers are ties: 2049 goes down to 2048
    // (0x6800) and 2051 up to 2052 (0x6802), both even codes.
    const Case cases[] = {{0, 0x0000}, {1, 0x3C00}, {-1, 0xBC00}, {2049, 0x6800}, {2051, 0x6802},
                          {65504, 0x7BFF}, {65519, 0x7BFF}, {65520, 0x7C00},
                          {std::numeric_limits<int>::max(), 0x7C00}, {std::numeric_limits<int>::min(), 0xFC00}};
    for (const Case& c : cases) EXPECT_EQ(zq_math_func_host___int2half_rn(c.in).bits, c.out) << c.in;
}

TEST(TypesConversions, HalfArithmeticRoundsOnce) {
    // Includes the smallest and largest subnormals, the smallest normal, the largest finite value
    // and both zeros, so the pairs reach underflow, overflow and signed zero results.
    const uint16_t samples[] = {0x0001, 0x03FF, 0x0400, 0x3555, 0x3BFF, 0x3C00, 0x3C01, 0x4248, 0x5A3F, 0x7BFF,
                                0x8001, 0xB800, 0xC00F, 0xF0F0, 0x0000, 0x8000};
    for (uint16_t x : samples)
        for (uint16_t y : samples) {
            const __half a{x}, b{y};
            // Sums, differences and products of two halves are exact in double. A quotient is
            // rounded to 53 bits, which is enough that rounding it again to 11 bits gives the same
            // result as rounding once.
            const double va = half_value(x), vb = half_value(y);
            EXPECT_EQ((a + b).bits, ref_to_half(va + vb)) << x << " " << y;
            EXPECT_EQ((a - b).bits, ref_to_half(va - vb)) << x << " " << y;
            EXPECT_EQ((a * b).bits, ref_to_half(va * vb)) << x << " " << y;
            // Skips both zeros, as -0.0 != 0 is false too; 0/0 would be a NaN, which ref_to_half
            // cannot handle.
            if (vb != 0) {
                EXPECT_EQ((a / b).bits, ref_to_half(va / vb)) << x << " " << y;
            }
            EXPECT_EQ(a < b, va < vb);
            // Compares values, not bits: 0x0000 and 0x8000 must be equal.
            EXPECT_EQ(a == b, va == vb);
        }
}

TEST(TypesConversions, Bfloat16NativeNarrowing) {
    auto ref = [](float x) -> uint16_t {
        const uint32_t w = std::bit_cast<uint32_t>(x);
        // A bfloat16 is the upper half of a float, so clearing the lower 16 bits gives the
        // neighbour towards zero.
        const uint32_t lo = w & 0xFFFF0000u;
        const double d = std::fabs(double(x));
        const double dlo = std::fabs(double(std::bit_cast<float>(lo)));
        const double span = std::ldexp(1.0, std::ilogb(std::bit_cast<float>(lo | 0x00010000u)) - 7);
        const double below = d - dlo, above = dlo + span - d;  // the next bf16 up, inf when it overflows
        if (below < above || (below == above && ((lo >> 16) & 1) == 0)) return uint16_t(lo >> 16);
        // Adding one to the code moves away from zero for either sign, and a full mantissa carries
        // into the exponent: 0x3FFF becomes 0x4000, and 0x7F7F becomes infinity, 0x7F80.
        return uint16_t((lo >> 16) + 1);
    };
    // The counter is 64 bits wide because a 32-bit one could never exceed the bound and the loop
    // would not end. Each step adds 3 to the upper half and 4 to the lower, varying both the kept
    // and the discarded bits.
    for (uint64_t w = 0; w <= 0xFFFFFFFFu; w += 65537 * 3 + 1) {
        const float x = std::bit_cast<float>(uint32_t(w));
        if (std::isnan(x)) continue;
        ASSERT_EQ(zq::float_to_bf16(x).bits, ref(x)) << std::hex << w;
        ASSERT_EQ(std::bit_cast<uint32_t>(zq::bf16_to_float(zq::float_to_bf16(x))) >> 16, ref(x));
    }
    struct Case { uint32_t in; uint16_t out; };
    // The first two are ties, settled by the even code: 0x3F80 stays, 0x3F81 goes up to 0x3F82.
    // NaNs keep their upper bits and gain the quiet bit: 0xFFA1 becomes 0xFFE1.
    const Case cases[] = {{0x3F808000u, 0x3F80}, {0x3F818000u, 0x3F82}, {0x3F808001u, 0x3F81},
                          {0x7F7FFFFFu, 0x7F80}, {0xFF7F8000u, 0xFF80}, {0x00008000u, 0x0000},
                          {0x7F800001u, 0x7FC0}, {0xFFA12345u, 0xFFE1}};
    for (const Case& c : cases) EXPECT_EQ(zq::float_to_bf16(std::bit_cast<float>(c.in)).bits, c.out) << std::hex << c.in;
}

TEST(TypesConversions, Fp8E4m3) {
    Format fmt;
    for (uint32_t c = 0; c <= 0x7E; ++c) fmt.values.push_back(fp8_value(uint8_t(c)));
    // Equal to the largest finite value, so larger magnitudes all give 0x7E and the search never
    // runs off the end of the table.
    fmt.overflow_threshold = 448.0;  // saturating variant
    fmt.overflow_code = 0x7E;
    for (uint32_t c = 0; c <= 0xFF; ++c) {
        const __tova_fp8_e4m3 v{uint8_t(c)};
        if ((c & 0x7F) == 0x7F) {
            EXPECT_EQ(std::bit_cast<uint32_t>(zq::fp8_to_float(v)), 0x7FFFFFFFu);
            EXPECT_EQ(zq::fp8_to_half(v).bits, 0x7FFF);
            continue;
        }
        ASSERT_EQ(double(zq::fp8_to_float(v)), fp8_value(uint8_t(c))) << c;
        ASSERT_EQ(half_value(zq::fp8_to_half(v).bits), fp8_value(uint8_t(c))) << c;
        // Catches a lost sign on -0.0, which the value comparison above would accept: 0x80 shifted
        // by 8 is the half's sign bit, 0x8000.
        ASSERT_EQ(zq::fp8_to_half(v).bits & 0x8000, (c & 0x80) << 8) << c;
        ASSERT_EQ(zq::float_to_fp8(zq::fp8_to_float(v)).bits, c) << c;
        // Also leaves out the negative codes, since round_magnitude returns no sign.
        if (c < 0x7E) {  // ties and their neighbours between adjacent codes
            const float lo = float(fp8_value(uint8_t(c))), hi = float(fp8_value(uint8_t(c + 1)));
            const float mid = (lo + hi) / 2;
            for (float x : {mid, std::nextafter(mid, 0.0f), std::nextafter(mid, 1e9f)})
                ASSERT_EQ(zq::float_to_fp8(x).bits, round_magnitude(fmt, x)) << x;
        }
    }
    EXPECT_EQ(zq::float_to_fp8(1e6f).bits, 0x7E);
    EXPECT_EQ(zq::float_to_fp8(-INFINITY).bits, 0xFE);
    // Masks the sign, so a NaN of either sign passes.
    EXPECT_EQ(zq::float_to_fp8(NAN).bits & 0x7F, 0x7F);
    EXPECT_EQ(zq::float_to_fp8(0x1p-10f).bits, 0x00);  // tie with zero goes even
    EXPECT_EQ(zq::float_to_fp8(0x1.8p-9f).bits, 0x02);
}

// The conversions are constant expressions, and loops over many values (which
// the compiler vectorises) give the same results as the references.
TEST(TypesConversions, ConstantAndVectorisedForms) {
    static_assert(zq::float_to_half_bits(1.0f) == 0x3C00 && zq::half_bits_to_float(0x0001) == 0x1p-24f);
    static_assert(zq::float_to_fp8(-500.0f).bits == 0xFE && zq::fp8_to_float(__tova_fp8_e4m3{0x01}) == 0x1p-9f);
    // Neighbours near 1 are 2^-7 apart: 1 + 2^-8 is a tie and goes to the even 0x3F80, while 1 +
    // 1.5 * 2^-8 is three quarters of the way up and gives 0x3F81.
    static_assert(zq::float_to_bf16(1.0f + 0x1p-8f).bits == 0x3F80 && zq::bf16_rule(1.0f + 0x1.8p-8f).bits == 0x3F81);

    std::vector<uint16_t> halves(65536), back(65536);
    std::vector<float> widened(65536);
    // Conversions run in bare loops from array to array and are checked afterwards, because an
    // ASSERT in the body can return early and would hinder vectorising. The index doubles as the
    // input code.
    for (size_t i = 0; i < halves.size(); ++i) halves[i] = uint16_t(i);
    for (size_t i = 0; i < halves.size(); ++i) widened[i] = zq::half_bits_to_float(halves[i]);
    for (size_t i = 0; i < halves.size(); ++i) back[i] = zq::float_to_half_bits(widened[i]);
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        if ((c & 0x7FFF) > 0x7C00) {  // NaN: the all-ones float NaN, back to the all-ones quiet half NaN
            ASSERT_EQ(std::bit_cast<uint32_t>(widened[c]), 0x7FFFFFFFu) << std::hex << c;
            ASSERT_EQ(back[c], 0x7FFF) << std::hex << c;
            continue;
        }
        const bool inf = (c & 0x7FFF) == 0x7C00;
        ASSERT_EQ(double(widened[c]), inf ? ((c & 0x8000) ? -INFINITY : INFINITY) : half_value(uint16_t(c))) << std::hex << c;
        ASSERT_EQ(back[c], c) << std::hex << c;
    }

    const std::vector<float> points = boundary_points<float>();
    std::vector<uint16_t> narrowed(points.size());
    // Negated so that the narrowing loop also handles the sign bit; boundary_points yields no
    // negative values.
    for (size_t i = 0; i < points.size(); ++i) narrowed[i] = zq::float_to_half_bits(-points[i]);
    for (size_t i = 0; i < points.size(); ++i) ASSERT_EQ(narrowed[i], ref_to_half(-double(points[i]))) << points[i];

    std::vector<float> fp8_widened(256);
    std::vector<__half> fp8_halves(256);
    for (size_t i = 0; i < 256; ++i) fp8_widened[i] = zq::fp8_to_float(__tova_fp8_e4m3{uint8_t(i)});
    for (size_t i = 0; i < 256; ++i) fp8_halves[i] = zq::fp8_to_half(__tova_fp8_e4m3{uint8_t(i)});
    for (uint32_t c = 0; c < 256; ++c) {
        if ((c & 0x7F) == 0x7F) {
            ASSERT_EQ(std::bit_cast<uint32_t>(fp8_widened[c]), 0x7FFFFFFFu);
            ASSERT_EQ(fp8_halves[c].bits, 0x7FFF);
            continue;
        }
        ASSERT_EQ(double(fp8_widened[c]), fp8_value(uint8_t(c))) << c;
        ASSERT_EQ(half_value(fp8_halves[c].bits), fp8_value(uint8_t(c))) << c;
    }
}
