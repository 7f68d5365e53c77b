// Which road the dispatcher gives a product: the deterministic switch read on
// every call, the optional paths in their order, the GEMV mappings with their
// shape exceptions, the split-k database, and on Q200-family devices the
// kernel-completeness path. The roads not built yet are observed at their seams.
#include "gemm/front/gemm_template.h"
#include "gemm/gemm_test_support.h"
#include "support/seam_recorder.h"

namespace {

using namespace gemm_test;
using zqblaslt::SeamCall;
using zqblaslt::SeamRecorder;
using Seams = std::vector<std::string>;

constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T, C = ZQBLAS_OP_C;

// Stand-ins for device operands: the roads observed here never read them.
struct Fake {
    alignas(16) char bytes[64];
};

struct RoutingTest : ::testing::Test {
    Handle handle = make_handle();
    Fake a, b, c;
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
            SeamRecorder rec;
            run_float(handle.get(), n, 1, 0);
            ASSERT_FALSE(rec.calls.empty());
            EXPECT_EQ(rec.calls[0].seam == "DeterministicComputeWithFullKernel<float, float, float>",
                      cs.deterministic);
            if (cs.deterministic) {
                EXPECT_EQ(rec.calls.size(), 1u);
                EXPECT_EQ(rec.calls[0].Ctype, R_32F);
                EXPECT_EQ(rec.calls[0].compute, ZQBLAS_COMPUTE_32F);
            }
        }
    }
}

// Single precision: the optimised full kernel (offsets zero, not tf32), or in
// math mode 3 the tf32 paths; a road that takes the product ends the search.
TEST_F(RoutingTest, OptionalRoadsInOrder)
{
    const std::string fp32 = "DealWithFP32FullKernelOpt<float>", gemvTf32 = "DealTF32WithGemvHighLevelNN",
                      tf32Splitk = "zqblasGemm_tf32_splitk_opt_full_kernel", highLevel = "Tf32HighLevelSplitkRoad",
                      splitk = "SplitkDatabaseRoad<float>", gemv = "zqblaslt_gemv_template<float, float, float, float>";
    struct Case {
        const char* name;
        zqblasMath_t mode;
        int n, batch;
        long long offset;
        Seams seams;
    };
    const Case cases[] = {
        {"fp32", ZQBLAS_DEFAULT_MATH, 8, 1, 0, {fp32, splitk}},
        {"fp32 with an offset", ZQBLAS_DEFAULT_MATH, 8, 1, 1, {}},
        {"fp32, batch 2", ZQBLAS_DEFAULT_MATH, 8, 2, 0, {fp32}},
        {"tf32", ZQBLAS_TF32_TENSOR_OP_MATH, 8, 1, 0, {tf32Splitk, highLevel, splitk}},
        {"tf32, one column", ZQBLAS_TF32_TENSOR_OP_MATH, 1, 1, 0, {gemvTf32, tf32Splitk, highLevel, gemv}},
        {"tf32, batch 2", ZQBLAS_TF32_TENSOR_OP_MATH, 8, 2, 0, {highLevel}},
        {"tf32 with an offset", ZQBLAS_TF32_TENSOR_OP_MATH, 8, 1, 3, {}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        handle->math_mode = cs.mode;
        SeamRecorder rec;  // every road observed declines
        run_float(handle.get(), cs.n, cs.batch, cs.offset);
        EXPECT_EQ(rec.seams(), cs.seams);
    }
    handle->math_mode = ZQBLAS_DEFAULT_MATH;

    // A road that takes the product returns its status; nothing else runs.
    SeamRecorder rec;
    rec.answerAll(ZQBLAS_STATUS_NOT_SUPPORTED, {{fp32, ZQBLAS_STATUS_ALLOC_FAILED}});
    const float alpha = 1.0f, beta = 0.0f;
    EXPECT_EQ(zqblasLtSgemm(handle.get(), N, N, 8, 8, 4, &alpha, reinterpret_cast<const float*>(&a), 8,
                            reinterpret_cast<const float*>(&b), 4, &beta, reinterpret_cast<float*>(&c), 8),
              ZQBLAS_STATUS_ALLOC_FAILED);
    EXPECT_EQ(rec.seams(), Seams{fp32});
}

// Double complex always asks its optimised path first, pointer arrays included.
TEST_F(RoutingTest, DoubleComplexAsksItsPathFirst)
{
    const double2 one{1, 0};
    const double2* pa[1] = {reinterpret_cast<const double2*>(&a)};
    double2* pc[1] = {reinterpret_cast<double2*>(&c)};
    SeamRecorder rec;
    rec.answerAll(ZQBLAS_STATUS_EXECUTION_FAILED);  // takes it
    EXPECT_EQ(zqblasLtZgemmBatched(handle.get(), C, N, 4, 1, 2, &one, pa, 2, pa, 2, &one, pc, 4, 1),
              ZQBLAS_STATUS_EXECUTION_FAILED);
    EXPECT_EQ(rec.seams(), Seams{"DealWithFP64ComplexKernelOpt_batched<double2>"});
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
        // Expected GEMV (empty seam: none): operation, rows, columns, which matrix.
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
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        SeamRecorder rec;
        // The split-k database takes what is no GEMV, before the selector would.
        rec.answer = [](const SeamCall& call) {
            return call.seam.rfind("SplitkDatabaseRoad", 0) == 0 || call.seam.rfind("zqblaslt_gemv", 0) == 0
                       ? ZQBLAS_STATUS_EXECUTION_FAILED
                       : ZQBLAS_STATUS_NOT_SUPPORTED;
        };
        const int lda = (cs.ta == N ? cs.m : cs.k) + 2, ldb = (cs.tb == N ? cs.k : cs.n) + 2, ldc = cs.m + 1;
        const long long strideC = static_cast<long long>(ldc) * cs.n + 7;
        if (cs.complex) {
            const float2 one{1, 0};
            zqblasLtCgemmStridedBatched(handle.get(), cs.ta, cs.tb, cs.m, cs.n, cs.k, &one,
                                        reinterpret_cast<const float2*>(&a), lda, 0,
                                        reinterpret_cast<const float2*>(&b), ldb, 0, &one,
                                        reinterpret_cast<float2*>(&c), ldc, strideC, cs.batch);
        } else {
            const float one = 1.0f;
            zqblasLtSgemmStridedBatched(handle.get(), cs.ta, cs.tb, cs.m, cs.n, cs.k, &one,
                                        reinterpret_cast<const float*>(&a), lda, 0,
                                        reinterpret_cast<const float*>(&b), ldb, 0, &one,
                                        reinterpret_cast<float*>(&c), ldc, strideC, cs.batch);
        }
        ASSERT_FALSE(rec.calls.empty());
        const SeamCall& g = rec.calls.back();
        if (cs.seam.empty()) {
            EXPECT_EQ(g.seam.rfind("SplitkDatabaseRoad", 0), 0u) << g.seam;
            continue;
        }
        EXPECT_EQ(g.seam, cs.seam);
        EXPECT_EQ(g.opA, cs.op);
        EXPECT_EQ(g.m, cs.rows);
        EXPECT_EQ(g.n, cs.cols);
        const void* matrix = cs.column ? static_cast<const void*>(&a) : static_cast<const void*>(&b);
        const void* vector = cs.column ? static_cast<const void*>(&b) : static_cast<const void*>(&a);
        EXPECT_EQ(g.A, matrix);
        EXPECT_EQ(g.lda, cs.column ? lda : ldb);
        EXPECT_EQ(g.B, vector);
        // incx: along B's column, or along A's row.
        const int incx = cs.column ? (cs.tb == N ? 1 : ldb) : (cs.ta == N ? lda : 1);
        EXPECT_EQ(g.ldb, incx);
        EXPECT_EQ(g.D, static_cast<const void*>(&c));
        EXPECT_EQ(g.ldd, cs.column ? 1 : ldc);  // incy
        EXPECT_EQ(g.strideD, strideC);
        EXPECT_EQ(g.batchCount, cs.batch);
        EXPECT_EQ(g.strideAlpha, 0);
        EXPECT_EQ(g.strideBeta, 0);
    }
}

// Devices of major 15 and 16 read no environment and know no shape exception.
TEST(Q200Routing, DISABLED_KernelCompletenessAndGemv)
{
    Handle handle = make_handle();
    ASSERT_EQ(handle->cc_major, 15);
    ScopedEnv env("ENABLE_BLAS_DETERMINISTIC_MODE", "1");
    Fake a, b, c;
    const float one = 1.0f;
    const auto run = [&](zqblasOperation_t ta, zqblasOperation_t tb, int m, int n, int k) {
        SeamRecorder rec;
        zqblasLtSgemm(handle.get(), ta, tb, m, n, k, &one, reinterpret_cast<const float*>(&a), ta == N ? m : k,
                      reinterpret_cast<const float*>(&b), tb == N ? k : n, &one, reinterpret_cast<float*>(&c), m);
        return rec.calls;
    };
    auto calls = run(N, N, 8, 8, 4);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].seam, "KernelCompletenessForQ200<float, float, float>");
    EXPECT_EQ(calls[0].Atype, R_32F);
    EXPECT_EQ(calls[0].compute, ZQBLAS_COMPUTE_32F);
    EXPECT_EQ(calls[0].C, calls[0].D);
    EXPECT_EQ(calls[0].desc, nullptr);
    handle->math_mode = ZQBLAS_TF32_TENSOR_OP_MATH;
    EXPECT_EQ(run(N, N, 8, 8, 4)[0].compute, ZQBLAS_COMPUTE_32F_FAST_TF32);
    calls = run(T, N, 262144, 1, 128);  // no exception here: a GEMV
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].seam, "zqblaslt_gemv_template<float, float, float, float>");
    calls = run(N, N, 1, 192, 240);
    EXPECT_EQ(calls[0].seam, "zqblaslt_gemv_template<float, float, float, float>");
}

}  // namespace
