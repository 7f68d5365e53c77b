// Which road the dispatcher gives a product: the deterministic switch read on
// every call, the optional paths in their order, the GEMV mappings with their
// shape exceptions, and on Q200-family devices the kernel-completeness path.
// The roads are observed by what they launch, the single-precision GEMV driver
// by its call line and the others by what they launch. The roads' own
// tests (tests/gemm/roads) show each road taking its shapes.
#include "gemm/front/gemm_template.h"
#include "gemm/gemm_test_support.h"
#include "support/service_recorder.h"

namespace {

using namespace gemm_test;
using zqblaslt::ServiceCall;
using zqblaslt::ServiceRecorder;
using Seams = std::vector<std::string>;

constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T, C = ZQBLAS_OP_C, C_OP = ZQBLAS_OP_C;

// The call line of the GEMV driver, with its launches refused by the runtime so
// that operands too large to allocate here are never read; empty when no GEMV
// was called.
struct GemvCallLine {
    zqtest::LogCapture capture{2};
    GemvCallLine() { zqtest::injectFault("__zqPushCallConfiguration", zqErrorInvalidValue, 1, 1000); }
    ~GemvCallLine() { zqtest::clearFaults(); }
    std::string text() const
    {
        for (const std::string& line : lines(capture, 2))
            if (line.rfind("zqblasGemvTemplate ", 0) == 0)
                return line;
        return {};
    }
};

// "zqblasGemvTemplate <trans> <m> <n> <lda> <incx> <incy> <batch> f f ..." as written by the driver
// (the two type names of A and y as given).
std::string gemvLine(zqblasOperation_t op, int rows, int cols, int lda, int incx, int incy, int batch,
                     const std::string& types = "f f")
{
    return "zqblasGemvTemplate " + std::to_string(op) + " " + std::to_string(rows) + " " + std::to_string(cols) +
           " " + std::to_string(lda) + " " + std::to_string(incx) + " " + std::to_string(incy) + " " +
           std::to_string(batch) + " " + types + " ";
}

struct RoutingTest : ::testing::Test {
    Handle handle = make_handle();
};

// One float product in device memory through the GEMM template, all operands
// at `offset`; the selector may compute it.
void run_float(zqblasLtContext* handle, int n, int batch, long long offset)
{
    const int m = 8, k = 4;
    DeviceArray<float> a(256, 1.0f), b(256, 1.0f), c(256, 1.0f);
    const float alpha = 1.0f, beta = 0.0f;
    zqblaslt::zqblaslt_gemm_template<false, float, const float, float>(handle, N, N, m, n, k, &alpha, a.get(),
                                                                       offset, m, 0, b.get(), offset, k, 0, &beta,
                                                                       c.get(), offset, m, 64, batch);
    EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
}

TEST_F(RoutingTest, DeterministicSwitchIsExactlyOne)
{
    struct Case {
        const char* value;
        bool deterministic;
    };
    for (const Case cs : {Case{"1", true}, Case{"01", false}, Case{"1 ", false}, Case{"true", false},
                          Case{"", false}, Case{"11", false}, Case{nullptr, false}}) {
        SCOPED_TRACE(cs.value ? cs.value : "(unset)");
        ScopedEnv env("ENABLE_BLAS_DETERMINISTIC_MODE", cs.value);
        for (int n : {8, 1}) {  // also before the GEMV of a single column
            ServiceRecorder rec;
            zqtest::LaunchTrace trace;
            run_float(handle.get(), n, 1, 0);
            const auto records = trace.records();
            const bool deterministic =
                !records.empty() && records[0].name == "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN256x96_ZB";
            EXPECT_EQ(deterministic, cs.deterministic);
            if (cs.deterministic) {
                EXPECT_EQ(records.size(), 1u);
                EXPECT_TRUE(rec.calls.empty());
            }
        }
    }
}

// Double complex always asks its optimised path first, pointer arrays included:
// A conjugated, B as stored, even a single column runs on its kernel.
TEST_F(RoutingTest, DoubleComplexAsksItsPathFirst)
{
    const double2 one{1, 0};
    DeviceArray<double2> A(8), B(8), C(8);
    DeviceArray<const double2*> pa(std::vector<const double2*>{A.get()}), pb(std::vector<const double2*>{B.get()});
    DeviceArray<double2*> pc(std::vector<double2*>{C.get()});
    ServiceRecorder rec;
    zqtest::LaunchTrace trace;
    EXPECT_EQ(zqblasLtZgemmBatched(handle.get(), C_OP, N, 4, 1, 2, &one, pa.get(), 2, pb.get(), 2, &one, pc.get(), 4,
                                   1),
              ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(rec.calls.empty());
    ASSERT_EQ(trace.records().size(), 1u);
    EXPECT_EQ(trace.records()[0].name, "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_B_1");
}

// The GEMV mappings of one column and of one row, the shape exceptions, and
// the complex products that need a conjugated vector.
TEST_F(RoutingTest, GemvMappings)
{
    struct Case {
        const char* name;
        zqblasOperation_t ta, tb;
        int m, n, k, batch;
        bool complex;
        // Expected GEMV (empty: none): operation, rows, columns, which matrix.
        std::string seam;
        zqblasOperation_t op;
        int rows, cols;
        bool column;  // the matrix is A, x is B's column, y C's column; else B, A's row, C's row
    };
    const std::string gemvS = "zqblaslt_gemv_template<float, float, float, float>";
    const std::string gemvC = "zqblaslt_gemv_template<float2, float2, float2, float2>";
    const Case cases[] = {
        {"column, A transposed", T, N, 262144, 1, 127, 1, false, gemvS, T, 127, 262144, true},
        {"column exception", T, N, 262144, 1, 128, 1, false, "", N, 0, 0, true},
        {"column, B transposed", N, T, 24, 1, 6, 1, false, gemvS, N, 24, 6, true},
        {"row exception", N, N, 1, 192, 240, 1, false, "", N, 0, 0, false},
        {"row, batch 2", N, N, 1, 192, 240, 2, false, gemvS, T, 240, 192, false},
        {"row, both transposed", T, T, 1, 20, 7, 1, false, gemvS, N, 20, 7, false},
        {"one by one: column", N, N, 1, 1, 5, 1, false, gemvS, N, 1, 5, true},
        {"complex column, A conjugated", C, N, 9, 1, 4, 1, true, gemvC, C, 4, 9, true},
        {"complex row, A conjugated", C, N, 1, 64, 4, 1, true, "", N, 0, 0, false},
        {"complex column, B conjugated", N, C, 9, 1, 4, 1, true, "", N, 0, 0, true},
    };
    // Operands for every product below but the 262144-row ones, whose operands
    // are never read: their GEMV and their GEMM stop at a refused launch.
    DeviceArray<float> da(1 << 16), db(1 << 16), dc(1 << 16);
    DeviceArray<float2> za(1 << 16), zb(1 << 16), zc(1 << 16);
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        ServiceRecorder rec;
        rec.answerAll(ZQBLAS_STATUS_EXECUTION_FAILED);
        const bool huge = cs.m == 262144;
        if (huge)
            zqtest::injectFault("zqModuleLaunchKernel", zqErrorInvalidValue);
        const int lda = (cs.ta == N ? cs.m : cs.k) + 2, ldb = (cs.tb == N ? cs.k : cs.n) + 2, ldc = cs.m + 1;
        const long long strideC = static_cast<long long>(ldc) * cs.n + 7;
        // incx: along B's column, or along A's row.
        const int incx = cs.column ? (cs.tb == N ? 1 : ldb) : (cs.ta == N ? lda : 1);
        const int incy = cs.column ? 1 : ldc;
        GemvCallLine gemvCall;
        const void* A = cs.complex ? static_cast<const void*>(za.get()) : static_cast<const void*>(da.get());
        const void* B = cs.complex ? static_cast<const void*>(zb.get()) : static_cast<const void*>(db.get());
        void* Cm = cs.complex ? static_cast<void*>(zc.get()) : static_cast<void*>(dc.get());
        if (cs.complex) {
            const float2 one{1, 0};
            zqblasLtCgemmStridedBatched(handle.get(), cs.ta, cs.tb, cs.m, cs.n, cs.k, &one,
                                        static_cast<const float2*>(A), lda, 0, static_cast<const float2*>(B), ldb, 0,
                                        &one, static_cast<float2*>(Cm), ldc, strideC, cs.batch);
        } else {
            const float one = 1.0f;
            zqblasLtSgemmStridedBatched(handle.get(), cs.ta, cs.tb, cs.m, cs.n, cs.k, &one,
                                        static_cast<const float*>(A), lda, 0, static_cast<const float*>(B), ldb, 0,
                                        &one, static_cast<float*>(Cm), ldc, strideC, cs.batch);
        }
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        if (cs.seam.empty()) {
            EXPECT_TRUE(rec.calls.empty());
            EXPECT_EQ(gemvCall.text(), "");
            continue;
        }
        if (cs.seam == gemvS || cs.seam == gemvC) {  // built: observed by its call line
            EXPECT_TRUE(rec.calls.empty());
            EXPECT_EQ(gemvCall.text().rfind(gemvLine(cs.op, cs.rows, cs.cols, cs.column ? lda : ldb, incx, incy,
                                                     cs.batch, cs.complex ? "6float2 6float2" : "f f"),
                                            0),
                      0u)
                << gemvCall.text();
            continue;
        }
        ASSERT_EQ(rec.calls.size(), 1u);
        const ServiceCall& g = rec.calls.back();
        EXPECT_EQ(g.service, cs.seam);
        EXPECT_EQ(g.opA, cs.op);
        EXPECT_EQ(g.m, cs.rows);
        EXPECT_EQ(g.n, cs.cols);
        const void* matrix = cs.column ? A : B;
        const void* vector = cs.column ? B : A;
        EXPECT_EQ(g.A, matrix);
        EXPECT_EQ(g.lda, cs.column ? lda : ldb);
        EXPECT_EQ(g.B, vector);
        EXPECT_EQ(g.ldb, incx);
        EXPECT_EQ(g.D, Cm);
        EXPECT_EQ(g.ldd, incy);
        EXPECT_EQ(g.strideD, strideC);
        EXPECT_EQ(g.batchCount, cs.batch);
        EXPECT_EQ(g.strideAlpha, 0);
        EXPECT_EQ(g.strideBeta, 0);
    }
}

// Devices of major 15 and 16 read no environment and know no shape exception:
// the kernel-completeness path (its database is empty: the selector) or the
// GEMV driver.
TEST(Q200Routing, DISABLED_KernelCompletenessAndGemv)
{
    Handle handle = make_handle();
    ASSERT_EQ(handle->cc_major, 15);
    ScopedEnv env("ENABLE_BLAS_DETERMINISTIC_MODE", "1");
    DeviceArray<float> a(1 << 16), b(1 << 16), c(1 << 16);
    const float one = 1.0f;
    struct Observed {
        std::vector<ServiceCall> calls;
        std::vector<zqtest::LaunchRecord> launches;
    };
    const auto run = [&](zqblasOperation_t ta, zqblasOperation_t tb, int m, int n, int k) {
        ServiceRecorder rec;
        zqtest::LaunchTrace trace;
        zqblasLtSgemm(handle.get(), ta, tb, m, n, k, &one, a.get(), ta == N ? m : k, b.get(), tb == N ? k : n, &one,
                      c.get(), m);
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        return Observed{rec.calls, trace.records()};
    };
    // The family's default solution has block size 0: single precision runs on
    // the reference kernel, tf32 on the built-in unaligned kernels.
    Observed seen = run(N, N, 8, 8, 4);
    EXPECT_TRUE(seen.calls.empty());
    ASSERT_EQ(seen.launches.size(), 1u);
    EXPECT_EQ(seen.launches[0].name.rfind("gemm_batched_kernel<float,", 0), 0u) << seen.launches[0].name;
    handle->math_mode = ZQBLAS_TF32_TENSOR_OP_MATH;
    seen = run(N, N, 8, 8, 4);
    EXPECT_TRUE(seen.calls.empty());
    ASSERT_EQ(seen.launches.size(), 1u);
    EXPECT_NE(seen.launches[0].name.find("unalign_gemm_kernel<false, float, float, float"), std::string::npos)
        << seen.launches[0].name;
    handle->math_mode = ZQBLAS_DEFAULT_MATH;
    {
        GemvCallLine gemvCall;
        EXPECT_TRUE(run(T, N, 262144, 1, 128).calls.empty());  // no exception here: a GEMV
        EXPECT_EQ(gemvCall.text().rfind(gemvLine(T, 128, 262144, 128, 1, 1, 1), 0), 0u) << gemvCall.text();
    }
    {
        GemvCallLine gemvCall;
        EXPECT_TRUE(run(N, N, 1, 192, 240).calls.empty());
        EXPECT_EQ(gemvCall.text().rfind(gemvLine(T, 240, 192, 240, 1, 1, 1), 0), 0u) << gemvCall.text();
    }
}

}  // namespace
