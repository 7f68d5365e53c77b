/*
 * Exercises the fallback that the library builds when no table supplies a solution: from the
 * problem's operations and types it composes a kernel name and a descriptor. The tests compare
 * these with expected names and tile sizes, then check which error a problem raises when it cannot
 * be named, and finally the cases answered by a descriptor with an empty kernel name. Default
 * solutions are asked for directly, so neither the table search nor its workspace limit takes
 * part.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "kernel_tables_fixture.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;

// Takes plain integers so that the tests can also pass values no kernel name covers, such as
// operation 3 or type 31. A and B get the same type, and the size is fixed because the cases
// differ only in type.
GemmProblem typed(int transA, int transB, int a, int c, int compute, bool batched, bool beta) {
    GemmProblem p;
    p.probType = {batched,
                  static_cast<zqblasOperation_t>(transA),
                  static_cast<zqblasOperation_t>(transB),
                  static_cast<tovaDataType_t>(a),
                  static_cast<tovaDataType_t>(a),
                  static_cast<tovaDataType_t>(c),
                  static_cast<zqblasComputeType_t>(compute),
                  beta};
    p.probSize = {128, 128, 1, 128};
    return p;
}

TEST(GemmDefaultSolution, NamesTheFullKernelOfTheElementType) {
    auto lib = emptyGemmLibrary();
    struct Case {
        GemmProblem problem;
        const char* name;
        int tileM, tileN, tileK;
    };
    // The name repeats the type of A, the type of C and the compute type: R_16F with an R_32F
    // output and compute 68 reads fp16_fp32_fp32. In an ending such as 256_128x32 the numbers are
    // the block size and the tile along M and N.
    const Case cases[] = {
        {typed(0, 0, R_32F, R_32F, 68, false, true),
         "zqblas__Zqk_sgemm_full_1m1n1k_xt_fp32_fp32_fp32_sb_nn_1_256_256x64_0", 256, 64, 32},
        {typed(0, 0, R_32F, R_32F, 77, false, true),
         "zqblas__Zqk_tf32gemm_full_1m1n1k_xt_fp32_fp32_tf32_sb_nn_1_256_256x64_0", 256, 64, 32},
        {typed(1, 0, R_16F, R_32F, 68, true, false),
         "zqblas__Zqk_hgemm_full_1m1n1k_256t_fp16_fp32_fp32_b_tn_0_256_256x64_0", 256, 64, 64},
        {typed(0, 1, R_8I, R_32I, 72, false, true),
         "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_nt_i8_i32_i32_sb_1_0", 128, 128, 64},
        {typed(0, 0, C_32F, C_32F, 68, false, true),
         "zqblas__Zqk_cgemm_full_1m1n1k_xt_fp32c_fp32c_fp32_sb_nn_1_256_128x32_0", 128, 32, 32},
        {typed(2, 2, C_64F, C_64F, 70, false, true),
         "zqblas__Zqk_zgemm_full_1m1n1k_xt_fp64c_fp64c_fp64_sb_cc_1_256_128x32_0", 128, 32, 16},
        {typed(0, 1, R_64F, R_64F, 70, false, false),
         "zqblas__Zqk_dgemm_full_1m1n1k_xt_fp64_fp64_fp64_sb_nt_0_256_256x64_0", 256, 64, 32},
        {typed(1, 1, R_16BF, R_16BF, 68, false, true),
         "zqblas__Zqk_bf16gemm_full_1m1n1k_256t_bf16_bf16_fp32_sb_tt_1_256_256x64_0", 256, 64, 64},
    };
    for (const auto& c : cases) {
        auto s = lib->getDefaultSolution(c.problem);
        const GemmKernelDesc& d = *s->kernelDesc;
        EXPECT_EQ(d.name, c.name);
        EXPECT_TRUE(d.fullKernel);
        EXPECT_EQ(d.blockSize, 256);
        // Most of these names leave out the tile along K, so a wrong tileK would not show in the
        // name check. The two complex types, for instance, share 128x32 but differ in K, 32
        // against 16.
        EXPECT_EQ(std::tie(d.tileM, d.tileN, d.tileK), std::tie(c.tileM, c.tileN, c.tileK)) << c.name;
        EXPECT_EQ(std::tie(d.alignM, d.alignN, d.alignK), std::make_tuple(1, 1, 1));
        EXPECT_EQ(d.splitkType, ZQBLASLT_SPLITK_NONE);
        EXPECT_EQ(d.kernelLanguage, ZQBLASLT_KERNEL_LANGUAGE_MODULE);
        EXPECT_EQ(s->swizzleParams.paramsName(), "0_0_0");
    }
    // B's type never matters; every call builds a fresh solution.
    GemmProblem mixed = typed(0, 0, R_16F, R_16F, 68, false, true);
    // Only B changes, and the name expected below still reads fp16_fp16_fp32.
    mixed.probType.dataTypeB = R_16BF;
    auto a = lib->getDefaultSolution(mixed), b = lib->getDefaultSolution(mixed);
    // Both solutions are still held here, so different addresses do prove two objects.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->name(), b->name());
    EXPECT_EQ(a->kernelName(), "zqblas__Zqk_hgemm_full_1m1n1k_256t_fp16_fp16_fp32_sb_nn_1_256_256x64_0");
}

TEST(GemmDefaultSolution, UnnameableProblemsThrowTheFirstFailingField) {
    auto lib = emptyGemmLibrary();
    struct Case {
        GemmProblem problem;
        const char* message;
    };
    // The first four rows fail while a field is turned into text. In the last two every field has
    // a text, and the failure comes from finding no kernel for the combination, which the message
    // lists as type of A, type of C and compute type.
    const Case cases[] = {
        {typed(0, 3, R_32F, R_32F, 68, false, true), "Kernsel::can not transport TransMode 3 to string."},
        {typed(3, 3, R_32F, R_32F, 68, false, true), "Kernsel::can not transport TransMode 3 to string."},
        {typed(0, 0, R_8F_E4M3, C_16F, 68, false, true), "Can't convert tovaDataType_t 6 to string."},
        {typed(0, 0, R_32F, R_32F, 65, false, true), "Can't convert zqblasComputeType_t65 to string."},
        {typed(0, 0, R_32I, R_32I, 72, false, true), "Kernsel::can not find default kernel, i32 i32 i32"},
        {typed(0, 0, R_8F_E5M2, R_32F, 68, false, true), "Kernsel::can not find default kernel, bf8 fp32 fp32"},
    };
    for (const auto& c : cases) {
        // The text of the exception matters as well as its type, hence the explicit catch; a call
        // that returns normally reaches the added failure.
        try {
            lib->getDefaultSolution(c.problem);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(GemmDefaultSolution, PlaceholderWithoutKernelName) {
    auto fp8 = emptyGemmLibrary()->getDefaultSolution(typed(0, 0, R_8F_E4M3, R_16BF, 68, false, true));
    EXPECT_EQ(fp8->kernelName(), "");
    EXPECT_EQ(fp8->kernelDesc->blockSize, 0);
    EXPECT_EQ(fp8->kernelDesc->tileM, 64);

    // Devices of majors 15 and 16 have no full kernels, whatever the problem.
    for (int major : {15, 16}) {
        // Cleared before the constructor runs, so that a configuration path left in the
        // environment cannot influence the library under test.
        unsetenv("ZQBLAS_CUSTOMIZED_CONFIG_PATH");
        GemmMasterLibrary lib(major, 0, k2MiB);
        // Operation 3 makes the library of the previous test throw. Here it must not, so the
        // device has to be considered before any field is turned into text.
        auto s = lib.getDefaultSolution(typed(3, 0, 31, 31, 1, false, true));
        EXPECT_EQ(s->kernelName(), "");
        EXPECT_EQ(std::tie(s->kernelDesc->tileM, s->kernelDesc->tileN, s->kernelDesc->tileK),
                  std::make_tuple(64, 64, 64));
    }
}

}  // namespace
}  // namespace Kernsel
