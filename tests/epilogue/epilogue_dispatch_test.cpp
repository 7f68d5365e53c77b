// The epilogue dispatch: which epilogue values have a launcher, and that one
// without a launcher is refused without a launch.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include "epilogue/epilogue_dispatch.h"

namespace {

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
    float c[4] = {};
    for (const auto& [epilogue, launcher] : cases) {
        SCOPED_TRACE(epilogue);
        EXPECT_EQ(zqblaslt::epilogue_has_launcher(zqblasLtEpilogue_t(epilogue)), launcher);
        if (launcher)
            continue;
        zqblaslt::EpilogueRequest request{};
        request.epilogue = zqblasLtEpilogue_t(epilogue);
        request.C = c, request.m = 2, request.n = 2, request.Ctype = R_32F, request.ldc = 2, request.batchCount = 1;
        zqtest::LaunchTrace trace;
        EXPECT_EQ(zqblaslt::run_epilogue(request), ZQBLAS_STATUS_INVALID_VALUE);
        EXPECT_TRUE(trace.records().empty());
    }
}

}  // namespace
