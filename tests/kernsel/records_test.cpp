/*
 * Pins down the small record types that kernel selection is built on. The first tests check that
 * problem types and sizes hash and compare field by field, so that they can serve as map keys. The
 * next ones fix the text that solutions and problems produce and show that solutions share
 * ownership of their kernel descriptor. The last test maps a gemv problem type to its enumerator
 * and checks the error text for a combination that has none.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <unordered_set>

#include "kernsel/gemm_records.h"
#include "kernsel/gemv_records.h"

namespace Kernsel {
namespace {

// Reference fold written out independently of the library's helper.
uint64_t fold(std::initializer_list<uint64_t> values) {
    // The added constant makes a zero field count too: fold({0}) is 0x9e3779b9, not 0. The shifts
    // of the running seed make the result depend on field order.
    uint64_t seed = 0;
    for (uint64_t v : values) seed ^= v + 0x9e3779b9ULL + (seed << 6) + (seed >> 2);
    return seed;
}

TEST(SelectionRecords, HashesFoldFieldsInOrderFromSeedZero) {
    // The expected list follows the member order: batched 1, transpose 1, no transpose 0, bf16 as
    // 14 twice, fp32 as 0, compute type 68, last flag 0.
    const GemmProblem::ProbType type{true, ZQBLAS_OP_T, ZQBLAS_OP_N, R_16BF, R_16BF, R_32F,
                                     ZQBLAS_COMPUTE_32F, false};
    EXPECT_EQ(GemmProblem::ProbTypeHash{}(type), fold({1, 1, 0, 14, 14, 0, 68, 0}));

    // Negative sizes are sign-extended.
    EXPECT_EQ(GemmProblem::ProbSizeHash{}({-1, 2, 1, 7}), fold({~0ULL, 2, 1, 7}));
    EXPECT_EQ(GemvProblem::ProbKeySizeHash{}({-1, 512, 3}), fold({~0ULL, 512, 3}));
}

TEST(SelectionRecords, TypesDifferingOnlyInBatchedAreDifferentKeys) {
    GemmProblem::ProbType a{false, ZQBLAS_OP_N, ZQBLAS_OP_N, R_32F, R_32F, R_32F, ZQBLAS_COMPUTE_32F, true};
    GemmProblem::ProbType b = a;
    b.batched = true;
    EXPECT_FALSE(GemmProblem::ProbTypeEqual{}(a, b));
    EXPECT_TRUE(GemmProblem::ProbTypeEqual{}(a, a));
    EXPECT_FALSE(GemmProblem::ProbSizeEqual{}({1, 2, 3, 4}, {1, 2, 3, 5}));
}

TEST(SelectionRecords, TextForms) {
    EXPECT_EQ((GemmBlockSwizzleParams{0, 0, 1}.paramsName()), "0_0_1");
    EXPECT_EQ((GemmBlockSwizzleParams{3, 1, 4}.paramsName()), "3_1_4");
    EXPECT_EQ((GemmBlockSwizzleParams{0, 0, -2}.paramsName()), "0_0_-2");

    // No kernel language is passed here, so the next check fixes the constructor's default.
    auto desc = std::make_shared<GemmKernelDesc>("zqblas__Zqk_bf16gemm_nn_256x64x128_8m1n8k_256t_bf16_bf16_fp32_sb_1_0",
                                                 false, 256, 256, 64, 128, 8, 1, 8, ZQBLASLT_SPLITK_NONE);
    EXPECT_EQ(desc->kernelLanguage, ZQBLASLT_KERNEL_LANGUAGE_MODULE);
    GemmSolution s(desc, 2, 1, 1);
    EXPECT_EQ(s.name(), desc->name + ",2_1_1");
    EXPECT_EQ(s.kernelName(), desc->name);
    EXPECT_EQ(s.description(), "This is a gemm solution");
    EXPECT_EQ(GemmProblem{}.description(), "This is a gemm problem");

    GemvSolution v(std::make_shared<GemvKernelDesc>("sgemvn_kernel", 256, 64, 1, 1, ZQBLASLT_SPLITK_NONE,
                                                    ZQBLASLT_KERNEL_LANGUAGE_BUILTIN),
                   0);
    // A gemv solution's suffix is a single number, unlike the three joined by underscores for
    // gemm.
    EXPECT_EQ(v.name(), "sgemvn_kernel,0");
    EXPECT_EQ(v.description(), "This is a gemv solution");
    EXPECT_EQ(GemvProblem{}.description(), "This is a gemv problem");
}

TEST(SelectionRecords, SharedDescriptorOutlivesEachSolution) {
    auto desc = std::make_shared<GemmKernelDesc>("k", true, 256, 64, 64, 32, 1, 1, 1, ZQBLASLT_SPLITK_NONE);
    // The weak pointer watches the descriptor without keeping it alive, so it expires exactly when
    // the last solution lets go.
    std::weak_ptr<GemmKernelDesc> watch = desc;
    auto a = std::make_shared<GemmSolution>(desc, 0, 0, 1);
    auto b = std::make_shared<GemmSolution>(desc, 1, 0, 1);
    desc.reset();
    a.reset();
    EXPECT_FALSE(watch.expired());
    b.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(GemvProblemType, FromElementTypeTransposeAndComputeType) {
    struct Case {
        tovaDataType_t a;
        int trans;
        zqblasComputeType_t compute;
        KernselGemvProblemType_ expected;
    };
    // For real elements both 1 and 2 give the transposed kind, while for complex ones 2 and 3 give
    // the conjugate kind. The TF32 compute type matters only for fp32 elements: with fp16 it still
    // yields fp16_t.
    const Case cases[] = {
        {R_32F, 0, ZQBLAS_COMPUTE_32F, fp32_n},           {R_32F, 1, ZQBLAS_COMPUTE_32F, fp32_t},
        {R_32F, 2, ZQBLAS_COMPUTE_32F, fp32_t},           {R_32F, 0, ZQBLAS_COMPUTE_32F_FAST_TF32, tf32_n},
        {R_32F, 1, ZQBLAS_COMPUTE_32F_FAST_TF32, tf32_t}, {R_64F, 1, ZQBLAS_COMPUTE_64F, fp64_t},
        {R_16F, 0, ZQBLAS_COMPUTE_16F, fp16_n},           {R_16F, 1, ZQBLAS_COMPUTE_32F_FAST_TF32, fp16_t},
        {R_16BF, 0, ZQBLAS_COMPUTE_32F, bf16_n},          {R_16BF, 2, ZQBLAS_COMPUTE_32F, bf16_t},
        {R_8I, 1, ZQBLAS_COMPUTE_32I, i8_t},              {C_32F, 0, ZQBLAS_COMPUTE_32F, fp32c_n},
        {C_32F, 1, ZQBLAS_COMPUTE_32F, fp32c_t},          {C_32F, 2, ZQBLAS_COMPUTE_32F, fp32c_c},
        {C_32F, 3, ZQBLAS_COMPUTE_32F, fp32c_c},          {C_64F, 2, ZQBLAS_COMPUTE_64F, fp64c_c},
    };
    for (const auto& c : cases) {
        GemvProblem::ProbType t{false, static_cast<zqblasOperation_t>(c.trans), c.a, c.a, c.a, c.compute};
        EXPECT_EQ(GetKernselGemvProblemType(t), c.expected) << c.a << " " << c.trans;
    }
    GemvProblem::ProbType bad{false, ZQBLAS_OP_N, R_32I, R_32I, R_32I, ZQBLAS_COMPUTE_32F};
    try {
        GetKernselGemvProblemType(bad);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The numbers are the operation (0), the element type R_32I (10) and the compute type
        // (68).
        EXPECT_STREQ(e.what(), "Kernsel gemv::can not convert KernselGemvProblemType, 0 10 68");
    }
}

}  // namespace
}  // namespace Kernsel
