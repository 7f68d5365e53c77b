// Each matrix multiply-accumulate step against a plain loop over the fixed
// order (acc, then products in ascending k, one rounding each), bit for bit,
// with operands placed by the lane layout: lane 16q + r holds row/column r at
// the k positions of quarter q and accumulator element e of row 4q + e.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "zq_device.h"

namespace {

struct Problem {
    float first[16][16];   // [x][k]
    float second[16][16];  // [y][k]
    float acc[16][16];     // [x][y]
};

Problem random_problem(std::mt19937& rng, unsigned K, float scale) {
    std::uniform_real_distribution<float> dist(-scale, scale);
    Problem p{};
    for (unsigned i = 0; i < 16; ++i)
        for (unsigned k = 0; k < K; ++k) {
            p.first[i][k] = dist(rng);
            p.second[i][k] = dist(rng);
        }
    for (auto& row : p.acc)
        for (float& v : row) v = dist(rng) * 4;
    return p;
}

// R = acc + sum over ascending k of first(x,k) * second(y,k), each step fused.
void reference(const Problem& p, unsigned K, float (&R)[16][16]) {
    for (unsigned x = 0; x < 16; ++x)
        for (unsigned y = 0; y < 16; ++y) {
            float r = p.acc[x][y];
            for (unsigned k = 0; k < K; ++k) r = std::fma(p.first[x][k], p.second[y][k], r);
            R[x][y] = r;
        }
}

zq::Lanes<zq::AccF32> lanes_acc(const Problem& p) {
    zq::Lanes<zq::AccF32> acc;
    for (unsigned L = 0; L < 64; ++L)
        for (unsigned e = 0; e < 4; ++e) acc[L][e] = p.acc[4 * (L / 16) + e][L % 16];
    return acc;
}

void expect_layout_result(const zq::Lanes<zq::AccF32>& acc, const float (&R)[16][16], const char* what) {
    for (unsigned L = 0; L < 64; ++L)
        for (unsigned e = 0; e < 4; ++e)
            ASSERT_EQ(std::bit_cast<uint32_t>(acc[L][e]), std::bit_cast<uint32_t>(R[4 * (L / 16) + e][L % 16]))
                << what << " lane " << L << " element " << e;
}

// Operands of P values per lane, converted by `to` (which also defines the
// value the reference sees through `from`).
template <unsigned P, class E, class To, class From>
void fill_operands(Problem& p, zq::Lanes<std::array<E, P>>& a, zq::Lanes<std::array<E, P>>& b, To to, From from) {
    for (unsigned L = 0; L < 64; ++L)
        for (unsigned j = 0; j < P; ++j) {
            const unsigned r = L % 16, k = (L / 16) * P + j;
            a[L][j] = to(p.first[r][k]);
            b[L][j] = to(p.second[r][k]);
            p.first[r][k] = from(a[L][j]);
            p.second[r][k] = from(b[L][j]);
        }
}

}  // namespace

TEST(DeviceMma, F32) {
    std::mt19937 rng(1);
    for (int rep = 0; rep < 20; ++rep) {
        Problem p = random_problem(rng, 4, 3.0f);
        zq::Lanes<float> a, b;
        for (unsigned L = 0; L < 64; ++L) {
            a[L] = p.first[L % 16][L / 16];
            b[L] = p.second[L % 16][L / 16];
        }
        auto acc = lanes_acc(p);
        zq::mma_16x16x4_f32(acc, a, b);
        float R[16][16];
        reference(p, 4, R);
        expect_layout_result(acc, R, "f32");
    }
}

TEST(DeviceMma, Tf32IgnoresLowThirteenBits) {
    std::mt19937 rng(2);
    for (int rep = 0; rep < 20; ++rep) {
        Problem p = random_problem(rng, 8, 3.0f);
        zq::Lanes<std::array<float, 2>> a, b;
        // The lanes carry full floats; the reference sees them truncated.
        fill_operands<2, float>(p, a, b, [](float f) { return f; },
                                [](float f) { return std::bit_cast<float>(std::bit_cast<uint32_t>(f) & 0xFFFFE000u); });
        auto acc = lanes_acc(p);
        zq::mma_16x16x8_tf32(acc, a, b);
        float R[16][16];
        reference(p, 8, R);
        expect_layout_result(acc, R, "tf32");
    }
}

TEST(DeviceMma, F16AndBf16WithFloatAccumulators) {
    std::mt19937 rng(3);
    for (int rep = 0; rep < 20; ++rep) {
        // Small scales reach half subnormals, which are kept.
        const float scale = rep % 2 ? 4.0f : 0x1p-12f;
        Problem p = random_problem(rng, 16, scale);
        Problem q = p;
        zq::Lanes<std::array<__half, 4>> ha, hb;
        fill_operands<4, __half>(p, ha, hb, zq::float_to_half, zq::half_to_float);
        auto acc = lanes_acc(p);
        zq::mma_16x16x16_f16(acc, ha, hb);
        float R[16][16];
        reference(p, 16, R);
        expect_layout_result(acc, R, "f16");

        zq::Lanes<std::array<__tova_bfloat16, 4>> ba, bb;
        fill_operands<4, __tova_bfloat16>(q, ba, bb, zq::float_to_bf16, zq::bf16_to_float);
        acc = lanes_acc(q);
        zq::mma_16x16x16_bf16(acc, ba, bb);
        reference(q, 16, R);
        expect_layout_result(acc, R, "bf16");
    }
}

// bf16 and tf32 products can leave float's range, below its normal numbers or
// above its largest value: each step still adds the exact product and rounds
// once. Values and results are exact by hand.
TEST(DeviceMma, Bf16AndTf32ProductsOutsideFloatRange) {
    struct Case {
        float first, second, acc, result;
    };
    const Case cases[] = {
        // 2^-149 (1 + 2^-7) is just above half an ulp of 2^-125: rounds up, not to the even tie.
        {0x1.02p-75f, 0x1p-74f, 0x1p-125f, 0x1p-125f + 0x1p-148f},
        // 2^128 - (2^128 - 2^104) = 2^104, not infinity.
        {0x1p64f, 0x1p64f, -std::numeric_limits<float>::max(), 0x1p104f},
        {-0x1p100f, 0x1p100f, 0x1p127f, -std::numeric_limits<float>::infinity()},
    };
    const auto same = [](float f) { return f; };
    for (const Case& c : cases)
        for (const bool use_tf32 : {false, true}) {
            // Only element (x 3, y 5) at k 1 is non-zero: lane 16*0 + 5 holds it as element 3.
            Problem p{};
            p.first[3][1] = c.first;
            p.second[5][1] = c.second;
            p.acc[3][5] = c.acc;
            auto acc = lanes_acc(p);
            if (use_tf32) {
                zq::Lanes<std::array<float, 2>> a, b;
                fill_operands<2, float>(p, a, b, same, same);
                zq::mma_16x16x8_tf32(acc, a, b);
            } else {
                zq::Lanes<std::array<__tova_bfloat16, 4>> a, b;
                fill_operands<4, __tova_bfloat16>(p, a, b, zq::float_to_bf16, zq::bf16_to_float);
                zq::mma_16x16x16_bf16(acc, a, b);
            }
            EXPECT_EQ(acc[5][3], c.result) << (use_tf32 ? "tf32 " : "bf16 ") << c.first << " * " << c.second;
        }
}

TEST(DeviceMma, Int8WrapsInt32Accumulators) {
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> byte(-128, 127);
    int8_t first[16][16], second[16][16];
    int64_t acc0[16][16];
    zq::Lanes<uint32_t> a{}, b{};
    zq::Lanes<zq::AccI32> acc;
    for (unsigned i = 0; i < 16; ++i)
        for (unsigned k = 0; k < 16; ++k) {
            first[i][k] = int8_t(byte(rng));
            second[i][k] = int8_t(byte(rng));
            const unsigned L = 16 * (k / 4) + i, z = k % 4;
            a[L] |= uint32_t(uint8_t(first[i][k])) << (8 * z);
            b[L] |= uint32_t(uint8_t(second[i][k])) << (8 * z);
        }
    for (unsigned x = 0; x < 16; ++x)
        for (unsigned y = 0; y < 16; ++y) acc0[x][y] = (x + y) % 3 == 0 ? INT32_MAX - 1000 : int64_t(x * 100) - int64_t(y * 77);
    for (unsigned L = 0; L < 64; ++L)
        for (unsigned e = 0; e < 4; ++e) acc[L][e] = int32_t(acc0[4 * (L / 16) + e][L % 16]);
    zq::mma_16x16x16_i8(acc, a, b);
    for (unsigned L = 0; L < 64; ++L)
        for (unsigned e = 0; e < 4; ++e) {
            const unsigned x = 4 * (L / 16) + e, y = L % 16;
            int64_t exact = acc0[x][y];
            for (unsigned k = 0; k < 16; ++k) exact += int64_t(first[x][k]) * second[y][k];
            ASSERT_EQ(acc[L][e], int32_t(uint32_t(uint64_t(exact)))) << L << " " << e;
        }
}
