// The matmul dispatcher's type table for single precision: the compute type
// handed to the GemmEx template follows the handle's math mode, and compute 77
// runs with the handle in math mode 3, put back afterwards.
#include "common/gemm_problem.h"
#include "gemm/front/gemmex_type_table.h"
#include "gemm/gemm_test_support.h"
#include "support/seam_recorder.h"

namespace {

using namespace gemm_test;
using zqblaslt::SeamRecorder;

TEST(GemmExTypeTable, SinglePrecisionFollowsTheMathMode)
{
    Handle handle = make_handle();
    ScopedEnv deterministic("ENABLE_BLAS_DETERMINISTIC_MODE", "1");
    DeviceArray<float> A(64, 1.0f), B(64, 1.0f), C(64, 1.0f), D(64, 0.0f);
    const float alpha = 1.0f, beta = 0.0f;
    struct Case {
        zqblasMath_t mode;
        zqblasComputeType_t compute;
        int computePassed, modeDuringCall;
    };
    const Case cases[] = {
        {ZQBLAS_DEFAULT_MATH, ZQBLAS_COMPUTE_32F, 68, 0},
        {ZQBLAS_TF32_TENSOR_OP_MATH, ZQBLAS_COMPUTE_32F_FAST_16BF, 77, 3},
        {ZQBLAS_DEFAULT_MATH, ZQBLAS_COMPUTE_32F_FAST_TF32, 68, 3},
        {ZQBLAS_TF32_TENSOR_OP_MATH, ZQBLAS_COMPUTE_32F_FAST_TF32, 77, 3},
        {ZQBLAS_PEDANTIC_MATH, ZQBLAS_COMPUTE_32F_FAST_TF32, 68, 3},
    };
    for (zqblasStatus_t answer : {ZQBLAS_STATUS_SUCCESS, ZQBLAS_STATUS_EXECUTION_FAILED}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " compute " << c.compute << " answer " << answer);
            handle->math_mode = c.mode;
            // In place: the deterministic path shows what the template received.
            const zqblaslt::GemmProblem problem{
                .opA = ZQBLAS_OP_N, .opB = ZQBLAS_OP_N, .m = 8, .n = 4, .k = 4, .alpha = &alpha, .beta = &beta,
                .A = {.data = A.get(), .type = R_32F, .ld = 8}, .B = {.data = B.get(), .type = R_32F, .ld = 4},
                .C = {.data = D.get(), .type = R_32F, .ld = 8}, .D = {.data = D.get(), .type = R_32F, .ld = 8},
                .batchCount = 1, .compute = c.compute};
            SeamRecorder rec;
            rec.answerAll(answer);
            EXPECT_EQ(zqblaslt::run_gemmex_by_types(*handle, problem, nullptr, false), answer);
            ASSERT_EQ(rec.calls.size(), 1u);
            EXPECT_EQ(rec.calls[0].seam, "DeterministicComputeWithFullKernel<float, float, float>");
            EXPECT_EQ(rec.calls[0].compute, c.computePassed);
            EXPECT_EQ(rec.calls[0].math_mode, c.modeDuringCall);
            EXPECT_EQ(handle->math_mode, c.mode);  // restored whatever the status
        }
    }
    handle->math_mode = ZQBLAS_DEFAULT_MATH;
}

}  // namespace
