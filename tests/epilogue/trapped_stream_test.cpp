// The epilogues behind zqblasLtMatmul on a stream whose earlier kernel
// trapped: whichever launch of the product and its epilogue meets the failure
// (or none, when the stream is held until all is queued), the failure is
// answered once and D, the bias vector and the auxiliary output keep their
// bytes. The bias gradients clear an accumulator of their own and convert it
// into the bias only after the reduction was queued: a reduction that answers
// the failure leaves the bias as it was.
#include <gtest/gtest.h>

#include <functional>

#include "api/matmul_test_support.h"
#include "epilogue/launchers.h"
#include "launch/launch_outcome.h"
#include "support/trapped_stream.h"

namespace {

using namespace matmul_test;

struct TrappedEpilogueTest : MatmulFixture {
    void SetUp() override
    {
        MatmulFixture::SetUp();
        ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
        desc.bias_pointer = bias.ptr;
        desc.aux_pointer = aux.ptr;
        desc.aux_ld = 64;
        beta = 1.0f;  // the epilogues follow the product (a zero beta would fuse the bias into it)
    }
    void TearDown() override
    {
        EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
        MatmulFixture::TearDown();
    }
    zqStream_t stream = nullptr;
};

TEST_F(TrappedEpilogueTest, TheFailureIsAnsweredOnceAndNothingIsWritten)
{
    const uint32_t epilogues[] = {
        ZQBLASLT_EPILOGUE_BIAS,      ZQBLASLT_EPILOGUE_RELU_AUX_BIAS, ZQBLASLT_EPILOGUE_GELU_AUX_BIAS,
        ZQBLASLT_EPILOGUE_DRELU_BGRAD, ZQBLASLT_EPILOGUE_DGELU_BGRAD, ZQBLASLT_EPILOGUE_BGRADA,
        ZQBLASLT_EPILOGUE_BGRADB,
    };
    for (const uint32_t e : epilogues) {
        SCOPED_TRACE(e);
        desc.epilogue = zqblasLtEpilogue_t(e);
        zqtest_support::expect_failure_answered_once(stream, {{D.ptr, D.bytes}, {bias.ptr, bias.bytes},
                                                              {aux.ptr, aux.bytes}},
                                                     [&] { return run(D.ptr, D.ptr, nullptr, 0, stream); });
    }
}

// The exported launchers answer nothing: a caller that keeps a LaunchOutcome
// hears the failure that one of their launches answered, and nothing is
// launched after it.
TEST_F(TrappedEpilogueTest, TheExportedLaunchersHandTheFailureToTheCallersOutcome)
{
    struct Launcher {
        const char* name;
        std::function<void()> launch;
    };
    const Launcher launchers[] = {
        {"AddBiasForward",
         [&] { AddBiasForward(D.ptr, kM, kN, R_32F, kM, 0, 1, bias.ptr, R_32F, 0, stream); }},
        {"ReluFusedBackward<true>",
         [&] { ReluFusedBackward<true>(D.ptr, kM, kN, R_32F, kM, 0, 1, bias.ptr, 0, aux.ptr, 64, 0, stream); }},
        {"BgradaFusedForward",
         [&] { BgradaFusedForward(A.ptr, ZQBLAS_OP_N, kM, kK, R_32F, kM, 0, bias.ptr, R_32F, 0, 1, stream); }},
        {"BgradbFusedForward",
         [&] { BgradbFusedForward(B.ptr, ZQBLAS_OP_N, kK, kN, R_32F, kK, 0, bias.ptr, R_32F, 0, 1, stream); }},
    };
    for (const Launcher& l : launchers) {
        SCOPED_TRACE(l.name);
        zqtest_support::expect_failure_answered_once(stream, {{D.ptr, D.bytes}, {bias.ptr, bias.bytes}}, [&] {
            const zqblas::launch::LaunchOutcome outcome;
            l.launch();
            return outcome.status();
        });
    }
}

}  // namespace
