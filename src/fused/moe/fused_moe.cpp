#include "fused/moe/fused_moe.h"

#include <zq_attention_names.h>
#include <zq_attention_record.h>

#include "common/log.h"
#include "launch/module_kernel_launch.h"

namespace zqblaslt {

namespace {

zqblasStatus_t check(const FusedMoeRequest& r)
{
    if (r.A == nullptr || r.B == nullptr || r.C == nullptr || r.sorted_slots == nullptr ||
        r.tile_experts == nullptr || r.valid_positions == nullptr || (r.use_factors && r.factors == nullptr))
        return ZQBLAS_STATUS_INVALID_VALUE;
    if ((r.top_k != 1 && r.top_k != 2) || r.a_col_stride != 1 || r.b_col_stride != 1 || r.c_col_stride != 1)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    if (r.dtype != R_16BF && r.dtype != R_16F)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    if ((r.k & 7) != 0 || (r.n & 3) != 0)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    // A negative size would make a negative grid wrap to billions of blocks.
    if (r.m < 0 || r.n < 0 || r.k < 0)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    // Rows of C hold n elements: a shorter row stride would write rows over
    // each other. A is only read, and reading an element twice is harmless.
    if (r.c_row_stride < r.n)
        return ZQBLAS_STATUS_INVALID_VALUE;
    return ZQBLAS_STATUS_SUCCESS;
}

}  // namespace

zqblasStatus_t fused_moe(const FusedMoeRequest& req)
{
    if (const zqblasStatus_t s = check(req))
        return s;
    // 1 names the small tiles, every other value the large ones.
    const zqname::FusedMoeName kernel{req.dtype == R_16BF, req.tile_config == 1};
    const std::string name = zqname::compose(kernel);
    const int tile = zqname::tileEdge(kernel);
    const dim3 grid(static_cast<unsigned>((int64_t(req.n) + tile - 1) / tile),
                    static_cast<unsigned>((int64_t(req.m) + tile - 1) / tile), 1);
    ZQBLASLT_LOG(2, "kernel_name: %s\n", name.c_str());
    // No output tile: nothing to compute, and an empty grid is not a launch.
    if (grid.x == 0 || grid.y == 0)
        return ZQBLAS_STATUS_SUCCESS;

    zqrec::FusedMoeRecord r;
    r.A = req.A;
    r.B = req.B;
    r.sorted_slots = req.sorted_slots;
    r.tile_experts = req.tile_experts;
    r.valid_positions = req.valid_positions;
    r.valid_slots = req.valid_slots;
    r.top_k = req.top_k;
    r.expert_stride = req.expert_stride;
    r.n = req.n;
    r.a_row_stride = req.a_row_stride;
    r.b_row_stride = req.b_row_stride;
    r.C = req.C;
    r.factors = req.factors;
    r.k = req.k;
    r.c_row_stride = req.c_row_stride;
    r.use_factors = req.use_factors ? 1 : 0;
    return LaunchModuleKernel(name, grid, dim3(256, 1, 1), 0, req.stream, r);
}

}  // namespace zqblaslt
