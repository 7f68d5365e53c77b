// The epilogue dispatch: which epilogue values have a launcher, and that one
// without a launcher is refused without a launch; the activation the fused
// kernels take from an epilogue, also from a value no row has.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include "epilogue/epilogue_dispatch.h"
#include "epilogue/epilogue_table.h"

namespace {

// Checks the query against a fixed list, then sends each epilogue without a launcher through
// run_epilogue, which must answer with an invalid value and launch no kernel.
TEST(EpilogueDispatch, OnlyTheElementwiseEpiloguesAndBiasGradientsHaveALauncher)
{
    const std::pair<uint32_t, bool> cases[] = {
        {ZQBLASLT_EPILOGUE_DEFAULT, false},       {ZQBLASLT_EPILOGUE_RELU, true},
        {ZQBLASLT_EPILOGUE_BIAS, true},           {ZQBLASLT_EPILOGUE_GELU_AUX_BIAS, true},
        {ZQBLASLT_EPILOGUE_DRELU_BGRAD, true},    {ZQBLASLT_EPILOGUE_DGELU, true},
        {ZQBLASLT_EPILOGUE_BGRADA, true},         {ZQBLASLT_EPILOGUE_BGRADB, true},
        {ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS, false}, {ZQBLASLT_EPILOGUE_INT8_QUANT, false},
        {ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS, false},
    };
    // Plain host memory is enough here, because a refused request never gets as far as a kernel
    // that would use it.
    float c[4] = {};
    for (const auto& [epilogue, launcher] : cases) {
        SCOPED_TRACE(epilogue);
        EXPECT_EQ(zqblaslt::epilogue_has_launcher(zqblasLtEpilogue_t(epilogue)), launcher);
        // Epilogues with a launcher are only queried; the request below sets no bias or gradient
        // buffers for them.
        if (launcher)
            continue;
        zqblaslt::EpilogueRequest request{};
        // The remaining fields stay zero from the initialisation. Those set describe a consistent
        // 2 x 2 float matrix in one batch, which leaves the epilogue as the reason for the
        // refusal.
        request.epilogue = zqblasLtEpilogue_t(epilogue);
        request.C = c, request.m = 2, request.n = 2, request.Ctype = R_32F, request.ldc = 2, request.batchCount = 1;
        zqtest::LaunchTrace trace;
        EXPECT_EQ(zqblaslt::run_epilogue(request), ZQBLAS_STATUS_INVALID_VALUE);
        EXPECT_TRUE(trace.records().empty());
    }
}

// The derivative epilogues DRELU and DGELU give no fused activation, alone or combined with other
// flags. Bias, quantisation and gradient flags do not hide an activation either: hardswish joined
// with BGRADB is still hardswish.
TEST(EpilogueTable, FusedActivationOfRowsAndOfCombinedValues)
{
    using E = uint32_t;
    // The combined values are built by OR on uint32_t, as they mix flags that together match no
    // single enumerator, and are cast back to the enum for the call.
    const std::pair<E, zqblasLtActType_t> cases[] = {
        {ZQBLASLT_EPILOGUE_DEFAULT, ZQBLASLT_ACT_NONE},
        {ZQBLASLT_EPILOGUE_RELU_BIAS, ZQBLASLT_ACT_RELU},
        {ZQBLASLT_EPILOGUE_GELU_AUX_BIAS, ZQBLASLT_ACT_GELU},
        {ZQBLASLT_EPILOGUE_DRELU_BGRAD, ZQBLASLT_ACT_NONE},
        {ZQBLASLT_EPILOGUE_DGELU, ZQBLASLT_ACT_NONE},
        {ZQBLASLT_EPILOGUE_HARDSWISH, ZQBLASLT_ACT_HARDSWISH},
        {ZQBLASLT_EPILOGUE_INT8_QUANT, ZQBLASLT_ACT_NONE},
        {ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS, ZQBLASLT_ACT_RELU},
        {ZQBLASLT_EPILOGUE_INT8_QUANT_GELU_FLEXIBLE_BIAS, ZQBLASLT_ACT_GELU},
        {ZQBLASLT_EPILOGUE_INT8_QUANT_HARDSWISH_FLEXIBLE_BIAS, ZQBLASLT_ACT_HARDSWISH},
        // Values no row has: ReLU wins over GELU, GELU over hardswish.
        {E(ZQBLASLT_EPILOGUE_RELU) | ZQBLASLT_EPILOGUE_GELU | ZQBLASLT_EPILOGUE_HARDSWISH, ZQBLASLT_ACT_RELU},
        {E(ZQBLASLT_EPILOGUE_GELU_BIAS) | ZQBLASLT_EPILOGUE_INT8_QUANT_HARDSWISH_FLEXIBLE_BIAS, ZQBLASLT_ACT_GELU},
        {E(ZQBLASLT_EPILOGUE_HARDSWISH) | ZQBLASLT_EPILOGUE_BGRADB, ZQBLASLT_ACT_HARDSWISH},
        {E(ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS) | ZQBLASLT_EPILOGUE_DGELU_BGRAD, ZQBLASLT_ACT_NONE},
        {0, ZQBLASLT_ACT_NONE},
    };
    for (const auto& [epilogue, activation] : cases) {
        SCOPED_TRACE(epilogue);
        EXPECT_EQ(zqblaslt::epilogue::fused_activation(zqblasLtEpilogue_t(epilogue)), activation);
    }
}

}  // namespace
