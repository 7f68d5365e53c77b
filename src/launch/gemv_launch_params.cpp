#include "launch/gemv_launch_params.h"

#include <iostream>
#include <utility>

namespace zqblas::launch {

GemvKernelDescParams::GemvKernelDescParams(std::string name, bool batched, int blocks, int tile_m, int a_vec_size,
                                           int x_vec_size, tovaDataType_t u_type, tovaDataType_t v_type,
                                           tovaDataType_t w_type, bool is_tf32)
    : KernelDescParams(std::move(name)),
      Batched(batched),
      Blocks(blocks),
      TileM(tile_m),
      AVecSize(a_vec_size),
      XVecSize(x_vec_size),
      TLDaType(false),
      UType(u_type),
      VType(v_type),
      WType(w_type),
      is_tf32(is_tf32)
{
}

void GemvKernelDescParams::display()
{
    std::ostream& out = std::cout;
    out << "====== GemvKernelDescParams Display ======" << std::endl;
    out << "KernelName: " << KernelName << std::endl;
    out << "Batched: " << Batched << "; Blocks: " << Blocks << std::endl;
    out << "TileM: " << TileM << "; AVecSize: " << AVecSize << "; XVecSize: " << XVecSize << std::endl;
    out << "TLDaType: " << TLDaType << "; UType: " << static_cast<int>(UType) << "; VType: " << static_cast<int>(VType)
        << "; WType: " << static_cast<int>(WType) << std::endl;
    out << "is_tf32: " << is_tf32 << std::endl;
    out << "==========================================" << std::endl;
}

void GemvLaunchParams::display()
{
    std::ostream& out = std::cout;
    out << "====== GemvLaunchParams Display ======" << std::endl;
    out << "M: " << M << "; N: " << N << std::endl;
    out << "Shifta: " << Shifta << "; Lda: " << Lda << "; StrideA: " << StrideA << std::endl;
    out << "Shiftx: " << Shiftx << "; Stridex: " << Stridex << std::endl;
    out << "Shifty: " << Shifty << "; Stridey: " << Stridey << std::endl;
    out << "StrideAlpha: " << StrideAlpha << "; StrideBeta: " << StrideBeta << "; SplitkNum: " << SplitkNum
        << std::endl;
    out << "======================================" << std::endl;
}

}  // namespace zqblas::launch
