// The GemmEx template's rows of one type throughout: the quick returns into a
// separate D, the checks with their messages, batch folding over C and D, and
// the roads of in-place and out-of-place products.
#include <cstring>

#include "gemm/gemm_test_support.h"
#include "gemm/gemmex.h"
#include "support/service_recorder.h"

namespace {

using namespace gemm_test;
using zqblaslt::ServiceCall;
using zqblaslt::ServiceRecorder;

constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T;

struct GemmExTemplateTest : ::testing::Test {
    Handle handle = make_handle();

    // A float product of m x n x k; D is C when `inPlace`.
    zqblasStatus_t run(int m, int n, int k, float alpha, float beta, DeviceArray<float>& C, DeviceArray<float>& D,
                       bool inPlace, int batch = 1, zqblasComputeType_t compute = ZQBLAS_COMPUTE_32F,
                       zqblasOperation_t ta = N, long long strideA = 0, long long extraStrideD = 0)
    {
        DeviceArray<float> A(256, 1.0f), B(256, 1.0f);
        float* out = inPlace ? C.get() : D.get();
        const int lda = std::max(1, ta == N ? m : k), ldb = std::max(1, k), ldd = inPlace ? m : m + 1;
        return zqblaslt::zqblaslt_gemmex_template<false, float, float, float, const float, float>(
            handle.get(), ta, N, m, n, k, &alpha, A.get(), 0, lda, strideA, B.get(), 0, ldb, ldb * n, &beta, C.get(), 0,
            m, m * n, out, 0, ldd, ldd * n + extraStrideD, batch, R_32F, compute, nullptr);
    }
};

// With nothing multiplied, a separate D receives beta * C, also for beta one;
// in place, beta one is nothing to do.
TEST_F(GemmExTemplateTest, QuickReturnsWriteD)
{
    const int m = 3, n = 2;
    DeviceArray<float> C(random_values<float>(m * n, 1));
    struct Case {
        int k;
        float alpha, beta;
        bool inPlace;
        float factor;  // D = factor * C; 0: D untouched (its fill)
    };
    for (const Case c : {Case{0, 1, 1, false, 1}, Case{4, 0, 2, false, 2}, Case{0, 5, 0, false, 0.0f},
                         Case{0, 1, 1, true, 1}, Case{4, -0.0f, 0.5f, true, 0.5f}}) {
        SCOPED_TRACE(testing::Message() << "k " << c.k << " alpha " << c.alpha << " beta " << c.beta
                                        << (c.inPlace ? " in place" : ""));
        C.upload();
        DeviceArray<float> D((m + 1) * n, 7.0f);
        zqtest::LaunchTrace trace;
        zqtest::LogCapture capture(2);
        ASSERT_EQ(run(m, n, c.k, c.alpha, c.beta, C, D, c.inPlace), ZQBLAS_STATUS_SUCCESS);
        const bool nothing = c.inPlace && c.beta == 1;
        EXPECT_EQ(trace.records().size(), nothing ? 0u : 1u);
        EXPECT_EQ(logged(capture, 2, "zqblaslt_gemmex_template return success after validateArgs.\n"), nothing);
        const auto out = c.inPlace ? C.download() : D.download();
        const int ld = c.inPlace ? m : m + 1;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i)
                EXPECT_EQ(out[i + j * ld], C.host[i + j * m] * c.factor) << i << "," << j;
    }
}

TEST_F(GemmExTemplateTest, ChecksAndTheirMessages)
{
    DeviceArray<float> C(64), D(64);
    zqtest::LogCapture capture(2);
    EXPECT_EQ(run(-1, 2, 2, 1, 0, C, D, false), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_TRUE(logged(capture, 4, "invalid arguments for zqblaslt_gemmex_template\n"));
    EXPECT_EQ(run(2, 0, 2, 1, 0, C, D, false), ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(logged(capture, 2, "zqblaslt_gemmex_template return success after validateArgs.\n"));
    handle->is_size_query = true;
    EXPECT_EQ(run(-1, 2, 2, 1, 0, C, D, false), ZQBLAS_STATUS_SUCCESS);
    handle->is_size_query = false;
}

// Folding needs D's members back to back too; out of place, only the selector
// (or on Q200 devices the kernel-completeness path) runs, with the descriptor.
TEST_F(GemmExTemplateTest, FoldingAndRoads)
{
    ScopedEnv deterministic("ENABLE_BLAS_DETERMINISTIC_MODE", "1");
    const int m = 4, n = 3, k = 2, batch = 4;
    DeviceArray<float> C(256, 1.0f), D(256, 1.0f);
    {
        // In place: one deterministic launch over n * batch columns.
        zqtest::LogCapture capture(2);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(run(m, n, k, 1, 0.5f, C, D, true, batch, ZQBLAS_COMPUTE_32F, T, 0), ZQBLAS_STATUS_SUCCESS);
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, "zqblas__Zqk_sgemm_full_1m1n1k_xt_256TN256x96");
        int32_t columns = 0;
        std::memcpy(&columns, records[0].args.data() + 20, sizeof columns);
        EXPECT_EQ(columns, n * batch);
        EXPECT_EQ(records[0].grid.z, 1u);
        EXPECT_TRUE(logged(capture, 2, "enable strided batch combination\n"));
    }
    for (long long gap : {0, 1}) {
        // Out of place: folded when D's members lie back to back too; only the selector runs.
        SCOPED_TRACE(gap);
        ServiceRecorder rec;
        zqtest::LaunchTrace trace;
        ASSERT_EQ(run(m, n, k, 1, 0.5f, C, D, false, batch, ZQBLAS_COMPUTE_32F, T, 0, gap), ZQBLAS_STATUS_SUCCESS);
        EXPECT_TRUE(rec.calls.empty());
        ASSERT_EQ(trace.records().size(), 1u);
        EXPECT_TRUE(trace.records()[0].module);
        EXPECT_EQ(trace.records()[0].grid.z, gap == 0 ? 1u : unsigned(batch));
    }
    {
        // Pedantic compute: the reference kernel, even for one row in place.
        ServiceRecorder rec;
        zqtest::LaunchTrace trace;
        ASSERT_EQ(run(1, n, k, 1, 0.5f, C, D, true, 1, ZQBLAS_COMPUTE_32F_PEDANTIC), ZQBLAS_STATUS_SUCCESS);
        EXPECT_TRUE(rec.calls.empty());
        ASSERT_EQ(trace.records().size(), 1u);
        EXPECT_EQ(trace.records()[0].name.rfind("gemm_batched_kernel<float,", 0), 0u);
    }
}

}  // namespace
