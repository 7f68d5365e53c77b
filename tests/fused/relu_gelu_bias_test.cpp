// The fused ReLU/GELU/bias GEMM through zqblasLtMatmul: which module kernel a
// request launches with which geometry and record, its results against a
// double loop, the requests that fall back to the GEMM and an epilogue
// launcher, and those that end with an error. Devices of major 15 and 16 run
// in processes of their own (see CMakeLists.txt).
#include <gtest/gtest.h>
#include <zq_testing.h>

#include "bias_act_support.h"
#include "context/handle.h"
#include "fused/bias_act/relu_gelu_bias.h"

namespace {

using namespace fused_test;

// A request together with what its single launch must look like: kernel name, grid, block width in
// threads and size of the argument buffer in bytes.
struct LaunchCase {
    BiasActProblem problem;
    std::string name;
    dim3 grid;
    unsigned threads;
    size_t bytes;
    // True where alpha and beta close the buffer as two 16-bit halves, 4 bytes together, instead
    // of two floats, 8 bytes.
    bool halfScalars;
};

// Runs the case, checks the one fused launch and the result.
void expectFusedLaunch(const LaunchCase& c)
{
    BiasActRun run(c.problem);
    // The capture and the trace are opened before run(), since they have to see the lines and
    // launches of that call.
    zqtest::LogCapture capture(1);
    zqtest::LaunchTrace trace;
    ASSERT_EQ(run.run(), ZQBLAS_STATUS_SUCCESS);
    const auto records = trace.records();
    // This has to be an ASSERT: records[0] is read below.
    ASSERT_EQ(records.size(), 1u) << "the fused kernel is the only launch";
    // 512 threads alone do not mean Kelp15, as Kelp10 has a 512t tile as well; the q200 part of
    // the name settles it.
    const char* variant = c.threads == 512 && c.name.find("_q200_") != std::string::npos ? "Kelp15" : "Kelp10";
    EXPECT_TRUE(capture.contains("Kernel name: " + c.name + ", gridx: " + std::to_string(c.grid.x) + ", gridy: " +
                                 std::to_string(c.grid.y) + ", gridz: " + std::to_string(c.grid.z) + "\n"));
    EXPECT_TRUE(capture.contains(std::string("call zqblaslt_matmul_relu_gelu_bias_") + variant + "() successfully.\n"));
    const zqtest::LaunchRecord& r = records[0];
    EXPECT_TRUE(r.module);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ((std::vector<unsigned>{r.grid.x, r.grid.y, r.grid.z}),
              (std::vector<unsigned>{c.grid.x, c.grid.y, c.grid.z}));
    EXPECT_EQ((std::vector<unsigned>{r.block.x, r.block.y, r.block.z}), (std::vector<unsigned>{c.threads, 1, 1}));
    ASSERT_EQ(r.args.size(), c.bytes);
    EXPECT_EQ(argAt<const void*>(r, 0), run.A());
    // The buffer is packed: the pointers at 68 and 76 are not on multiples of 8, where a plain
    // struct with pointer members would put them.
    EXPECT_EQ(argAt<const void*>(r, 68), run.C());
    EXPECT_EQ(argAt<void*>(r, 76), run.D());
    EXPECT_EQ(argAt<int>(r, 116), run.ldc());
    EXPECT_EQ(argAt<int>(r, 120), run.ldd());
    // Without the bias bit in the epilogue the kernel must get a null pointer, whereas the value
    // at 136 is m in either case.
    const bool bias = (c.problem.epilogue & ZQBLASLT_EPILOGUE_BIAS) != 0;
    EXPECT_EQ(argAt<const void*>(r, 128), bias ? run.biasPtr() : nullptr);
    EXPECT_EQ(argAt<long>(r, 136), c.problem.m);
    // The scalars are the last thing in the buffer. With 152 bytes the floats sit at 144 and 148;
    // with 148 bytes the halves sit at 144 and 146.
    const size_t scalars = c.bytes - (c.halfScalars ? 4 : 8);
    if (c.halfScalars) {
        EXPECT_EQ(argAt<uint16_t>(r, scalars), zq::float_to_half_bits(c.problem.alpha));
        EXPECT_EQ(argAt<uint16_t>(r, scalars + 2), zq::float_to_half_bits(c.problem.beta));
    } else {
        EXPECT_EQ(argAt<float>(r, scalars), c.problem.alpha);
        EXPECT_EQ(argAt<float>(r, scalars + 4), c.problem.beta);
    }
    // The launch is not replaced by the trace, so D holds real results that can be compared with
    // the double loop.
    run.expectResult();
}

TEST(FusedBiasAct, Kelp10LaunchesOneFusedKernel)
{
    const std::string tile = "ext_nn_256x128x64_4m1n4k_256t_";
    // The grid counts tiles of 256 rows and 128 columns, then batches: m = 260 gives 2 in x, n =
    // 130 gives 2 in y. The first digit after sb is 0 for a zero beta and 1 otherwise. The scalars
    // are halves when the compute type is 16F, even where D is R_32F.
    const LaunchCase cases[] = {
        {{}, "zqblas__Zqk_hgemm_" + tile + "fp16_fp16_fp32_sb_1_0_0_vector_bias_relu", {1, 1, 2}, 256, 152, false},
        {{.ab = R_16BF, .cd = R_16BF, .m = 12, .n = 130, .k = 8, .batches = 1, .epilogue = ZQBLASLT_EPILOGUE_GELU,
          .beta = 0.0f},
         "zqblas__Zqk_bf16gemm_" + tile + "bf16_bf16_fp32_sb_0_0_0_no_bias_gelu", {1, 2, 1}, 256, 152, false},
        {{.cd = R_32F, .compute = ZQBLAS_COMPUTE_16F, .m = 260, .n = 3, .k = 4, .epilogue = ZQBLASLT_EPILOGUE_BIAS},
         "zqblas__Zqk_hgemm_" + tile + "fp16_fp32_fp16_sb_1_0_0_vector_bias_no_act", {2, 1, 2}, 256, 148, true},
        {{.ab = R_16BF, .cd = R_16BF, .epilogue = ZQBLASLT_EPILOGUE_GELU_BIAS, .alpha = -0.75f},
         "zqblas__Zqk_bf16gemm_" + tile + "bf16_bf16_fp32_sb_1_0_0_vector_bias_gelu", {1, 1, 2}, 256, 152, false},
        {{.epilogue = ZQBLASLT_EPILOGUE_RELU, .inPlace = true},
         "zqblas__Zqk_hgemm_" + tile + "fp16_fp16_fp32_sb_1_0_0_no_bias_relu", {1, 1, 2}, 256, 152, false},
    };
    // A failed ASSERT returns from expectFusedLaunch() only, so the remaining cases still run; the
    // scoped trace tells which one failed.
    for (const LaunchCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectFusedLaunch(c);
    }
}

// The tiles of major 10 by exact shape, read from the name line of a launch
// that the runtime refuses (nothing runs, so no operands are needed).
TEST(FusedBiasAct, Kelp10TileByExactShape)
{
    struct Case {
        int m, n, k;
        const char* tile;
        unsigned gx, gy;
    };
    // Each grid count is (size - 1) / tile + 1. For n = 195 and a tile of 64 that is 194 / 64 + 1
    // = 4, for n = 4096 and a tile of 160 it is 4095 / 160 + 1 = 26. The first and fourth rows
    // differ in k alone and still get different tiles.
    const Case cases[] = {
        {3072, 512, 768, "ext_nn_128x128x128_8m1n8k_256t_4stage", 24, 4},
        {3072, 195, 768, "ext_nn_128x64x128_4m1n8k_256t", 24, 4},
        {5120, 4096, 1280, "ext_nn_256x160x64_8m1n4k_512t", 20, 26},
        {3072, 512, 1024, "ext_nn_256x128x64_4m1n4k_256t", 12, 4},
        {1024, 0, 1024, "ext_nn_256x128x64_4m1n4k_256t", 4, 1},  // n = 0: (0 - 1) / 128 truncates to 0
    };
    zqblasLtHandle_t handle = nullptr;
    // The test calls the fused entry directly instead of zqblasLtMatmul and dereferences the
    // handle for it, so it cannot go on without one.
    ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
    const float one = 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tile);
        zqtest::LogCapture capture(1);
        // Set again for each case, because clearFaults() below removes it after the call.
        zqtest::injectFault("zqModuleLaunchKernel", zqErrorInvalidValue);
        const zqblaslt::GemmProblem product{.m = c.m,
                                            .n = c.n,
                                            .k = c.k,
                                            .alpha = &one,
                                            .beta = &one,
                                            .A = {.type = R_16F, .ld = c.m},
                                            .B = {.type = R_16F, .ld = c.k},
                                            .C = {.type = R_16F, .ld = c.m},
                                            .D = {.type = R_16F, .ld = c.m},
                                            .batchCount = 3,
                                            .compute = ZQBLAS_COMPUTE_32F};
        // The name follows the epilogue and the flag, not the operands: it says vector_bias
        // although bias is null, and sb_0 although beta points to 1.
        const zqblasStatus_t status = zqblaslt::matmul_relu_gelu_bias({.handle = *handle,
                                                                       .product = product,
                                                                       .bias = nullptr,
                                                                       .biasBatchStride = 0,
                                                                       .epilogue = ZQBLASLT_EPILOGUE_RELU_BIAS,
                                                                       .betaIsZero = true});
        zqtest::clearFaults();
        EXPECT_NE(status, ZQBLAS_STATUS_SUCCESS);  // the refused launch is not reported as a product
        char line[256];
        std::snprintf(line, sizeof line,
                      "Kernel name: zqblas__Zqk_hgemm_%s_fp16_fp16_fp32_sb_0_0_0_vector_bias_relu, gridx: %u, "
                      "gridy: %u, gridz: 3\n",
                      c.tile, c.gx, c.gy);
        // The name line comes before the launch and the success line after it, so a refused launch
        // leaves the first without the second.
        EXPECT_TRUE(capture.contains(line)) << line;
        EXPECT_FALSE(capture.contains("call zqblaslt_matmul_relu_gelu_bias_Kelp10() successfully.\n"));
    }
    EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
}

// Requests the fused kernels do not take: the variant says so (or the
// dispatcher keeps them away), nothing fused is launched, and the GEMM and its
// epilogue launcher still compute D.
TEST(FusedBiasAct, RefusedRequestsFallBack)
{
    const char* refusal = "zqblaslt_matmul_relu_gelu_bias_Kelp10() does not support this combination of opA, opB, "
                          "m and k.\n";
    // variantRefuses tells whether the refusal line must appear. It is false for the bias type,
    // where the dispatcher turns away before the variant is asked. biasType is written into the
    // descriptor after BiasActRun has set it up.
    struct Case {
        const char* what;
        BiasActProblem problem;
        bool variantRefuses;
        tovaDataType_t biasType;
        bool fallbackComputes = true;  // else the product's own rules decide (no half tf32 row)
    };
    const Case cases[] = {
        {"A transposed", {.opA = ZQBLAS_OP_T, .inPlace = true}, true, R_16F},
        {"m not a multiple of 4", {.m = 6, .inPlace = true}, true, R_16F},
        {"k not a multiple of 4", {.k = 6, .epilogue = ZQBLASLT_EPILOGUE_GELU, .inPlace = true}, true, R_16F},
        {"a tagged compute type without fused kernels",
         {.compute = ZQBLAS_COMPUTE_32F_FAST_TF32, .inPlace = true}, true, R_16F, false},
        {"a bias of another type than D", {.epilogue = ZQBLASLT_EPILOGUE_BIAS, .inPlace = true}, false, R_32F, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BiasActRun run(c.problem);
        run.desc().bias_data_type = c.biasType;
        zqtest::LogCapture capture(1);
        zqtest::LaunchTrace trace;
        const zqblasStatus_t status = run.run();
        // The fused kernel names in these tests all contain _ext_, so this looks for fused
        // launches and leaves those of the fall-back aside.
        EXPECT_TRUE(moduleLaunches(trace, "_ext_").empty());
        EXPECT_EQ(capture.contains(refusal), c.variantRefuses);
        // Such a request may end with an error, so neither its status nor D is checked.
        if (!c.fallbackComputes) continue;
        ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
        EXPECT_FALSE(trace.records().empty());
        run.expectResult(2.0);  // the GEMM rounds to D's type before the epilogue rounds again
    }
}

// A name the module cannot give answers 15 like a refusal: the fall-back computes D.
TEST(FusedBiasAct, AKernelTheModuleLacksFallsBack)
{
    // The default request launches a fused kernel in Kelp10LaunchesOneFusedKernel, so here the
    // failed lookup alone sends it to the fall-back.
    BiasActRun run({.inPlace = true});
    zqtest::LaunchTrace trace;
    zqtest::injectFault("zqModuleGetFunction", zqErrorNotFound);
    const zqblasStatus_t status = run.run();
    // Cleared before the first ASSERT, which could otherwise return with the fault still set for
    // the tests that follow.
    zqtest::clearFaults();
    ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(moduleLaunches(trace, "_ext_").empty());
    EXPECT_FALSE(trace.records().empty());
    run.expectResult(2.0);
}

TEST(FusedBiasAct, ErrorsEndTheRequest)
{
    {
        SCOPED_TRACE("a compute type without a name tag: 14, no fall-back");
        // Unlike 15 from the variant, which lets the GEMM take over, 14 goes straight back to the
        // caller: no launch, and D keeps its content.
        BiasActRun run({.compute = ZQBLAS_COMPUTE_32F_FAST_16F, .inPlace = true});
        zqtest::LaunchTrace trace;
        EXPECT_EQ(run.run(), ZQBLAS_STATUS_INTERNAL_ERROR);
        EXPECT_TRUE(trace.records().empty());
        EXPECT_TRUE(run.outputUntouched());
    }
    // One epilogue is ReLU with bias and the other is the default, so the refusal cannot depend on
    // whether the fused path would have been tried.
    for (const uint32_t epilogue : {ZQBLASLT_EPILOGUE_RELU_BIAS, ZQBLASLT_EPILOGUE_DEFAULT})
        for (const int32_t mode : {2, 4}) {
            SCOPED_TRACE(testing::Message() << "an alpha vector (pointer mode " << mode << ") with epilogue "
                                            << epilogue << ": 15 before any path");
            BiasActRun run({.epilogue = epilogue, .inPlace = true});
            // Changed in the descriptor after set-up and before run(), which is when the request
            // is judged.
            run.desc().pointer_mode = mode;
            zqtest::LaunchTrace trace;
            EXPECT_EQ(run.run(), ZQBLAS_STATUS_NOT_SUPPORTED);
            EXPECT_TRUE(trace.records().empty());
            EXPECT_TRUE(run.outputUntouched());
        }
}

// ---------------------------------------------------------------- other devices (own processes)
TEST(FusedBiasActKelp15, DISABLED_LaunchesTheQ200Kernels)
{
    const std::string q200 = "_512t_stage4_q200_";
    // 8m1n8k needs both m and k to be multiples of 8: m = 8 with k = 12 gets 2m1n2k, as does m = 6
    // with k = 8. Tiles are 256 columns wide, so n = 300 gives 2 in y. The default beta, which
    // gives sb_1 on Kelp10, gives sb_0 here, and the buffer is 8 bytes longer.
    const LaunchCase cases[] = {
        {{.m = 8, .k = 16},
         "zqblas__Zqk_hgemm_ext_nn_256x256x128_8m1n8k" + q200 + "fp16_fp16_fp32_sb_0_relu_bias", {1, 1, 2}, 512,
         160, false},
        {{.m = 6, .n = 300, .k = 8, .batches = 1, .epilogue = ZQBLASLT_EPILOGUE_GELU},
         "zqblas__Zqk_hgemm_ext_nn_256x256x128_2m1n2k" + q200 + "fp16_fp16_fp32_sb_0_gelu", {1, 2, 1}, 512, 160,
         false},
        {{.compute = ZQBLAS_COMPUTE_16F, .m = 8, .k = 12, .epilogue = ZQBLASLT_EPILOGUE_BIAS},
         "zqblas__Zqk_hgemm_ext_nn_256x256x128_2m1n2k" + q200 + "fp16_fp16_fp16_sb_0_bias", {1, 1, 2}, 512, 156,
         true},
        {{.ab = R_16BF, .cd = R_16BF, .m = 16, .k = 8, .epilogue = ZQBLASLT_EPILOGUE_RELU, .beta = 0.0f},
         "zqblas__Zqk_bf16gemm_ext_nn_256x256x128_8m1n8k" + q200 + "bf16_bf16_fp32_sb_0_relu", {1, 1, 2}, 512, 160,
         false},
    };
    for (const LaunchCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectFusedLaunch(c);
    }
    // An odd m fits neither the 8m nor the 2m kernels, so the variant logs its refusal and the
    // fall-back computes D.
    BiasActRun odd({.m = 5, .inPlace = true});
    zqtest::LogCapture capture(1);
    // Opened after the loop, so the fused launches of the cases above are not in it.
    zqtest::LaunchTrace trace;
    ASSERT_EQ(odd.run(), ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(moduleLaunches(trace, "_ext_").empty());
    EXPECT_TRUE(capture.contains("zqblaslt_matmul_relu_gelu_bias_Kelp15() does not support this combination of opA, "
                                 "opB, m and k.\n"));
    odd.expectResult(2.0);
}

TEST(FusedBiasActKelp16, DISABLED_NoFusedKernelAndNoLine)
{
    BiasActRun run({.inPlace = true});
    zqtest::LogCapture capture(1);
    zqtest::LaunchTrace trace;
    ASSERT_EQ(run.run(), ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(moduleLaunches(trace, "_ext_").empty());
    // The success and refusal lines of both variants contain this text, so one search shows that
    // no variant was asked.
    for (const auto& r : capture.records("ZQBLASLT"))
        EXPECT_EQ(r.text.find("zqblaslt_matmul_relu_gelu_bias"), std::string::npos) << r.text;
    run.expectResult(2.0);
}

}  // namespace
