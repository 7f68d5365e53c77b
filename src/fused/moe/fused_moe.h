// The mixture-of-experts GEMM on one module kernel.
#pragma once

#include <zqblasLt.h>

namespace zqblaslt {

// C[s] = factor_s * A[s / top_k] B_e^T for the valid slots s of each tile of
// sorted positions, e the tile's expert. Strides count elements; the rows of
// every matrix are contiguous (column strides 1).
struct FusedMoeRequest {
    ZQstream_st* stream = nullptr;
    const void* A = nullptr;
    const void* B = nullptr;
    void* C = nullptr;
    const int* sorted_slots = nullptr;     // the output slot of each sorted position
    const int* tile_experts = nullptr;     // the expert of each tile of positions (negative: none)
    const int* valid_positions = nullptr;  // [0]: how many sorted positions are valid
    int n = 0;
    int k = 0;
    int valid_slots = 0;  // slots at or past it are padding
    int m = 0;            // sorted positions; the grid's rows of tiles
    int a_row_stride = 0;
    int a_col_stride = 0;
    int expert_stride = 0;  // between the experts' B
    int b_col_stride = 0;
    int b_row_stride = 0;
    int c_row_stride = 0;
    int c_col_stride = 0;
    int top_k = 0;  // slots per row of A: 1 or 2
    bool use_factors = false;
    const float* factors = nullptr;  // one per slot, read when use_factors
    tovaDataType_t dtype = R_16F;
    int tile_config = 0;  // 1: 64 x 64 x 256 tiles; any other value: 128 x 128 x 128
};

zqblasStatus_t fused_moe(const FusedMoeRequest& request);

}  // namespace zqblaslt
