#include "fused/moe/fused_moe.h"

#include <zq_attention_names.h>
#include <zq_attention_record.h>

#include "common/log.h"
#include "launch/module_kernel_launch.h"

namespace zqblaslt {

std::string FusedMoeKernelName(tovaDataType_t dtype, int tile_config, int& tile)
{
    const zqname::FusedMoeName kernel{dtype != R_16F, tile_config == 1};
    tile = zqname::tileEdge(kernel);
    return zqname::compose(kernel);
}

zqblasStatus_t fused_moe(ZQstream_st* stream, void const* A, void const* B, void* C, int const* routing_0,
                         int const* routing_1, int const* routing_2, int n, int k, int int_2, int m, int int_4,
                         int int_5, int int_6, int int_7, int int_8, int int_9, int int_10, int int_11,
                         bool use_factors, float const* factors, tovaDataType_t dtype, int tile_config)
{
    if (A == nullptr || B == nullptr || C == nullptr || routing_0 == nullptr || routing_1 == nullptr ||
        routing_2 == nullptr || (use_factors && factors == nullptr))
        return ZQBLAS_STATUS_INVALID_VALUE;
    if ((int_11 != 1 && int_11 != 2) || int_5 != 1 || int_7 != 1 || int_10 != 1)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    if (dtype != R_16BF && dtype != R_16F)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    if ((k & 7) != 0 || (n & 3) != 0)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    // A negative size would make a negative grid wrap to billions of blocks.
    if (m < 0 || n < 0 || k < 0)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    // Rows of C hold n elements and rows of A k: shorter row strides would
    // write rows over each other and read the next row's values.
    if (int_9 < n || int_4 < k)
        return ZQBLAS_STATUS_INVALID_VALUE;
    // 0 and 2 name the large tiles, 1 the small ones; nothing else names a kernel.
    if (tile_config < 0 || tile_config > 2)
        return ZQBLAS_STATUS_INVALID_VALUE;

    int tile = 0;
    const std::string name = FusedMoeKernelName(dtype, tile_config, tile);
    const dim3 grid(static_cast<unsigned>((int64_t(n) + tile - 1) / tile),
                    static_cast<unsigned>((int64_t(m) + tile - 1) / tile), 1);
    ZQBLASLT_LOG(2, "kernel_name: %s\n", name.c_str());
    // No output tile: nothing to compute, and an empty grid is not a launch.
    if (grid.x == 0 || grid.y == 0)
        return ZQBLAS_STATUS_SUCCESS;

    zqrec::FusedMoeRecord r;
    r.A = A;
    r.B = B;
    r.routing_0 = routing_0;
    r.routing_1 = routing_1;
    r.routing_2 = routing_2;
    r.valid_slots = int_2;
    r.top_k = int_11;
    r.expert_stride = int_6;
    r.n = n;
    r.a_row_stride = int_4;
    r.b_row_stride = int_8;
    r.C = C;
    r.factors = factors;
    r.k = k;
    r.c_row_stride = int_9;
    r.use_factors = use_factors ? 1 : 0;
    return LaunchModuleKernel(name, grid, dim3(256, 1, 1), 0, stream, r);
}

}  // namespace zqblaslt
