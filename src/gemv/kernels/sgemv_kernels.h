// The tuned single-precision GEMV kernels, one instance per shape: the
// selector's launchers pick them by name and configuration. Each instance only
// passes its shape and arguments to the block work of sgemv_blocks.h.
#pragma once

#include <type_traits>

#include <zq_device_block.h>

#include "gemv/kernels/sgemv_blocks.h"

namespace zqblaslt::gemv_impl {

// The compiled shapes: TileM not above Blocks nor 64 * AVecSize.
template <int Blocks, int TileM, int AVecSize>
inline constexpr bool kTileShape = TileM <= Blocks && TileM <= 64 * AVecSize;

}  // namespace zqblaslt::gemv_impl

// The argument list of the three kernels, and the record that carries it to
// the block work (Ti and To are the elements, or per-batch pointers).
#define ZQ_SGEMV_KERNEL_PARAMETERS                                                                                  \
    zq::Block &blk, int m, int n, Ts alpha_device_host, [[maybe_unused]] long long stride_alpha, const Ti *Aa,        \
        long long shifta, Index lda, long long strideA, const Ti *xa, long long shiftx, long long stridex,           \
        Ts beta_device_host, [[maybe_unused]] long long stride_beta, To *ya, long long shifty, long long stridey,   \
        int splitk_nums
#define ZQ_SGEMV_KERNEL_ARGUMENTS                                                                                   \
    zqblaslt::gemv_impl::SgemvArgs                                                                                 \
    {                                                                                                              \
        m, n, alpha_device_host, Aa, shifta, lda, strideA, xa, shiftx, stridex, beta_device_host, ya, shifty, stridey, \
            splitk_nums, std::is_pointer_v<Ti>                                                                     \
    }

// y = alpha * A * x + beta * y with TileM rows of y per block.
template <bool is_tf32, int Blocks, int TileM, int AVecSize, int XVecSize, class Index, class Ts, class Ti, class To>
void sgemvn_kernel(ZQ_SGEMV_KERNEL_PARAMETERS)
{
    static_assert(zqblaslt::gemv_impl::kTileShape<Blocks, TileM, AVecSize>);
    zqblaslt::gemv_impl::sgemv_tile_block(blk.blockIdx, {Blocks, TileM, AVecSize, XVecSize, is_tf32}, false,
                                          ZQ_SGEMV_KERNEL_ARGUMENTS);
}

// y = alpha * A^T * x + beta * y with TileM elements of y per block.
template <bool is_tf32, int Blocks, int TileM, int AVecSize, int XVecSize, class Index, class Ts, class Ti, class To>
void sgemvt_kernel(ZQ_SGEMV_KERNEL_PARAMETERS)
{
    static_assert(zqblaslt::gemv_impl::kTileShape<Blocks, TileM, AVecSize>);
    zqblaslt::gemv_impl::sgemv_tile_block(blk.blockIdx, {Blocks, TileM, AVecSize, XVecSize, is_tf32}, true,
                                          ZQ_SGEMV_KERNEL_ARGUMENTS);
}

// y = alpha * A^T * x + beta * y with one wave per AVecSize elements of y.
template <bool is_tf32, int Blocks, int AVecSize, int XVecSize, class Index, class Ts, class Ti, class To>
void sgemvt_wave_kernel(ZQ_SGEMV_KERNEL_PARAMETERS)
{
    zqblaslt::gemv_impl::sgemvt_wave_block(blk.blockIdx, {Blocks, 0, AVecSize, XVecSize, is_tf32},
                                           ZQ_SGEMV_KERNEL_ARGUMENTS);
}

#undef ZQ_SGEMV_KERNEL_ARGUMENTS
#undef ZQ_SGEMV_KERNEL_PARAMETERS
