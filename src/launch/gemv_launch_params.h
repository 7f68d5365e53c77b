// Descriptor and launch parameters of a built-in GEMV kernel, filled by the GEMV
// selector paths and read by the GEMV launchers of cpp_gemv_launch_map.
#pragma once

#include <cstdint>
#include <string>

#include <zqblasLt.h>

#include "launch/launch_params.h"

namespace zqblas::launch {

class ZQBLASLT_EXPORT GemvKernelDescParams : public KernelDescParams {
public:
    // TLDaType is always false: no caller has a use for it.
    GemvKernelDescParams(std::string name, bool batched, int blocks, int tile_m, int a_vec_size, int x_vec_size,
                         tovaDataType_t u_type, tovaDataType_t v_type, tovaDataType_t w_type, bool is_tf32);

    // Writes the descriptor to standard output (a developer diagnostic).
    void display() override;

    bool Batched;  // A, x and y are arrays of per-batch pointers
    int Blocks;    // threads per block
    int TileM;     // outputs per block
    int AVecSize;
    int XVecSize;
    bool TLDaType;
    tovaDataType_t UType;  // alpha and beta
    tovaDataType_t VType;  // A and x
    tovaDataType_t WType;  // y, or R_32F for split-k partial sums
    bool is_tf32;
};

// A plain record: the selector sets every field. x and y always have unit
// increments, so there are none here; alpha and beta are host addresses.
class ZQBLASLT_EXPORT GemvLaunchParams : public KerenlLaunchParams {
public:
    int checkAlign(int, int, int) override { return 0; }
    // Writes sizes, offsets and strides to standard output (a developer diagnostic).
    void display() override;

    int M{};
    int N{};
    const void* alpha{};
    int64_t StrideAlpha{};
    const void* A{};
    int64_t Shifta{};
    int Lda{};
    int64_t StrideA{};
    const void* x{};
    int64_t Shiftx{};
    int64_t Stridex{};
    const void* beta{};
    int64_t StrideBeta{};
    void* y{};
    int64_t Shifty{};
    int64_t Stridey{};
    int SplitkNum{};
};

}  // namespace zqblas::launch
