// The argument check of the GEMM paths, rule by rule, and the compute types
// that the selection problems record.
#include <limits>
#include <stdexcept>

#include "gemm/core/compute_type_mapping.h"
#include "gemm/core/validate_args.h"
#include "gemm/gemm_test_support.h"

namespace {

using namespace gemm_test;
using zqblaslt::kArgumentsValid;
using zqblaslt::validateArgs;

constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct ValidateArgsTest : ::testing::Test {
    Handle handle = make_handle();
    // Stand-ins for the operands: only compared with null and with each other.
    int a = 0, b = 0, c = 0, d = 0;
};

TEST_F(ValidateArgsTest, RulesInOrder)
{
    struct Case {
        const char* name;
        zqblasOperation_t ta, tb;
        int m, n, k, lda, ldb, ldc, batch;
        float alpha, beta;
        bool nullAlpha, nullBeta, nullA, nullC, separateD;
        zqblasStatus_t want;
    };
    const zqblasStatus_t ok = kArgumentsValid, nothing = ZQBLAS_STATUS_SUCCESS, bad = ZQBLAS_STATUS_INVALID_VALUE;
    const Case cases[] = {
        {"plain", N, N, 4, 3, 2, 4, 2, 4, 1, 1, 0.5f, false, false, false, false, false, ok},
        {"transa 3", zqblasOperation_t(3), N, 4, 3, 2, 4, 2, 4, 1, 1, 0, false, false, false, false, false, bad},
        {"transb -1", N, zqblasOperation_t(-1), 4, 3, 2, 4, 2, 4, 1, 1, 0, false, false, false, false, false, bad},
        {"negative k", N, N, 4, 3, -1, 4, 2, 4, 1, 1, 0, false, false, false, false, false, bad},
        {"batch -1", N, N, 4, 3, 2, 4, 2, 4, -1, 1, 0, false, false, false, false, false, bad},
        {"lda below m", N, N, 4, 3, 2, 3, 2, 4, 1, 1, 0, false, false, false, false, false, bad},
        {"lda below k (T)", T, N, 4, 3, 5, 4, 5, 4, 1, 1, 0, false, false, false, false, false, bad},
        {"ldb below n (T)", N, T, 4, 3, 2, 4, 2, 4, 1, 1, 0, false, false, false, false, false, bad},
        {"ldc below m, D is C", N, N, 4, 3, 2, 4, 2, 3, 1, 1, 0, false, false, false, false, false, bad},
        {"ldc below m, D apart", N, N, 4, 3, 2, 4, 2, 3, 1, 1, 0, false, false, false, false, true, ok},
        {"m 0", N, N, 0, 5, 0, 1, 1, 1, 1, 1, 0, false, false, false, false, false, nothing},
        {"m 0, lda 0", N, N, 0, 5, 0, 0, 1, 1, 1, 1, 0, false, false, false, false, false, bad},
        {"batch 0", N, N, 4, 3, 2, 4, 2, 4, 0, 1, 0, false, false, false, false, false, nothing},
        {"null beta", N, N, 4, 3, 2, 4, 2, 4, 1, 1, 0, false, true, false, false, false, bad},
        {"beta 0, C null, alpha 0", N, N, 4, 3, 2, 4, 2, 4, 1, 0, 0, false, false, false, true, false, nothing},
        {"beta 0, C null, alpha 2", N, N, 4, 3, 2, 4, 2, 4, 1, 2, 0, false, false, false, true, false, bad},
        {"beta 0, C null, alpha null", N, N, 4, 3, 2, 4, 2, 4, 1, 0, 0, true, false, false, true, false, bad},
        {"beta 1, k 0, D is C", N, N, 4, 3, 0, 4, 1, 4, 1, 5, 1, true, false, true, false, false, nothing},
        {"beta 1, k 0, D apart", N, N, 4, 3, 0, 4, 1, 4, 1, 5, 1, true, false, true, false, true, ok},
        {"beta 1, alpha null", N, N, 4, 3, 5, 4, 5, 4, 1, 0, 1, true, false, false, false, false, bad},
        {"beta 1, alpha 0, D is C", N, N, 4, 3, 2, 4, 2, 4, 1, 0, 1, false, false, true, false, false, nothing},
        {"beta 1, alpha 0, D apart", N, N, 4, 3, 2, 4, 2, 4, 1, -0.0f, 1, false, false, true, false, true, ok},
        {"beta 2, alpha 0, A null", N, N, 4, 3, 2, 4, 2, 4, 1, 0, 2, false, false, true, false, false, ok},
        {"beta 2, alpha NaN, A null", N, N, 4, 3, 2, 4, 2, 4, 1, kNaN, 2, false, false, true, false, false, bad},
        {"beta 2, alpha null, k 0", N, N, 4, 3, 0, 4, 1, 4, 1, 0, 2, true, false, false, false, false, ok},
        {"beta 2, alpha null", N, N, 4, 3, 2, 4, 2, 4, 1, 0, 2, true, false, false, false, false, bad},
        {"beta NaN, A null", N, N, 4, 3, 2, 4, 2, 4, 1, 1, kNaN, false, false, true, false, false, bad},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        zqtest::LogCapture capture(1);
        const void* C = cs.nullC ? nullptr : &c;
        const void* D = cs.separateD ? static_cast<const void*>(&d) : C;
        EXPECT_EQ(validateArgs<float>(handle.get(), cs.ta, cs.tb, cs.m, cs.n, cs.k, cs.nullAlpha ? nullptr : &cs.alpha,
                                      cs.nullA ? nullptr : &a, cs.lda, &b, cs.ldb, cs.nullBeta ? nullptr : &cs.beta, C,
                                      cs.ldc, D, 0, cs.batch),
                  cs.want);
        const bool empty = cs.want == nothing && (cs.m == 0 || cs.batch == 0);
        EXPECT_EQ(logged(capture, 1, "m or n or batch_count is zero in validateArgs.\n"), empty);
    }
    EXPECT_EQ(validateArgs<float>(nullptr, N, N, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0,
                                  nullptr, 0, 0),
              ZQBLAS_STATUS_NOT_INITIALIZED);
}

// In device pointer mode the scalars are not read: a null alpha passes.
TEST_F(ValidateArgsTest, DevicePointerModeReadsNoScalar)
{
    handle->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
    const float beta = 0;
    EXPECT_EQ(validateArgs<float>(handle.get(), N, N, 4, 3, 2, nullptr, nullptr, 4, nullptr, 2, &beta, nullptr, 4,
                                  nullptr, 4, 1),
              kArgumentsValid);
    handle->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
}

// "Beta is one" within the written tolerances, per scalar type: with k 0 and D
// equal to C a one is nothing to do, anything else goes on.
template <class S>
zqblasStatus_t beta_one_check(zqblasLtContext* h, S beta)
{
    int c = 0;
    return validateArgs<S>(h, N, N, 2, 2, 0, nullptr, nullptr, 2, nullptr, 1, &beta, &c, 2, &c, 2, 1);
}

TEST_F(ValidateArgsTest, BetaOneTolerances)
{
    const zqblasStatus_t one = ZQBLAS_STATUS_SUCCESS, notOne = kArgumentsValid;
    zqblasLtContext* h = handle.get();
    EXPECT_EQ(beta_one_check(h, 0.99999994f), one);  // 1 - 2^-24
    EXPECT_EQ(beta_one_check(h, 1.00000012f), notOne);  // 1 + 2^-23: the tolerance lies just below
    EXPECT_EQ(beta_one_check(h, kNaN), notOne);
    EXPECT_EQ(beta_one_check(h, 1.0 + 0x1p-52), one);
    EXPECT_EQ(beta_one_check(h, 1.0 + 0x1p-51), notOne);
    EXPECT_EQ(beta_one_check(h, float2{1.0f, 0.0f}), one);
    EXPECT_EQ(beta_one_check(h, float2{1.0f, 0.001f}), notOne);
    EXPECT_EQ(beta_one_check(h, double2{1.0, 0x1p-53}), one);
    EXPECT_EQ(beta_one_check(h, double2{1.0 - 0x1p-51, 0.0}), notOne);
    EXPECT_EQ(beta_one_check(h, __half{0x3C02}), one);     // 1 + 2^-9: 0.001953125 lies below 0.001954
    EXPECT_EQ(beta_one_check(h, __half{0x3BFC}), one);     // 1 - 2^-9
    EXPECT_EQ(beta_one_check(h, __half{0x3C03}), notOne);  // 1.0029296875
}

TEST(ComputeTypeMapping, TypedGemmsAndGemmExRequests)
{
    using zqblaslt::kernsel_computetype;
    EXPECT_EQ(kernsel_computetype<float>(ZQBLAS_TF32_TENSOR_OP_MATH), ZQBLAS_COMPUTE_32F_FAST_TF32);
    EXPECT_EQ(kernsel_computetype<float>(ZQBLAS_DEFAULT_MATH), ZQBLAS_COMPUTE_32F);
    EXPECT_EQ(kernsel_computetype<float2>(ZQBLAS_TF32_TENSOR_OP_MATH), ZQBLAS_COMPUTE_32F);
    EXPECT_EQ(kernsel_computetype<__half>(ZQBLAS_DEFAULT_MATH), ZQBLAS_COMPUTE_16F);
    EXPECT_EQ(kernsel_computetype<double2>(ZQBLAS_DEFAULT_MATH), ZQBLAS_COMPUTE_64F);

    const std::pair<int, int> folded[] = {{64, 64}, {65, 64}, {68, 68}, {69, 68}, {74, 68}, {75, 68},
                                          {77, 77}, {70, 70}, {71, 70}, {72, 72}, {73, 72}};
    for (const auto& [in, out] : folded)
        EXPECT_EQ(kernsel_computetype(zqblasComputeType_t(in)), out) << in;
    for (int refused : {66, 67, 76, 63, 78}) {
        try {
            kernsel_computetype(zqblasComputeType_t(refused));
            ADD_FAILURE() << refused << " was mapped";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Kernsel::can not transport unique ComputeType " + std::to_string(refused));
        }
    }
}

}  // namespace
