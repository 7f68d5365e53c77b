// The built-in tf32 matrix-vector kernel: its rounding rule, its launch, and
// its results bit for bit against a host loop that adds in the kernel's fixed
// order (16 column lanes, each over its columns in ascending order, then the
// lanes in order), plus a double-precision bound as a second opinion.
#include <gtest/gtest.h>

#include <zq_runtime.h>
#include <zq_testing.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "gemm/optimised/tf32_gemv_kernel.h"

namespace {

// The rounding as the test states it: keep 10 mantissa bits, a half of the
// dropped part or more rounds the magnitude up.
float tf32(float v)
{
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    return std::bit_cast<float>((bits + 0x1000u) & 0xFFFFE000u);
}

TEST(Tf32Rounding, MantissaKeepsTenBits)
{
    using zqblaslt::tf32_round;
    EXPECT_EQ(tf32_round(1.0f + std::ldexp(1.0f, -11)), 1.0f + std::ldexp(1.0f, -10));
    EXPECT_EQ(tf32_round(1.0f + std::ldexp(1.0f, -12)), 1.0f);
    EXPECT_EQ(tf32_round(-(1.0f + std::ldexp(1.0f, -11))), -(1.0f + std::ldexp(1.0f, -10)));
    EXPECT_EQ(tf32_round(std::numeric_limits<float>::max()), std::numeric_limits<float>::infinity());
    const float low_nan = std::bit_cast<float>(0x7F800001u);
    EXPECT_EQ(tf32_round(low_nan), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(tf32_round(std::bit_cast<float>(0x7FC00000u))));
}

class Tf32GemvKernel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zqStreamCreate(&stream_), zqSuccess); }
    void TearDown() override { EXPECT_EQ(zqStreamDestroy(stream_), zqSuccess); }

    struct Device {
        float* p = nullptr;
        explicit Device(const std::vector<float>& host)
        {
            EXPECT_EQ(zqMalloc(reinterpret_cast<void**>(&p), host.size() * sizeof(float)), zqSuccess);
            EXPECT_EQ(zqMemcpy(p, host.data(), host.size() * sizeof(float), zqMemcpyHostToDevice), zqSuccess);
        }
        ~Device() { zqFree(p); }
        std::vector<float> read(size_t count) const
        {
            std::vector<float> host(count);
            EXPECT_EQ(zqMemcpy(host.data(), p, count * sizeof(float), zqMemcpyDeviceToHost), zqSuccess);
            return host;
        }
    };

    zqStream_t stream_ = nullptr;
};

TEST_F(Tf32GemvKernel, LaunchesOneInstancePerBetaKind)
{
    const std::vector<float> a(16 * 4, 1.0f), x(4, 1.0f), y(16, 0.0f);
    Device da(a), dx(x), dy(y);
    zqtest::LaunchTrace trace;
    EXPECT_EQ(zqblaslt::LaunchTf32GemvKernel(stream_, 16, 4, 1.0f, da.p, 16, dx.p, 1, 0.0f, dy.p, 1), 0);
    EXPECT_EQ(zqblaslt::LaunchTf32GemvKernel(stream_, 16, 4, 1.0f, da.p, 16, dx.p, 1, -0.0f, dy.p, 1), 0);
    EXPECT_EQ(zqblaslt::LaunchTf32GemvKernel(stream_, 16, 4, 1.0f, da.p, 16, dx.p, 1, std::nanf(""), dy.p, 1), 0);
    ASSERT_EQ(zqStreamSynchronize(stream_), zqSuccess);
    const auto records = trace.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].name, "sgemvn_kernel<true, 512, 128, 4, 3>");
    EXPECT_EQ(records[1].name, "sgemvn_kernel<true, 512, 128, 4, 3>");
    EXPECT_EQ(records[2].name, "sgemvn_kernel<false, 512, 128, 4, 3>");
    EXPECT_EQ(records[0].grid.x, 1u);
    EXPECT_EQ(records[0].block.x, 512u);
    EXPECT_EQ(records[0].sharedBytes, 0u);

    // ceil(m / 128) blocks.
    const std::vector<float> big(516 * 1, 1.0f), out(516, 0.0f);
    Device dbig(big), dout(out);
    trace.clear();
    EXPECT_EQ(zqblaslt::LaunchTf32GemvKernel(stream_, 516, 1, 1.0f, dbig.p, 516, dx.p, 1, 0.0f, dout.p, 1), 0);
    ASSERT_EQ(zqStreamSynchronize(stream_), zqSuccess);
    ASSERT_EQ(trace.records().size(), 1u);
    EXPECT_EQ(trace.records()[0].grid.x, 5u);
}

TEST_F(Tf32GemvKernel, BitForBitInTheFixedOrder)
{
    struct Case {
        int m, n, lda, incx, incy;
        float alpha, beta;
    };
    // n = 1: lane 0 alone; 48: no full step; 49: one column in the tail; m = 8:
    // one block whose lanes repeat the last quad; 260: three blocks, the last
    // one short; strided x and y, padded lda, a NaN-free y read with beta.
    const Case cases[] = {
        {8, 1, 8, 1, 1, 1.5f, 0.0f},    {8, 48, 8, 1, 1, 1.0f, 0.0f},   {8, 49, 12, 1, 1, -0.75f, 0.5f},
        {260, 49, 260, 1, 1, 1.0f, 2.0f}, {132, 97, 136, 3, 2, 0.3f, -1.25f}, {4096, 5, 4096, 1, 1, 2.0f, 0.0f},
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE("m=" + std::to_string(c.m) + " n=" + std::to_string(c.n));
        std::vector<float> a(static_cast<size_t>(c.lda) * c.n), x(static_cast<size_t>(c.incx) * c.n),
            y(static_cast<size_t>(c.incy) * c.m);
        for (float& v : a) v = u(rng);
        for (float& v : x) v = u(rng);
        for (float& v : y) v = u(rng);
        if (c.beta == 0.0f)
            for (int i = 0; i < c.m; ++i) y[static_cast<size_t>(i) * c.incy] = std::nanf("");  // never read

        // Expected: per row, 16 lane sums in float, each over columns j = lane mod 16 ascending.
        std::vector<float> expected = y;
        for (int i = 0; i < c.m; ++i) {
            float lanes[16] = {};
            for (int j = 0; j < c.n; ++j)
                lanes[j % 16] += tf32(x[static_cast<size_t>(j) * c.incx]) * tf32(a[i + static_cast<size_t>(j) * c.lda]);
            float sum = lanes[0];
            for (int l = 1; l < 16; ++l) sum += lanes[l];
            float& out = expected[static_cast<size_t>(i) * c.incy];
            out = c.beta == 0.0f ? c.alpha * sum : c.alpha * sum + c.beta * out;

            // Second opinion: the exact sum of the rounded products, in double.
            double exact = 0, bound = 0;
            for (int j = 0; j < c.n; ++j) {
                const double p = double(tf32(x[static_cast<size_t>(j) * c.incx])) *
                                 double(tf32(a[i + static_cast<size_t>(j) * c.lda]));
                exact += p;
                bound += std::fabs(p);
            }
            EXPECT_NEAR(sum, exact, c.n * 6e-8 * bound + 1e-30) << "row " << i;
        }

        Device da(a), dx(x), dy(y);
        ASSERT_EQ(zqblaslt::LaunchTf32GemvKernel(stream_, c.m, c.n, c.alpha, da.p, c.lda, dx.p, c.incx, c.beta, dy.p,
                                                 c.incy),
                  0);
        ASSERT_EQ(zqStreamSynchronize(stream_), zqSuccess);
        const std::vector<float> got = dy.read(y.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(expected[i])) << "element " << i;
    }
}

}  // namespace
