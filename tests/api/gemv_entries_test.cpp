// The sibling library's GEMV entries: type characters to driver instance, and
// every argument forwarded unchanged. Every combination is built: the drivers
// answer for themselves. Work the runtime refuses is never answered as done.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "matmul_test_support.h"

namespace {

using namespace matmul_test;

const char* const kBuilt[] = {"SSSS", "DDDD", "SSTT", "SSTS", "CCCC", "ZZZZ", "IIBI",
                              "SSIS", "CCAC", "HHHH", "SHHH", "SSHH", "SSHS"};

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
    double alpha[2] = {1.0, 0.0}, beta[2] = {0.0, 0.0};
    char A[64] = {}, x[64] = {}, y[64] = {};
    const void* As[4] = {A, A, A, A};
    const void* xs[4] = {x, x, x, x};
    void* ys[4] = {y, y, y, y};
    zqblasLtHandle_t handle = nullptr;
};

// The half characters pick their member: a 1 x 1 product with alpha 0 and
// beta 2 (incx 2 keeps it on the built-in kernels) launches the member's
// instance, whose template arguments name Tex, Ts, A and x, and y.
TEST_F(GemvEntryTest, CharactersPickTheDriverInstance)
{
    struct Row {
        const char* chars;
        bool halfScalars, floatY;
        const char* strided;
        const char* batched;
    };
    const Row kRows[] = {
        {"HHHH", true, false, "gemvn_kernel<false, 4, 4, int, __half, __half, __half, __half>",
         "gemvn_kernel<false, 4, 4, int, __half, __half, const __half*, __half* const>"},
        {"SHHH", true, false, "gemvn_kernel<false, 4, 4, int, float, __half, __half, __half>",
         "gemvn_kernel<false, 4, 4, int, float, __half, const __half*, __half* const>"},
        {"SSHH", false, false, "gemvn_kernel<false, 4, 4, int, float, float, __half, __half>",
         "gemvn_kernel<false, 4, 4, int, float, float, const __half*, __half* const>"},
        {"SSHS", false, true, "gemvn_kernel<false, 4, 4, int, float, float, __half, float>",
         "gemvn_kernel<false, 4, 4, int, float, float, const __half*, float* const>"},
    };
    const __half halfScalars[2] = {__half{0}, __half{0x4000}};
    const float floatScalars[2] = {0.0f, 2.0f};
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.chars);
        const void* scalars = r.halfScalars ? static_cast<const void*>(halfScalars) : floatScalars;
        const void* beta = r.halfScalars ? static_cast<const void*>(halfScalars + 1) : floatScalars + 1;
        float yf[2] = {1.5f, 1.5f};
        __half yh[2] = {__half{0x3E00}, __half{0x3E00}};
        void* y = r.floatY ? static_cast<void*>(yf) : yh;
        void* ys[1] = {y};
        const void* nulls[1] = {nullptr};
        zqtest::LaunchTrace trace;
        EXPECT_EQ(zqblaslt_for_zqblas_gemv(handle, ZQBLAS_OP_N, 1, 1, scalars, 0, nullptr, 0, 1, 0, nullptr, 0, 2, 0,
                                           beta, 0, y, 0, 1, 0, 1, r.chars[0], r.chars[1], r.chars[2], r.chars[3]),
                  ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(zqblaslt_for_zqblas_gemv_batched(handle, ZQBLAS_OP_N, 1, 1, scalars, 0, nulls, 0, 1, 0, nulls, 0, 2,
                                                   0, beta, 0, ys, 0, 1, 0, 1, r.chars[0], r.chars[1], r.chars[2],
                                                   r.chars[3]),
                  ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].name, r.strided);
        EXPECT_EQ(records[1].name, r.batched);
        // Twice doubled.
        EXPECT_EQ(r.floatY ? yf[0] : zq::half_to_float(yh[0]), 6.0f);
    }
}

// Every integer argument reaches the driver unchanged: its parameter line
// (written before it rejects trans 3) shows them with the types of A and y.
TEST_F(GemvEntryTest, ForwardedArgumentsInTheParameterLine)
{
    const std::pair<const char*, const char*> kRows[] = {
        {"HHHH", "6__half 6__half"}, {"SHHH", "6__half 6__half"}, {"SSHH", "6__half 6__half"},
        {"SSHS", "6__half f"},       {"SSSS", "f f"},
    };
    for (const auto& [chars, names] : kRows) {
        SCOPED_TRACE(chars);
        zqtest::LogCapture capture(2);
        EXPECT_EQ(zqblaslt_for_zqblas_gemv(handle, static_cast<zqblasOperation_t>(3), 7, 5, &alpha, 11, A, 12, 9, 13,
                                           x, 14, 2, 15, &beta, 16, y, 17, 3, 18, 4, chars[0], chars[1], chars[2],
                                           chars[3]),
                  ZQBLAS_STATUS_INVALID_VALUE);
        EXPECT_TRUE(
            capture.contains(std::string("zqblasGemvTemplate 3 7 5 9 2 3 4 ") + names + " 12 14 17 13 15 18\n"));
    }
}

TEST_F(GemvEntryTest, UnknownCombinationsTouchNothing)
{
    for (const char* chars : {"HHSS", "ssss", "SSSD", "SSST", "TTTT", "BBBB", "AAAA", "ZZZC"}) {
        SCOPED_TRACE(chars);
        ServiceRecorder rec;
        zqtest::LogCapture capture;
        EXPECT_EQ(strided(chars, handle), ZQBLAS_STATUS_NOT_SUPPORTED);
        EXPECT_EQ(batched(chars, handle), ZQBLAS_STATUS_NOT_SUPPORTED);
        EXPECT_TRUE(rec.calls.empty());
        EXPECT_TRUE(capture.records("ZQBLASLT").empty());
    }
}

TEST_F(GemvEntryTest, NullHandleReachesTheDriver)
{
    ServiceRecorder rec;
    for (const char* chars : kBuilt) {
        SCOPED_TRACE(chars);
        EXPECT_EQ(strided(chars, nullptr), ZQBLAS_STATUS_NOT_INITIALIZED);
        EXPECT_EQ(batched(chars, nullptr), ZQBLAS_STATUS_NOT_INITIALIZED);
    }
    EXPECT_TRUE(rec.calls.empty());
}

// The built combinations reach their drivers, which check the forwarded arguments: an
// invalid operation answers 7 and touches nothing, zero sizes answer 0.
TEST_F(GemvEntryTest, BuiltDriversCheckTheForwardedArguments)
{
    ServiceRecorder rec;
    for (const char* chars : kBuilt) {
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

// y = alpha op(A) x + beta y of one request, with its double reference.
template <class T>
struct GemvProblem {
    zqblasOperation_t trans;
    int m, n, incx;
    std::vector<T> A, x, y0;
    double alpha = 1.5, beta = 0.5;

    GemvProblem(zqblasOperation_t t, int rows, int cols, int inc) : trans(t), m(rows), n(cols), incx(inc)
    {
        A.resize(size_t(m) * n);
        for (size_t i = 0; i < A.size(); ++i) A[i] = T(int(i * 7 % 13) - 6) / T(8);
        x.resize(size_t(lenX()) * incx);
        for (size_t i = 0; i < x.size(); ++i) x[i] = T(int(i * 5 % 11) - 5) / T(4);
        y0.resize(size_t(lenY()));
        for (size_t i = 0; i < y0.size(); ++i) y0[i] = T(int(i % 9) - 4);
    }
    int lenX() const { return trans == ZQBLAS_OP_N ? n : m; }
    int lenY() const { return trans == ZQBLAS_OP_N ? m : n; }

    // Whether y holds the product, each element within the rounding of its sum.
    bool computed(const std::vector<T>& y) const
    {
        const double eps = std::is_same_v<T, float> ? 0x1p-24 : 0x1p-53;
        for (int i = 0; i < lenY(); ++i) {
            double sum = 0, magnitude = 0;
            for (int j = 0; j < lenX(); ++j) {
                const double a = trans == ZQBLAS_OP_N ? A[i + size_t(j) * m] : A[j + size_t(i) * m];
                sum += a * x[size_t(j) * incx];
                magnitude += std::abs(a * x[size_t(j) * incx]);
            }
            const double want = alpha * sum + beta * y0[i];
            const double bound = (lenX() + 3) * eps * (std::abs(alpha) * magnitude + std::abs(beta * y0[i]));
            if (!(std::abs(y[i] - want) <= bound)) return false;
        }
        return true;
    }
};

// A refused launch, memset or module launch leaves y uncomputed: each
// refusal is made on every call of its function, and an answer of 0 must come
// with y computed. The built-in kernel launches of every road reach the
// caller; a kernel failing while it runs reaches the synchronize.
TEST_F(GemvEntryTest, RefusedWorkIsNeverAnsweredWithSuccess)
{
    const char* const kRefusals[] = {"zqLaunchKernel", "__zqPushCallConfiguration", "zqMemsetAsync",
                                     "zqModuleLaunchKernel", "zqKernelRun"};
    const auto run = [&](auto tag, const char* chars, zqblasOperation_t trans, int m, int n, int incx, bool batched) {
        using T = decltype(tag);
        for (const char* fault : kRefusals) {
            SCOPED_TRACE(std::string(chars) + (trans == ZQBLAS_OP_N ? " N " : " T ") + std::to_string(m) + "x" +
                         std::to_string(n) + " incx " + std::to_string(incx) + (batched ? " batched " : " ") + fault);
            GemvProblem<T> p(trans, m, n, incx);
            std::vector<T> y = p.y0;
            const T alpha = T(p.alpha), beta = T(p.beta);
            const void* As[1] = {p.A.data()};
            const void* xs[1] = {p.x.data()};
            void* ys[1] = {y.data()};
            const bool kernelRun = std::strcmp(fault, "zqKernelRun") == 0;
            zqtest::injectFault(fault, zqErrorLaunchFailure, 1, kernelRun ? 1 : 1 << 20);
            const zqblasStatus_t status =
                batched ? zqblaslt_for_zqblas_gemv_batched(handle, trans, m, n, &alpha, 0, As, 0, m, 0, xs, 0, incx,
                                                           0, &beta, 0, ys, 0, 1, 0, 1, chars[0], chars[1], chars[2],
                                                           chars[3])
                        : zqblaslt_for_zqblas_gemv(handle, trans, m, n, &alpha, 0, p.A.data(), 0, m, 0, p.x.data(), 0,
                                                   incx, 0, &beta, 0, y.data(), 0, 1, 0, 1, chars[0], chars[1],
                                                   chars[2], chars[3]);
            const zqError_t sync = zqDeviceSynchronize();
            zqtest::clearFaults();
            // A refused launch queued nothing; a kernel that failed while it
            // ran is answered by the synchronize.
            if (kernelRun) {
                EXPECT_TRUE(status != ZQBLAS_STATUS_SUCCESS || sync != zqSuccess);
            } else {
                EXPECT_EQ(sync, zqSuccess);
            }
            if (status == ZQBLAS_STATUS_SUCCESS && sync == zqSuccess) {
                EXPECT_TRUE(p.computed(y));
            }
            if (std::strcmp(fault, "zqLaunchKernel") == 0 || std::strcmp(fault, "__zqPushCallConfiguration") == 0) {
                EXPECT_NE(status, ZQBLAS_STATUS_SUCCESS);
            }
        }
    };
    for (const zqblasOperation_t trans : {ZQBLAS_OP_N, ZQBLAS_OP_T}) {
        for (const int incx : {1, 2}) {
            run(float{}, "SSSS", trans, 300, 200, incx, false);
            run(double{}, "DDDD", trans, 300, 200, incx, false);
        }
        run(float{}, "SSSS", trans, 300, 200, 1, true);
    }
    // Tall and narrow: the small-n kernel pair with its partial sums.
    run(float{}, "SSSS", ZQBLAS_OP_T, 4096, 3, 1, false);
}

}  // namespace
