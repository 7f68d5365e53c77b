// The backward pass's conversion kernel: edge values bit for bit in both source
// precisions, the rows and columns it covers, and rows beyond 2^31 elements.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <bit>
#include <cmath>
#include <limits>

#include "fused/attention/scale_convert.h"
#include "fused_test_support.h"

namespace {

using fusedtest::DeviceArray;

template <class S>
std::vector<uint16_t> convert(const std::vector<S>& values, S scale)
{
    DeviceArray<S> src(values);
    DeviceArray<uint16_t> dst(values.size(), 0x1234);
    const int n = int(values.size());
    EXPECT_EQ(zq::launch<zqblaslt::ZqkScaleConvert<S>>(dim3(1, 1, 1), dim3(16, 16, 1), 0, nullptr, src.get(),
                                                       reinterpret_cast<__tova_bfloat16*>(dst.get()), 1, n, n, n,
                                                       scale),
              0);
    return dst.download();
}

TEST(ScaleConvert, FloatSumsRoundByTheBf16RuleWithoutNanSpecialCase)
{
    const float nan = std::bit_cast<float>(0x7FC00001u);
    const std::vector<std::pair<float, uint16_t>> rows = {
        {2.0f, 0x3F80},          // 2 * 0.5 = 1
        {2.0078125f, 0x3F80},    // 1.00390625: tie, down to even
        {2.0234375f, 0x3F82},    // 1.01171875: tie, up to even
        {-2.0078125f, 0xBF80},
        {2.00781298f, 0x3F81},   // just above the tie
        {std::numeric_limits<float>::max(), 0x7F00},  // halved: just below 2^127, rounds up to it
        {nan, 0x7FC0},
        {std::numeric_limits<float>::infinity(), 0x7F80},
        {0.0f, 0x0000},
    };
    std::vector<float> values;
    for (const auto& row : rows)
        values.push_back(row.first);
    const auto out = convert(values, 0.5f);
    for (size_t i = 0; i < rows.size(); ++i) {
        const uint32_t product = std::bit_cast<uint32_t>(rows[i].first * 0.5f);
        // The rule written out: (b + 0x7FFF + ((b >> 16) & 1)) >> 16.
        EXPECT_EQ(out[i], uint16_t((product + 0x7FFFu + ((product >> 16) & 1u)) >> 16)) << i;
        EXPECT_EQ(out[i], rows[i].second) << i;
    }
}

TEST(ScaleConvert, DoubleSumsRoundOnceToNearestEven)
{
    const double above = 1.0 + std::ldexp(1.0, -8) + std::ldexp(1.0, -30);  // a float rounding would make it a tie
    const double below = 1.0 + std::ldexp(1.0, -8) - std::ldexp(1.0, -30);
    const std::vector<std::pair<double, uint16_t>> rows = {
        {1.0, 0x3F80},
        {above, 0x3F81},
        {-above, 0xBF81},
        {below, 0x3F80},
        {1.0 + std::ldexp(1.0, -8), 0x3F80},  // an exact tie still goes to even
        {1.0 + 3 * std::ldexp(1.0, -8), 0x3F82},
        {1e-50, 0x0000},
        {-1e-50, 0x8000},
        {1e39, 0x7F80},
        {-1e39, 0xFF80},
        {std::numeric_limits<double>::infinity(), 0x7F80},
        {std::numeric_limits<double>::quiet_NaN(), 0x7FFF},
        {-std::numeric_limits<double>::quiet_NaN(), 0x7FFF},
    };
    std::vector<double> values;
    for (const auto& row : rows)
        values.push_back(row.first);
    const auto out = convert(values, 1.0);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(out[i], rows[i].second) << i << ": " << rows[i].first;
    // The factor applies in double before the rounding.
    EXPECT_EQ(convert(std::vector<double>{2.0, 2 * above}, 0.5), (std::vector<uint16_t>{0x3F80, 0x3F81}));
}

TEST(ScaleConvert, ThreadsCoverFourColumnsOfRowsBelowRowAndColumnsBelowCol)
{
    // 5 x 8 sums (stride 10) into a 6 x 12 destination: rows 0-4, columns 0-7 written.
    std::vector<float> sums(5 * 10);
    for (size_t i = 0; i < sums.size(); ++i)
        sums[i] = float(i);
    DeviceArray<float> src(sums);
    DeviceArray<uint16_t> dst(6 * 12, 0x1234);
    ASSERT_EQ(zq::launch<zqblaslt::ZqkScaleConvert<float>>(dim3(1, 1, 1), dim3(16, 16, 1), 0, nullptr, src.get(),
                                                           reinterpret_cast<__tova_bfloat16*>(dst.get()), 5, 8, 10, 12,
                                                           2.0f),
              0);
    const auto& out = dst.download();
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 12; ++c) {
            const uint16_t expected = r < 5 && c < 8 ? fusedtest::bf16_of(2.0 * (r * 10 + c)) : 0x1234;
            EXPECT_EQ(out[size_t(r) * 12 + c], expected) << r << "," << c;
        }
}

// 2,100 rows at a row stride of 2^20 elements: the last rows start past 2^31
// elements, 4.4 GB into the destination. The destination is an address range
// without backing store, so only the pages of the written rows cost memory.
TEST(ScaleConvert, RowsPast32BitOffsetsLandOnTheirOwnRows)
{
    const int rows = 2100, cols = 128, guard = 4;
    const int64_t stride = int64_t(1) << 20;
    const size_t elements = size_t((rows - 1) * stride + cols + guard);
    void* region = mmap(nullptr, elements * sizeof(uint16_t), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED)
        GTEST_SKIP() << "no 4.4 GB address range on this machine";
    auto* dst = static_cast<uint16_t*>(region);
    for (int r = 0; r < rows; ++r)
        for (int g = 1; g <= guard; ++g) {
            dst[size_t(r * stride + cols + g - 1)] = 0x1234;
            if (r > 0)
                dst[size_t(r * stride - g)] = 0x1234;
        }
    // Sums that are small integers: exact in bfloat16 once halved.
    std::vector<float> sums(size_t(rows) * cols);
    for (size_t i = 0; i < sums.size(); ++i)
        sums[i] = float(i % 251);
    DeviceArray<float> src(sums);
    ASSERT_EQ(zq::launch<zqblaslt::ZqkScaleConvert<float>>(dim3(2, (rows - 1) / 16 + 1, 1), dim3(16, 16, 1), 0,
                                                           nullptr, src.get(),
                                                           reinterpret_cast<__tova_bfloat16*>(dst), rows, cols, cols,
                                                           int(stride), 0.5f),
              0);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            ASSERT_EQ(dst[size_t(r * stride + c)], fusedtest::bf16_of(0.5 * double((size_t(r) * cols + c) % 251)))
                << r << "," << c;
        for (int g = 1; g <= guard; ++g) {
            ASSERT_EQ(dst[size_t(r * stride + cols + g - 1)], 0x1234) << "behind row " << r;
            if (r > 0) {
                ASSERT_EQ(dst[size_t(r * stride - g)], 0x1234) << "before row " << r;
            }
        }
    }
    munmap(region, elements * sizeof(uint16_t));
}

}  // namespace
