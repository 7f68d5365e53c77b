#include <gtest/gtest.h>

#include <string>

#include "cout_capture.h"
#include "launch/gemv_launch_params.h"

namespace {

using zqblas::launch::GemvKernelDescParams;
using zqblas::launch::GemvLaunchParams;

TEST(GemvKernelDescParams, FieldsAndDisplay)
{
    GemvKernelDescParams desc("sgemvt_wave_kernel", false, 64, 16, 4, 2, R_32F, R_16F, R_16BF, true);
    EXPECT_EQ(desc.KernelName, "sgemvt_wave_kernel");
    EXPECT_FALSE(desc.TLDaType);
    EXPECT_EQ(Displayed(desc),
              "====== GemvKernelDescParams Display ======\n"
              "KernelName: sgemvt_wave_kernel\n"
              "Batched: 0; Blocks: 64\n"
              "TileM: 16; AVecSize: 4; XVecSize: 2\n"
              "TLDaType: 0; UType: 0; VType: 2; WType: 14\n"
              "is_tf32: 1\n"
              "==========================================\n");
}

TEST(GemvLaunchParams, CheckAlignAndDisplay)
{
    GemvLaunchParams p;
    for (int v : {-1, 0, 7}) EXPECT_EQ(p.checkAlign(v, v, v), 0);
    p.M = 3, p.N = -4;
    p.Shifta = 5, p.Lda = 6, p.StrideA = 7000000000LL;
    p.Shiftx = -8, p.Stridex = 9;
    p.Shifty = 10, p.Stridey = 11;
    p.StrideAlpha = 12, p.StrideBeta = 13, p.SplitkNum = 14;
    EXPECT_EQ(Displayed(p),
              "====== GemvLaunchParams Display ======\n"
              "M: 3; N: -4\n"
              "Shifta: 5; Lda: 6; StrideA: 7000000000\n"
              "Shiftx: -8; Stridex: 9\n"
              "Shifty: 10; Stridey: 11\n"
              "StrideAlpha: 12; StrideBeta: 13; SplitkNum: 14\n"
              "======================================\n");
}

}  // namespace
