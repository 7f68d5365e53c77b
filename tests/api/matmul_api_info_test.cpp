// The replayable API line of a matmul call, by type row.
#include <gtest/gtest.h>

#include "api/matmul.h"
#include "matmul_test_support.h"

namespace {

using namespace matmul_test;

// Calls the line printer directly for one type combination per row and compares the captured log
// with the exact expected text. The scalars are passed as untyped pointers, so a row must pair its
// types and compute number with scalars of the matching C++ type. A combination the printer does
// not know must log nothing. Sizes, strides and descriptor are the same throughout, which leaves
// the types, the scalars and the choice of line as the differences.
struct ApiLineCase {
    tovaDataType_t a, b, c;
    int compute;
    const void* alpha;
    const void* beta;
    std::string expected;  // empty: no line
};

std::vector<std::string> apiLines(const zqtest::LogCapture& capture)
{
    std::vector<std::string> lines;
    for (const auto& r : capture.records("ZQBLASLT"))
        lines.push_back(r.text);
    return lines;
}

TEST(MatmulApiLine, OneRowPerTypeCombination)
{
    const __half hAlpha{0x3C00}, hBeta{0x3800};  // 1.0, 0.5
    const float fAlpha = 2.0f, fBeta = 0.25f;
    const int iAlpha = 3, iBeta = -1;
    const double dAlpha = 1.5, dBeta = 0.0;
    const float2 cAlpha{1.0f, -1.0f}, cBeta{0.5f, 0.0f};
    const double2 zAlpha{2.0, 1.0}, zBeta{0.0, -2.0};
    const std::string head = "zqblasGemmStridedBatchedEx ";
    // In order: the two operations, m, n and k, the three leading dimensions, the batch count and
    // the three strides. Each stride is one whole matrix, for example 8 * 4 = 32 for A and 8 * 6 =
    // 48 for C.
    const std::string tail = " 0 1 8 6 4 8 6 8 2 32 24 48 ";
    _zqblaslt_impl_matmul_desc desc{};
    // Only the zqblasLtMatmulNarrow line prints the scale modes, as "5 4" with A first; the other
    // rows get the same descriptor and show nothing of it.
    desc.A_scale_mode = ZQBLASLT_MATMUL_MATRIX_SCALE_BLK128x128_32F;
    desc.B_scale_mode = ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F;
    // The compute number picks how the scalars are read: three R_16F matrices print half scalars
    // with 64 but float scalars with 69.
    const ApiLineCase cases[] = {
        {R_16F, R_16F, R_16F, 64, &hAlpha, &hBeta, head + "2 2 2 64" + tail + "1.000000 0.500000\n"},
        {R_16F, R_16F, R_16F, 69, &fAlpha, &fBeta, head + "2 2 2 69" + tail + "2.000000 0.250000\n"},
        {R_16F, R_16F, R_32F, 68, &fAlpha, &fBeta, head + "2 2 0 68" + tail + "2.000000 0.250000\n"},
        {R_8I, R_8I, R_32I, 72, &iAlpha, &iBeta, head + "3 3 10 72" + tail + "3 -1 \n"},
        {R_8I, R_8I, R_32F, 68, &fAlpha, &fBeta, head + "3 3 0 68" + tail + "2.000000 0.250000\n"},
        {R_16BF, R_16BF, R_16BF, 68, &fAlpha, &fBeta, head + "14 14 14 68" + tail + "2.000000 0.250000\n"},
        {R_16BF, R_16BF, R_32F, 69, &fAlpha, &fBeta, head + "14 14 0 69" + tail + "2.000000 0.250000\n"},
        {R_32F, R_32F, R_32F, 77, &fAlpha, &fBeta, head + "0 0 0 77" + tail + "2.000000 0.250000\n"},
        {R_64F, R_64F, R_64F, 70, &dAlpha, &dBeta, head + "1 1 1 70" + tail + "1.500000 0.000000\n"},
        {C_32F, C_32F, C_32F, 74, &cAlpha, &cBeta,
         head + "4 4 4 74" + tail + "1.000000 -1.000000 0.500000 0.000000\n"},
        {C_8I, C_8I, C_32F, 68, &cAlpha, &cBeta,
         head + "7 7 4 68" + tail + "1.000000 -1.000000 0.500000 0.000000\n"},
        {C_64F, C_64F, C_64F, 71, &zAlpha, &zBeta,
         head + "5 5 5 71" + tail + "2.000000 1.000000 0.000000 -2.000000\n"},
        {R_8F_E4M3, R_8F_E4M3, R_16BF, 68, &fAlpha, &fBeta,
         "zqblasLtMatmulNarrow 28 28 14 68 0 1 8 6 4 8 6 8 2 32 24 48 5 4 2.000000 0.250000\n"},
        {R_16F, R_16F, R_16F, 70, &fAlpha, &fBeta, ""},
        {R_32F, R_32F, R_32F, 70, &fAlpha, &fBeta, ""},
        {R_8F_E4M3, R_8F_E4M3, R_32F, 69, &fAlpha, &fBeta, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "/" << c.c << "/" << c.compute);
        // A new capture for each row, so lines from earlier rows are not counted.
        zqtest::LogCapture capture(2);
        // The matrix pointers are null because the line is built from sizes and types, without
        // touching matrix data.
        print_zqblaslt_matmul_api_info(ZQBLAS_OP_N, ZQBLAS_OP_T, 8, 6, 4, c.alpha, nullptr, c.a, 8, 32, nullptr, c.b,
                                       6, 24, c.beta, nullptr, c.c, 8, 48, 2, zqblasComputeType_t(c.compute), &desc);
        const auto lines = apiLines(capture);
        if (c.expected.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            // Comparing the whole vector also fails when a second line is logged.
            EXPECT_EQ(lines, std::vector<std::string>{c.expected});
            EXPECT_EQ(capture.records("ZQBLASLT").at(0).level, 2);
        }
    }
}

}  // namespace
