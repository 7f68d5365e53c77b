// The mixture-of-experts GEMM on one module kernel.
#pragma once

#include <string>

#include <zqblasLt.h>

namespace zqblaslt {

// The kernel of an element type and tile configuration (1: 64 x 64 x 256 tiles,
// else 128 x 128 x 128); `tile` receives the tile edge that the grid divides by.
std::string FusedMoeKernelName(tovaDataType_t dtype, int tile_config, int& tile);

zqblasStatus_t fused_moe(ZQstream_st* stream, void const* A, void const* B, void* C, int const* routing_0,
                         int const* routing_1, int const* routing_2, int n, int k, int int_2, int m, int int_4,
                         int int_5, int int_6, int int_7, int int_8, int int_9, int int_10, int int_11,
                         bool use_factors, float const* factors, tovaDataType_t dtype, int tile_config);

}  // namespace zqblaslt
