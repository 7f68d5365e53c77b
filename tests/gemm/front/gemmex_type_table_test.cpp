// The matmul dispatcher's type table for single precision: the compute type
// handed to the GemmEx template follows the handle's math mode, and compute 77
// runs with the handle in math mode 3, put back afterwards.
#include "common/gemm_problem.h"
#include "gemm/front/gemmex_type_table.h"
#include "gemm/gemm_test_support.h"

namespace {

using namespace gemm_test;

TEST(GemmExTypeTable, SinglePrecisionFollowsTheMathMode)
{
    Handle handle = make_handle();
    ScopedEnv deterministic("ENABLE_BLAS_DETERMINISTIC_MODE", "1");
    DeviceArray<float> A(64, 1.0f), B(64, 1.0f), C(64, 1.0f), D(64, 0.0f);
    const float alpha = 1.0f, beta = 0.0f;
    struct Case {
        zqblasMath_t mode;
        zqblasComputeType_t compute;
        bool tf32DuringCall;
    };
    const Case cases[] = {
        {ZQBLAS_DEFAULT_MATH, ZQBLAS_COMPUTE_32F, false},
        {ZQBLAS_TF32_TENSOR_OP_MATH, ZQBLAS_COMPUTE_32F_FAST_16BF, true},
        {ZQBLAS_DEFAULT_MATH, ZQBLAS_COMPUTE_32F_FAST_TF32, true},
        {ZQBLAS_TF32_TENSOR_OP_MATH, ZQBLAS_COMPUTE_32F_FAST_TF32, true},
        {ZQBLAS_PEDANTIC_MATH, ZQBLAS_COMPUTE_32F_FAST_TF32, true},
    };
    // The launch enqueued, or refused by the runtime.
    for (zqblasStatus_t answer : {ZQBLAS_STATUS_SUCCESS, ZQBLAS_STATUS_INTERNAL_ERROR}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " compute " << c.compute << " answer " << answer);
            handle->math_mode = c.mode;
            // In place: the deterministic kernel's name shows the math mode of the call.
            const zqblaslt::GemmProblem problem{
                .opA = ZQBLAS_OP_N, .opB = ZQBLAS_OP_N, .m = 8, .n = 4, .k = 4, .alpha = &alpha, .beta = &beta,
                .A = {.data = A.get(), .type = R_32F, .ld = 8}, .B = {.data = B.get(), .type = R_32F, .ld = 4},
                .C = {.data = D.get(), .type = R_32F, .ld = 8}, .D = {.data = D.get(), .type = R_32F, .ld = 8},
                .batchCount = 1, .compute = c.compute};
            zqtest::LaunchTrace trace;
            if (answer != ZQBLAS_STATUS_SUCCESS)
                zqtest::injectFault("zqModuleLaunchKernel", zqErrorInvalidValue);
            EXPECT_EQ(zqblaslt::run_gemmex_by_types(*handle, problem, nullptr, false), answer);
            zqtest::clearFaults();
            if (answer == ZQBLAS_STATUS_SUCCESS) {
                ASSERT_EQ(trace.records().size(), 1u);
                EXPECT_EQ(trace.records()[0].name, c.tf32DuringCall
                                                       ? "zqblas__Zqk_tf32gemm_full_1m1n1k_xt_256NN256x96_ZB"
                                                       : "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN256x96_ZB");
            }
            EXPECT_EQ(handle->math_mode, c.mode);  // restored whatever the status
        }
    }
    handle->math_mode = ZQBLAS_DEFAULT_MATH;
}

}  // namespace
