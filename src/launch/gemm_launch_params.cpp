#include "launch/gemm_launch_params.h"

#include <iostream>
#include <utility>

namespace zqblas::launch {

GemmKernelDescParams::GemmKernelDescParams(std::string name, bool batched, tovaDataType_t ab_type,
                                           tovaDataType_t c_type, zqblasComputeType_t compute_type,
                                           zqblasLtSplitkType splitk_type, zqblasLtEpilogue_t epilogue)
    : KernelDescParams(std::move(name)),
      Batched(batched),
      ABType(ab_type),
      CType(c_type),
      ComputeType(compute_type),
      SplitkType(splitk_type),
      Epilogue(epilogue)
{
}

void GemmKernelDescParams::display()
{
    std::ostream& out = std::cout;
    out << "====== GemmKernelDescParams Display ======" << std::endl;
    out << "KernelName: " << KernelName << std::endl;
    out << "Batched:" << Batched << std::endl;
    out << "ABType: " << static_cast<int>(ABType) << "; CType: " << static_cast<int>(CType) << std::endl;
    out << "ComputeType: " << static_cast<int>(ComputeType) << std::endl;
    out << "SplitkType: " << static_cast<int>(SplitkType) << "; Epilogue: " << static_cast<int>(Epilogue)
        << std::endl;
    out << "==========================================" << std::endl;
}

void GemmLaunchParams::display()
{
    std::ostream& out = std::cout;
    out << "====== GemmLaunchParams Display ======" << std::endl;
    out << "M: " << M << "; N: " << N << "; K: " << K << std::endl;
    out << "Lda: " << Lda << "; Ldb: " << Ldb << "; Ldc: " << Ldc << "; Ldd: " << Ldd << std::endl;
    out << "OffsetA: " << OffsetA << "; OffsetB: " << OffsetB << "; OffsetC: " << OffsetC
        << "; OffsetD: " << OffsetD << std::endl;
    out << "StrideA: " << StrideA << "; StrideB: " << StrideB << "; StrideC: " << StrideC
        << "; StrideD: " << StrideD << std::endl;
    out << "Kslice: " << Kslice << "; SwizzleLogTile: " << SwizzleLogTile << "; SwapBidxy: " << SwapBidxy
        << std::endl;
    out << "======================================" << std::endl;
}

}  // namespace zqblas::launch
