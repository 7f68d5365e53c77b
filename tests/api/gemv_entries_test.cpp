// The sibling library's GEMV entries: type characters to driver instance, and
// every argument forwarded unchanged. The drivers not built yet are observed
// through their seams; the built ones answer for themselves.
#include <gtest/gtest.h>

#include <string>

#include "matmul_test_support.h"

namespace {

using namespace matmul_test;

const std::pair<const char*, const char*> kInstances[] = {
    {"HHHH", "__half, __half, __half, __half"},
    {"SHHH", "float, __half, __half, __half"},
    {"SSHH", "float, float, __half, __half"},
    {"SSHS", "float, float, __half, float"},
};

struct GemvEntryTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS); }
    void TearDown() override { zqblasLtDestroy(handle); }

    zqblasStatus_t strided(const char* t, zqblasLtHandle_t h)
    {
        return zqblaslt_for_zqblas_gemv(h, ZQBLAS_OP_T, 7, 5, &alpha, 11, A, 12, 9, 13, x, 14, 2, 15, &beta, 16, y,
                                        17, 3, 18, 4, t[0], t[1], t[2], t[3]);
    }
    zqblasStatus_t batched(const char* t, zqblasLtHandle_t h)
    {
        return zqblaslt_for_zqblas_gemv_batched(h, ZQBLAS_OP_N, 7, 5, &alpha, 11, As, 12, 9, 13, xs, 14, 2, 15, &beta,
                                                16, ys, 17, 3, 18, 4, t[0], t[1], t[2], t[3]);
    }
    void expectForwarded(const SeamCall& c, zqblasLtHandle_t h, const void* a, const void* xv, const void* yv, int op)
    {
        EXPECT_EQ(c.handle, h);
        EXPECT_EQ(c.opA, op);
        EXPECT_EQ((std::vector<int64_t>{c.m, c.n, c.strideAlpha, c.offsetA, c.lda, c.strideA, c.offsetB, c.ldb,
                                        c.strideB, c.strideBeta, c.offsetD, c.ldd, c.strideD, c.batchCount}),
                  (std::vector<int64_t>{7, 5, 11, 12, 9, 13, 14, 2, 15, 16, 17, 3, 18, 4}));
        EXPECT_EQ(c.alpha, &alpha);
        EXPECT_EQ(c.beta, &beta);
        EXPECT_EQ(c.A, a);
        EXPECT_EQ(c.B, xv);
        EXPECT_EQ(c.D, yv);
    }

    double alpha[2] = {1.0, 0.0}, beta[2] = {0.0, 0.0};
    char A[64] = {}, x[64] = {}, y[64] = {};
    const void* As[4] = {A, A, A, A};
    const void* xs[4] = {x, x, x, x};
    void* ys[4] = {y, y, y, y};
    zqblasLtHandle_t handle = nullptr;
};

TEST_F(GemvEntryTest, CharactersPickTheDriverInstance)
{
    for (const auto& [chars, instance] : kInstances) {
        SCOPED_TRACE(chars);
        SeamRecorder rec;
        rec.answerAll(ZQBLAS_STATUS_SUCCESS, {{std::string("zqblaslt_gemv_template<") + instance + ">",
                                               ZQBLAS_STATUS_EXECUTION_FAILED}});
        // The driver's status comes back unchanged.
        EXPECT_EQ(strided(chars, handle), ZQBLAS_STATUS_EXECUTION_FAILED);
        EXPECT_EQ(batched(chars, handle), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(rec.calls.size(), 2u);
        EXPECT_EQ(rec.calls[0].seam, std::string("zqblaslt_gemv_template<") + instance + ">");
        EXPECT_EQ(rec.calls[1].seam, std::string("zqblaslt_gemv_template_batched<") + instance + ">");
        expectForwarded(rec.calls[0], handle, A, x, y, ZQBLAS_OP_T);
        expectForwarded(rec.calls[1], handle, As, xs, ys, ZQBLAS_OP_N);
    }
}

TEST_F(GemvEntryTest, UnknownCombinationsTouchNothing)
{
    for (const char* chars : {"HHSS", "ssss", "SSSD", "SSST", "TTTT", "BBBB", "AAAA", "ZZZC"}) {
        SCOPED_TRACE(chars);
        SeamRecorder rec;
        zqtest::LogCapture capture;
        EXPECT_EQ(strided(chars, handle), ZQBLAS_STATUS_NOT_SUPPORTED);
        EXPECT_EQ(batched(chars, handle), ZQBLAS_STATUS_NOT_SUPPORTED);
        EXPECT_TRUE(rec.calls.empty());
        EXPECT_TRUE(capture.records("ZQBLASLT").empty());
    }
}

TEST_F(GemvEntryTest, NullHandleReachesTheDriver)
{
    SeamRecorder rec;
    rec.answerAll(ZQBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(strided("HHHH", nullptr), ZQBLAS_STATUS_NOT_INITIALIZED);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].handle, nullptr);
    // The built drivers answer a null handle themselves.
    EXPECT_EQ(strided("SSSS", nullptr), ZQBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(batched("DDDD", nullptr), ZQBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(rec.calls.size(), 1u);
}

TEST_F(GemvEntryTest, UnbuiltDriverAnswersNotSupported)
{
    EXPECT_EQ(strided("HHHH", handle), ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(batched("HHHH", handle), ZQBLAS_STATUS_NOT_SUPPORTED);
}

// The built combinations reach their drivers, which check the forwarded arguments: an
// invalid operation answers 7 and touches nothing, zero sizes answer 0.
TEST_F(GemvEntryTest, BuiltDriversCheckTheForwardedArguments)
{
    SeamRecorder rec;
    for (const char* chars : {"SSSS", "DDDD", "SSTT", "SSTS", "CCCC", "ZZZZ", "IIBI", "SSIS", "CCAC"}) {
        SCOPED_TRACE(chars);
        EXPECT_EQ(zqblaslt_for_zqblas_gemv(handle, static_cast<zqblasOperation_t>(3), 7, 5, &alpha, 0, A, 0, 9, 0, x,
                                           0, 1, 0, &beta, 0, y, 0, 1, 0, 1, chars[0], chars[1], chars[2], chars[3]),
                  ZQBLAS_STATUS_INVALID_VALUE);
        EXPECT_EQ(zqblaslt_for_zqblas_gemv_batched(handle, ZQBLAS_OP_N, 0, 5, nullptr, 0, As, 0, 1, 0, xs, 0, 1, 0,
                                                   nullptr, 0, ys, 0, 1, 0, 4, chars[0], chars[1], chars[2],
                                                   chars[3]),
                  ZQBLAS_STATUS_SUCCESS);
    }
    EXPECT_TRUE(rec.calls.empty());
}

}  // namespace
