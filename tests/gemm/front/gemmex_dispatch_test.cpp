// The GemmEx entries: which implementation each type combination reaches with
// which compute type and math mode, the refusals, the call lines, and the
// pedantic rows on the reference kernel.
#include <cstring>
#include <optional>
#include <new>

#include "gemm/gemm_test_support.h"
#include "support/service_recorder.h"

namespace {

using namespace gemm_test;
using zqblaslt::ServiceCall;
using zqblaslt::ServiceRecorder;

constexpr zqblasOperation_t N = ZQBLAS_OP_N;
const char* const kUnsupported = "Sorry, the combination of the parameters Atype, Btype and Ctype is not supported\n";

// Alpha 2 and beta 0.5 in the scalar type of a row.
struct RowScalars {
    alignas(16) unsigned char alpha[16];
    alignas(16) unsigned char beta[16];

    template <class S>
    void set(S a, S b)
    {
        std::memcpy(alpha, &a, sizeof a);
        std::memcpy(beta, &b, sizeof b);
    }
    void set_for(tovaDataType_t c, int compute)
    {
        if (compute == 64 || compute == 65)
            set(__half{0x4000}, __half{0x3800});
        else if (compute == 72 || compute == 73)
            set(int32_t{2}, int32_t{0});
        else if (c == R_64F)
            set(2.0, 0.5);
        else if (c == C_32F)
            set(float2{2, 0}, float2{0.5f, 0});
        else if (c == C_64F)
            set(double2{2, 0}, double2{0.5, 0});
        else
            set(2.0f, 0.5f);
    }
};

struct GemmExTest : ::testing::Test {
    Handle handle = make_handle();
    DeviceArray<double2> a{64}, b{64}, c{64};  // room for any element type of these small products
    RowScalars scalars;
    double alpha = 2.0, beta = 0.5;

    zqblasStatus_t gemmEx(tovaDataType_t at, tovaDataType_t bt, tovaDataType_t ct, int compute, int m = 4, int n = 3,
                          int k = 2)
    {
        scalars.set_for(ct, compute);
        return zqblasLtGemmEx(handle.get(), N, N, m, n, k, scalars.alpha, a.get(), at, m, b.get(), bt, k,
                              scalars.beta, c.get(), ct, m, zqblasComputeType_t(compute), ZQBLAS_GEMM_DEFAULT);
    }
};

// Every row in deterministic mode: the typed rows run their type's fixed
// kernel (single precision named by the math mode the row sets), the other
// rows reach the GemmEx template with the compute type they hand on.
TEST_F(GemmExTest, TypeTable)
{
    ScopedEnv deterministic("ENABLE_BLAS_DETERMINISTIC_MODE", "1");
    struct Case {
        tovaDataType_t ab, c;
        int compute;
        std::string seam;  // a GemmEx template row; empty: a deterministic kernel or refused
        int computeSeen;
        std::string kernel;  // the deterministic kernel; empty with an empty instance: refused
    };
    const std::string ex = "zqblaslt_gemmex_template";
    const std::string s = "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN256x96";
    const std::string tf32 = "zqblas__Zqk_tf32gemm_full_1m1n1k_xt_256NN256x96";
    const std::string c32 = "zqblas__Zqk_cgemm_full_1m1n1k_xt_256NN128x32";
    const Case cases[] = {
        {R_16F, R_16F, 64, ex + "<__half, __half, __half>", 64, ""},
        {R_16F, R_16F, 65, ex + "<__half, __half, __half>", 65, ""},
        {R_16F, R_16F, 69, ex + "<__half, __half, float>", 69, ""},
        {R_16F, R_32F, 68, ex + "<__half, float, float>", 68, ""},
        {R_8I, R_32I, 73, ex + "<signed char, int, int>", 73, ""},
        {R_8I, R_32F, 68, ex + "<signed char, float, float>", 68, ""},
        {R_16BF, R_16BF, 69, ex + "<__tova_bfloat16, __tova_bfloat16, float>", 69, ""},
        {R_16BF, R_32F, 68, ex + "<__tova_bfloat16, float, float>", 68, ""},
        {R_32F, R_32F, 68, "", 0, s},
        {R_32F, R_32F, 74, "", 0, s},
        {R_32F, R_32F, 75, "", 0, s},
        {R_32F, R_32F, 77, "", 0, tf32},
        {R_64F, R_64F, 70, "", 0, "zqblas__Zqk_dgemm_full_1m1n1k_xt_256NN256x64"},
        {C_32F, C_32F, 75, "", 0, c32},
        {C_32F, C_32F, 77, "", 0, c32},
        {C_8I, C_32F, 68, ex + "<char2, float2, float2>", 69, ""},
        {C_64F, C_64F, 70, "", 0, "zqblas__Zqk_zgemm_full_1m1n1k_xt_256NN128x32"},
        // Refused: a compute type outside the row, or types without a row.
        {R_16F, R_16F, 74, "", 0, ""},
        {R_32F, R_32F, 70, "", 0, ""},
        {R_32F, R_32F, 76, "", 0, ""},
        {R_8I, R_32I, 68, "", 0, ""},
        {R_16BF, R_16BF, 64, "", 0, ""},
        {R_64F, R_64F, 69, "", 0, ""},
        {C_16F, C_16F, 68, "", 0, ""},
        {R_8F_E4M3, R_32F, 68, "", 0, ""},
        {R_32F, R_64F, 68, "", 0, ""},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << cs.ab << "/" << cs.c << "/" << cs.compute);
        ServiceRecorder rec;
        rec.answerAll(ZQBLAS_STATUS_EXECUTION_FAILED);
        // The mixed rows' calls are observed rather than computed.
        std::optional<zqblaslt::BuiltServiceObservation> observe;
        if (!cs.seam.empty())
            observe.emplace();
        zqtest::LogCapture capture(2);
        zqtest::LaunchTrace trace;
        const zqblasStatus_t status = gemmEx(cs.ab, cs.ab, cs.c, cs.compute);
        EXPECT_EQ(handle->math_mode, ZQBLAS_DEFAULT_MATH);
        if (!cs.kernel.empty()) {
            EXPECT_EQ(status, ZQBLAS_STATUS_SUCCESS);
            EXPECT_TRUE(rec.calls.empty());
            const auto records = trace.records();
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].name, cs.kernel);
            const void* recordC = nullptr;
            std::memcpy(&recordC, records[0].args.data() + 68, sizeof recordC);
            EXPECT_EQ(recordC, c.get());
            continue;
        }
        if (cs.seam.empty()) {
            EXPECT_EQ(status, ZQBLAS_STATUS_NOT_SUPPORTED);
            EXPECT_TRUE(rec.calls.empty());
            EXPECT_TRUE(trace.records().empty());
            EXPECT_EQ(capture.records("ZQBLASLT").size(), 1u);
            EXPECT_TRUE(logged(capture, 4, kUnsupported));
            continue;
        }
        EXPECT_EQ(status, ZQBLAS_STATUS_EXECUTION_FAILED);
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].service, cs.seam);
        EXPECT_EQ(rec.calls[0].compute, cs.computeSeen);
        EXPECT_EQ(rec.calls[0].math_mode, 0);
        EXPECT_EQ(rec.calls[0].C, c.get());
    }
    // A and B of different types are refused even when each has rows.
    ServiceRecorder rec;
    EXPECT_EQ(gemmEx(R_16F, R_32F, R_32F, 68), ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(gemmEx(R_32F, R_16F, R_32F, 68), ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(zqblasLtGemmEx(nullptr, N, N, 4, 3, 2, &alpha, a.get(), R_32F, 4, b.get(), R_32F, 2, &beta, c.get(),
                             R_32F, 4, ZQBLAS_COMPUTE_32F, ZQBLAS_GEMM_DEFAULT),
              ZQBLAS_STATUS_NOT_INITIALIZED);
}

// The tf32 rows run with math mode 3 (single precision then runs the tf32
// kernel) and give the caller's mode back, whatever it was, also when the
// launch fails.
TEST_F(GemmExTest, Tf32RowsRestoreTheMathMode)
{
    ScopedEnv deterministic("ENABLE_BLAS_DETERMINISTIC_MODE", "1");
    for (zqblasMath_t mode : {ZQBLAS_DEFAULT_MATH, ZQBLAS_TENSOR_OP_MATH, ZQBLAS_PEDANTIC_MATH,
                              ZQBLAS_TF32_TENSOR_OP_MATH, ZQBLAS_MATH_DISALLOW_REDUCED_PRECISION_REDUCTION}) {
        ASSERT_EQ(zqblasLtSetMathMode(handle.get(), mode), ZQBLAS_STATUS_SUCCESS);
        for (tovaDataType_t t : {R_32F, C_32F}) {
            zqtest::LaunchTrace trace;
            EXPECT_EQ(gemmEx(t, t, t, 77), ZQBLAS_STATUS_SUCCESS);
            ASSERT_EQ(trace.records().size(), 1u);
            if (t == R_32F) {
                EXPECT_EQ(trace.records()[0].name, "zqblas__Zqk_tf32gemm_full_1m1n1k_xt_256NN256x96");
            }
            zqblasMath_t after = ZQBLAS_DEFAULT_MATH;
            EXPECT_EQ(zqblasLtGetMathMode(handle.get(), &after), ZQBLAS_STATUS_SUCCESS);
            EXPECT_EQ(after, mode);
        }
    }
    ASSERT_EQ(zqblasLtSetMathMode(handle.get(), ZQBLAS_DEFAULT_MATH), ZQBLAS_STATUS_SUCCESS);
    zqtest::injectFault("zqModuleLaunchKernel", zqErrorInvalidValue);
    EXPECT_EQ(gemmEx(R_32F, R_32F, R_32F, 77), ZQBLAS_STATUS_INTERNAL_ERROR);
    zqtest::clearFaults();
    EXPECT_EQ(handle->math_mode, ZQBLAS_DEFAULT_MATH);
    // An exception below an entry becomes its status.
    zqblaslt::BuiltServiceObservation observe;
    ServiceRecorder rec;
    rec.answer = [](const ServiceCall&) -> zqblasStatus_t { throw ZQBLAS_STATUS_ARCH_MISMATCH; };
    EXPECT_EQ(gemmEx(R_16F, R_16F, R_16F, 64), ZQBLAS_STATUS_ARCH_MISMATCH);
    rec.answer = [](const ServiceCall&) -> zqblasStatus_t { throw 3; };
    EXPECT_EQ(gemmEx(R_16F, R_16F, R_16F, 64), ZQBLAS_STATUS_INTERNAL_ERROR);
}

// The call line of each entry and scalar type (host scalars; in device pointer
// mode they are not read and print 0).
TEST_F(GemmExTest, CallLines)
{
    handle->is_size_query = true;  // the rows built return at once
    ServiceRecorder rec;
    rec.answerAll(ZQBLAS_STATUS_SUCCESS);  // and so do the others
    zqtest::LogCapture capture(2);
    const void* const arrays[1] = {a.get()};
    void* const out[1] = {c.get()};
    const int32_t ialpha = 3, ibeta = -1;
    const __half halpha{0x3C00}, hbeta{0x8001};  // 1 and the smallest negative subnormal
    EXPECT_EQ(zqblasLtGemmEx(handle.get(), N, ZQBLAS_OP_T, 4, 3, 2, &halpha, a.get(), R_16F, 4, b.get(), R_16F, 3,
                             &hbeta, c.get(), R_16F, 4, ZQBLAS_COMPUTE_16F, ZQBLAS_GEMM_DEFAULT),
              0);
    EXPECT_EQ(zqblasLtGemmStridedBatchedEx(handle.get(), N, N, 4, 3, 2, &ialpha, a.get(), R_8I, 4, 8, b.get(), R_8I,
                                           2, 6, &ibeta, c.get(), R_32I, 4, 12, 5, ZQBLAS_COMPUTE_32I,
                                           ZQBLAS_GEMM_DEFAULT),
              0);
    EXPECT_EQ(zqblasLtGemmBatchedEx(handle.get(), N, N, 4, 3, 2, &alpha, arrays, R_64F, 4, arrays, R_64F, 2, &beta,
                                    out, R_64F, 4, 7, ZQBLAS_COMPUTE_64F, ZQBLAS_GEMM_DEFAULT),
              0);
    const float2 calpha{1.5f, -2.0f}, cbeta{0.0f, 1.0f};
    EXPECT_EQ(zqblasLtGemmStridedBatchedEx(handle.get(), N, N, 4, 3, 2, &calpha, a.get(), C_32F, 4, 8, b.get(), C_32F,
                                           2, 6, &cbeta, c.get(), C_32F, 4, 12, 5, ZQBLAS_COMPUTE_32F,
                                           ZQBLAS_GEMM_DEFAULT),
              0);
    handle->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
    EXPECT_EQ(zqblasLtGemmEx(handle.get(), N, N, 4, 3, 2, a.get(), a.get(), C_64F, 4, b.get(), C_64F, 2, b.get(),
                             c.get(), C_64F, 4, ZQBLAS_COMPUTE_64F, ZQBLAS_GEMM_DEFAULT),
              0);
    handle->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
    const std::vector<std::string> want{
        "zqblasGemmEx 2 2 2 64 0 1 4 3 2 4 3 4 1.000000 -0.000000\n",
        "zqblasLtGemmStridedBatchedEx 3 3 10 72 0 0 4 3 2 4 2 4 5 8 6 12 3 -1 \n",
        "zqblasGemmBatchedEx 1 1 1 70 0 0 4 3 2 4 2 4 7 2.000000 0.500000\n",
        "zqblasLtGemmStridedBatchedEx 4 4 4 68 0 0 4 3 2 4 2 4 5 8 6 12 1.500000 -2.000000 0.000000 1.000000\n",
        "zqblasGemmEx 5 5 5 70 0 0 4 3 2 4 2 4 0.000000 0.000000 0.000000 0.000000\n",
    };
    std::vector<std::string> exLines;
    for (const std::string& line : lines(capture, 2))
        if (line.rfind("zqblasGemm", 0) == 0 || line.rfind("zqblasLtGemm", 0) == 0)
            exLines.push_back(line);
    EXPECT_EQ(exLines, want);
}

// The pedantic rows run on the reference kernel, in both forms; the batched
// entry hands its pointer arrays on.
TEST_F(GemmExTest, PedanticRowsComputeOnTheReferenceKernel)
{
    const int m = 5, n = 4, k = 3;
    const Layout al{m, 0, 0}, bl{k, 0, 0}, cl{m, 0, 0};
    const auto A = random_values<double>(m * k, 1), B = random_values<double>(k * n, 2);
    const auto C0 = random_values<double>(m * n, 3);
    const double al2 = 1.25, be2 = -0.5;
    DeviceArray<double> dA(A), dB(B);
    for (bool pointerArrays : {false, true}) {
        SCOPED_TRACE(pointerArrays);
        DeviceArray<double> dC(C0);
        zqtest::LaunchTrace trace;
        if (pointerArrays) {
            DeviceArray<const void*> pa(std::vector<const void*>{dA.get()}), pb(std::vector<const void*>{dB.get()});
            DeviceArray<void*> pc(std::vector<void*>{dC.get()});
            ASSERT_EQ(zqblasLtGemmBatchedEx(handle.get(), N, N, m, n, k, &al2, pa.get(), R_64F, m, pb.get(), R_64F, k,
                                            &be2, pc.get(), R_64F, m, 1, ZQBLAS_COMPUTE_64F_PEDANTIC,
                                            ZQBLAS_GEMM_DEFAULT),
                      ZQBLAS_STATUS_SUCCESS);
            EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        } else {
            ASSERT_EQ(zqblasLtGemmEx(handle.get(), N, N, m, n, k, &al2, dA.get(), R_64F, m, dB.get(), R_64F, k, &be2,
                                     dC.get(), R_64F, m, ZQBLAS_COMPUTE_64F_PEDANTIC, ZQBLAS_GEMM_DEFAULT),
                      ZQBLAS_STATUS_SUCCESS);
        }
        const auto out = dC.download();
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name.rfind("gemm_batched_kernel<double,", 0), 0u) << records[0].name;
        expect_product(out, cl, N, N, m, n, k, 1, al2, A, al, B, bl, be2, C0, cl);
    }
}

}  // namespace
