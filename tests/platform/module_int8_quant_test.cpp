// The fused int8 GEMM kernels with quantisation: every name the library builds
// resolves and nothing else of the family does; the result against the exact
// integer product quantised in single precision; the record's size; empty
// shapes and k = 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "module_gemm_support.h"
#include "zq_int8_quant_record.h"

namespace {

// Of major 10 (the second takes A stored k x m) and of major 15.
const std::string kBases[] = {"zqblas__Zqk_i8gemm_flexible_bias_nn_256x128x128_4m1n8k_256t",
                              "zqblas__Zqk_i8gemm_flexible_bias_tn_128x128x256_4m1n16k_256t",
                              "zqblas__Zqk_i8gemm_nn_128x128x512_8m1n16k_256t_stage4_q200",
                              "zqblas__Zqk_i8gemm_nn_128x128x512_4m1n4k_256t_stage4_q200"};
// Must equal the number of entries in kBases: both kernel loops run to it, and a larger value
// would index past the array.
constexpr int kBaseCount = 4;
// Tied to the position in kBases. Reordering that array, or adding another base that takes A as k
// x m, means changing this too.
bool transposedA(int base) { return base == 1; }
// The tests pass positions in these two arrays as literals, such as 3, 3 for the matrix bias with
// hardswish, so the order matters.
const std::string kBias[] = {"_no_bias", "_scale_bias", "_vector_bias", "_matrix_bias"};
const std::string kAct[] = {"_no_act", "_relu", "_gelu", "_hardswish"};

std::string name(int base, int bias, int act, bool vector) {
    return kBases[base] + "_i8_i32_i32_sb_0_0_0" + kBias[bias] + kAct[act] + (vector ? "_alpha_vec" : "");
}

TEST(Int8QuantKernels, EveryBuiltNameResolvesAndNoOther) {
    for (int base = 0; base < kBaseCount; ++base)
        for (int bias = 0; bias < 4; ++bias)
            for (int act = 0; act < 4; ++act)
                for (bool vector : {false, true}) EXPECT_NE(gemmtest::kernel(name(base, bias, act, vector)), nullptr);
    // Most entries alter one part of a name that resolves: a trailing character, a type, a flag, a
    // doubled suffix, or a transposition paired with another shape.
    const std::string rejected[] = {
        name(0, 0, 0, false) + "_",
        kBases[0] + "_i8_i32_i32_sb_1_0_0_no_bias_no_act",      // beta not zero
        kBases[0] + "_i8_i32_i32_b_0_0_0_no_bias_no_act",       // pointer arrays
        kBases[1] + "_i8_i32_i32_sb_0_0_0_unknown_bias_no_act",
        kBases[1] + "_i8_i32_i32_sb_0_0_0_no_bias_unknown_act",
        kBases[1] + "_i8_i32_i32_sb_0_0_0_no_bias_no_act_alpha_vec_alpha_vec",
        "zqblas__Zqk_i8gemm_flexible_bias_nt_256x128x128_4m1n8k_256t_i8_i32_i32_sb_0_0_0_no_bias_no_act",
        "zqblas__Zqk_i8gemm_flexible_bias_nn_256x128x128_4m1n8k_256t_i8_fp32_i32_sb_0_0_0_no_bias_no_act",
        "zqblas__Zqk_i8gemm_tn_128x128x512_8m1n16k_256t_stage4_q200_i8_i32_i32_sb_0_0_0_no_bias_no_act",
        kBases[2] + "_stage4_q200_i8_i32_i32_sb_0_0_0_no_bias_no_act",
        kBases[3] + "_i8_i32_i32_sb_1_0_0_no_bias_no_act",
    };
    for (const std::string& n : rejected) EXPECT_EQ(gemmtest::kernel(n), nullptr) << n;
}

// Saturated to [-128, 127], truncated toward zero; NaN stores 0.
int8_t quantise(float s) {
    // Tested first because fmin and fmax drop a NaN operand: the clamp below would turn NaN into
    // 127.
    if (std::isnan(s)) return 0;
    // The clamp comes before the cast, as converting an out-of-range float to int8_t is undefined.
    // 200.7 gives 127 and -3.9 gives -3.
    return int8_t(std::trunc(std::fmax(-128.0f, std::fmin(127.0f, s))));
}

std::vector<uint8_t> bytesOf(const zqrec::GemmInt8QuantRecord& r) {
    std::vector<uint8_t> b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}

template <class T>
std::vector<uint8_t> raw(const std::vector<T>& v) {
    std::vector<uint8_t> b(v.size() * sizeof(T));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// Hardswish and the matrix bias with a per-row alpha, both operations on A, D
// with a leading dimension beyond m; C is never read.
TEST(Int8QuantKernels, ResultsAgainstTheExactProduct) {
    // ldd exceeds m by 5, so each column of D ends in five bytes the kernel must not touch.
    const int m = 36, n = 7, k = 40, ldd = 41, ldbias = 38;
    for (int base = 0; base < kBaseCount; ++base) {
        SCOPED_TRACE(kBases[base]);
        const bool t = transposedA(base);
        // A column of A holds k elements when transposed and m otherwise, which gives lda 43 or
        // 38.
        const int lda = t ? k + 3 : m + 2, ldb = k + 1;
        std::vector<int8_t> a(size_t(lda) * (t ? m : k)), b(size_t(ldb) * n);
        // The remainder lies in 0 to 254, so values span -127 to 127 and -128 does not occur.
        for (size_t i = 0; i < a.size(); ++i) a[i] = int8_t(int(i * 37 % 255) - 127);
        for (size_t i = 0; i < b.size(); ++i) b[i] = int8_t(int(i * 53 % 255) - 127);
        std::vector<float> alpha(m), bias(size_t(ldbias) * n);
        // Runs from -0.002 to 0.002 and is zero where i % 9 is 4; in those rows only the bias
        // reaches the activation.
        for (int i = 0; i < m; ++i) alpha[size_t(i)] = 0.0005f * float(i % 9 - 4);
        // Spans -3.75 to 3.75, so even the rows with zero alpha reach both outer branches of
        // hardswish.
        for (size_t i = 0; i < bias.size(); ++i) bias[i] = 0.75f * float(int(i % 11) - 5);
        gemmtest::DeviceBuffer A(raw(a)), B(raw(b)), Alpha(raw(alpha)), Bias(raw(bias));
        gemmtest::DeviceBuffer D(std::vector<uint8_t>(size_t(ldd) * n, 0x5A));
        zqrec::GemmInt8QuantRecord r;
        r.head.A = A.get();
        r.head.B = B.get();
        r.head.m = m;
        r.head.n = n;
        r.head.k = k;
        r.head.lda = lda;
        r.head.ldb = ldb;
        r.head.C = reinterpret_cast<const void*>(uintptr_t(0xDEAD0000BEEF0000ull));
        r.head.D = D.get();
        r.head.ldc = 1;
        r.head.ldd = ldd;
        r.alpha = static_cast<const float*>(Alpha.get());
        r.bias = static_cast<const float*>(Bias.get());
        r.ldbias = ldbias;
        r.out_scale = 1.5f;
        ASSERT_EQ(gemmtest::launch(gemmtest::kernel(name(base, 3, 3, true)), 1, bytesOf(r)), zqSuccess);
        ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
        const std::vector<uint8_t> got = D.download();
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < ldd; ++i) {
                // Rows 36 to 40 are the gap below each column and must still hold the fill byte.
                if (i >= m) {
                    EXPECT_EQ(got[size_t(j * ldd + i)], 0x5A);
                    continue;
                }
                // At most 40 * 127 * 127 = 645160 in magnitude, below 2^24, so the conversion to
                // float further down is exact.
                int64_t sum = 0;
                for (int p = 0; p < k; ++p)
                    sum += int64_t(a[size_t(t ? i * lda + p : p * lda + i)]) * b[size_t(j * ldb + p)];
                const float x = alpha[size_t(i)] * float(sum) + bias[size_t(j * ldbias + i)];
                // For x = 2 this gives 2 * 5 / 6 = 1.667; scaled by 1.5 it is 2.5, stored as 2.
                const float h = x < -3.0f ? 0.0f : x > 3.0f ? x : (x * (x + 3.0f)) / 6.0f;
                ASSERT_EQ(int8_t(got[size_t(j * ldd + i)]), quantise(h * 1.5f)) << i << ", " << j;
            }
    }
}

TEST(Int8QuantKernels, EmptyShapesAndNoDepth) {
    // 2.6 tells truncation from rounding: the stored byte is 2, where rounding would give 3.
    const float alpha = 1.0f, bias = 2.6f;
    gemmtest::DeviceBuffer Alpha(raw(std::vector<float>{alpha})), Bias(raw(std::vector<float>{bias}));
    struct Case {
        int m, n, k;
        uint8_t want;  // every element of the 4 x 2 matrix
    };
    // With m = 0 or n = -1 the launch still succeeds and D keeps its fill. With k = 0 the product
    // is zero, yet D is written from the bias alone.
    for (const Case& c : {Case{0, 2, 8, 0x5A}, Case{4, -1, 8, 0x5A}, Case{4, 2, 0, 2}}) {
        SCOPED_TRACE(testing::Message() << c.m << " " << c.n << " " << c.k);
        gemmtest::DeviceBuffer D(std::vector<uint8_t>(8, 0x5A));
        // out_scale is not set here, so the expected 2 relies on the record's default.
        zqrec::GemmInt8QuantRecord r;
        r.head.m = c.m;
        r.head.n = c.n;
        r.head.k = c.k;
        r.head.D = D.get();
        r.head.ldd = 4;
        r.alpha = static_cast<const float*>(Alpha.get());
        r.bias = static_cast<const float*>(Bias.get());
        // The scale bias without the alpha suffix reads one float for each, which is why both
        // buffers hold a single element.
        ASSERT_EQ(gemmtest::launch(gemmtest::kernel(name(0, 1, 0, false)), 1, bytesOf(r)), zqSuccess);
        ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
        EXPECT_EQ(D.download(), std::vector<uint8_t>(8, c.want));
    }
    // Any other record size is refused.
    std::vector<uint8_t> longer = bytesOf(zqrec::GemmInt8QuantRecord{});
    longer.push_back(0);
    EXPECT_NE(gemmtest::launch(gemmtest::kernel(name(0, 0, 0, false)), 1, longer), zqSuccess);
}

}  // namespace
