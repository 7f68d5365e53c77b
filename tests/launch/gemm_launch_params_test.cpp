#include <gtest/gtest.h>

#include <string>

#include "cout_capture.h"
#include "launch/gemm_launch_params.h"

namespace {

using zqblas::launch::GemmKernelDescParams;
using zqblas::launch::GemmLaunchParams;

TEST(GemmKernelDescParams, Display)
{
    GemmKernelDescParams desc("b16_nn_64x64x128_256t_1m1n1k_unalign_gemm", true, R_16F, R_32F,
                              ZQBLAS_COMPUTE_32F, ZQBLASLT_SPLITK_ATOMIC, ZQBLASLT_EPILOGUE_DEFAULT);
    EXPECT_EQ(Displayed(desc),
              "====== GemmKernelDescParams Display ======\n"
              "KernelName: b16_nn_64x64x128_256t_1m1n1k_unalign_gemm\n"
              "Batched:1\n"
              "ABType: 2; CType: 0\n"
              "ComputeType: 68\n"
              "SplitkType: 1; Epilogue: 1\n"
              "==========================================\n");
}

TEST(GemmKernelDescParams, DisplayEmptyNameAndUnbatched)
{
    GemmKernelDescParams desc("", false, R_8I, R_32I, ZQBLAS_COMPUTE_32I, ZQBLASLT_SPLITK_NONE,
                              ZQBLASLT_EPILOGUE_DEFAULT);
    const std::string text = Displayed(desc);
    EXPECT_NE(text.find("\nKernelName: \nBatched:0\nABType: 3; CType: 10\n"), std::string::npos) << text;
}

TEST(GemmLaunchParams, DisplayPrintsSizesOffsetsAndStrides)
{
    GemmLaunchParams p;
    p.M = 100;
    p.N = 200;
    p.K = -3;
    p.Lda = 101;
    p.Ldb = 102;
    p.Ldc = 103;
    p.Ldd = 104;
    p.OffsetA = -5;
    p.OffsetB = 6;
    p.OffsetC = 7;
    p.OffsetD = 8000000000LL;
    p.StrideA = -9000000000LL;
    p.StrideB = 10;
    p.StrideC = 11;
    p.StrideD = 12;
    p.Kslice = 64;
    p.SwizzleLogTile = 2;
    p.SwapBidxy = 1;
    EXPECT_EQ(Displayed(p),
              "====== GemmLaunchParams Display ======\n"
              "M: 100; N: 200; K: -3\n"
              "Lda: 101; Ldb: 102; Ldc: 103; Ldd: 104\n"
              "OffsetA: -5; OffsetB: 6; OffsetC: 7; OffsetD: 8000000000\n"
              "StrideA: -9000000000; StrideB: 10; StrideC: 11; StrideD: 12\n"
              "Kslice: 64; SwizzleLogTile: 2; SwapBidxy: 1\n"
              "======================================\n");
}

TEST(GemmLaunchParams, CheckAlignAlwaysAccepts)
{
    GemmLaunchParams p;
    EXPECT_EQ(p.checkAlign(0, 0, 0), 0);
    EXPECT_EQ(p.checkAlign(-1, 3, 7), 0);
}

}  // namespace
