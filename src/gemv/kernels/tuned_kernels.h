// The tuned GEMV kernels of single precision (sgemv*) and of 16 bits
// (b16gemv*), one instance per shape, scalar type and element types: the
// selector's launchers pick them by name and configuration. Each instance
// only widens its scalars and passes its shape and arguments to the block
// work of tuned_blocks.h.
#pragma once

#include <type_traits>

#include <zq_device_block.h>

#include "gemv/kernels/b16_elements.h"
#include "gemv/kernels/tuned_blocks.h"

namespace zqblaslt::gemv_impl {

// The element behind a kernel's operand type (itself, or what a per-batch
// pointer points to).
template <class T>
constexpr B16Element b16_element()
{
    using E = std::remove_cv_t<std::remove_pointer_t<std::remove_cv_t<T>>>;
    if constexpr (std::is_same_v<E, __half>) {
        return B16Element::half;
    } else if constexpr (std::is_same_v<E, __tova_bfloat16>) {
        return B16Element::bf16;
    } else {
        static_assert(std::is_same_v<E, float>);
        return B16Element::f32;
    }
}

// The 16-bit quick return's tolerance on |beta - 1|: half scalars are coarser.
template <class Ts>
inline constexpr double kB16OneBound = std::is_same_v<Ts, __half> ? 0.001954 : 1.19209e-07;

}  // namespace zqblaslt::gemv_impl

// The argument list of the kernels and the record that carries it (Ti and To
// are the elements, or per-batch pointers).
#define ZQ_TUNED_GEMV_PARAMETERS                                                                                  \
    zq::Block &blk, int m, int n, Tscal alpha_device_host, [[maybe_unused]] long long stride_alpha, const Ti *Aa,  \
        long long shifta, Tindex lda, long long strideA, const Ti *xa, long long shiftx, long long stridex,        \
        Tscal beta_device_host, [[maybe_unused]] long long stride_beta, To *ya, long long shifty, long long stridey, \
        int splitk_nums
#define ZQ_TUNED_GEMV_ARGUMENTS                                                                                    \
    zqblaslt::gemv_impl::TunedArgs                                                                                \
    {                                                                                                             \
        m, n, zqblaslt::gemv_impl::widen(alpha_device_host), Aa, shifta, static_cast<int>(lda), strideA, xa,      \
            shiftx, stridex, zqblaslt::gemv_impl::widen(beta_device_host),                                        \
            const_cast<void*>(static_cast<const void*>(ya)), shifty, stridey, splitk_nums, std::is_pointer_v<Ti>, \
            zqblaslt::gemv_impl::kB16OneBound<Tscal>, zqblaslt::gemv_impl::b16_element<Ti>(),                     \
            zqblaslt::gemv_impl::b16_element<To>()                                                                \
    }

// ---- single precision (Tscal float, Ti and To float or per-batch pointers)

// y = alpha * A * x + beta * y with TileM rows of y per block.
template <bool is_tf32, int Blocks, int TileM, int AVecSize, int XVecSize, class Tindex, class Tscal, class Ti, class To>
void sgemvn_kernel(ZQ_TUNED_GEMV_PARAMETERS)
{
    static_assert(TileM <= Blocks && TileM <= 64 * AVecSize);
    zqblaslt::gemv_impl::sgemv_tile_block(
        blk.blockIdx, {.blocks = Blocks, .tileM = TileM, .aVec = AVecSize, .xVec = XVecSize, .tf32 = is_tf32}, false,
        ZQ_TUNED_GEMV_ARGUMENTS);
}

// y = alpha * A^T * x + beta * y with TileM elements of y per block.
template <bool is_tf32, int Blocks, int TileM, int AVecSize, int XVecSize, class Tindex, class Tscal, class Ti, class To>
void sgemvt_kernel(ZQ_TUNED_GEMV_PARAMETERS)
{
    static_assert(TileM <= Blocks && TileM <= 64 * AVecSize);
    zqblaslt::gemv_impl::sgemv_tile_block(
        blk.blockIdx, {.blocks = Blocks, .tileM = TileM, .aVec = AVecSize, .xVec = XVecSize, .tf32 = is_tf32}, true,
        ZQ_TUNED_GEMV_ARGUMENTS);
}

// y = alpha * A^T * x + beta * y with one wave per AVecSize elements of y.
template <bool is_tf32, int Blocks, int AVecSize, int XVecSize, class Tindex, class Tscal, class Ti, class To>
void sgemvt_wave_kernel(ZQ_TUNED_GEMV_PARAMETERS)
{
    zqblaslt::gemv_impl::sgemvt_wave_block(
        blk.blockIdx, {.blocks = Blocks, .tileM = 0, .aVec = AVecSize, .xVec = XVecSize, .tf32 = is_tf32},
        ZQ_TUNED_GEMV_ARGUMENTS);
}

// ---- 16 bits (Tscal half or float)

// y = alpha * A * x + beta * y with TileM rows of y per 512-thread block.
template <int TileM, int AVecSize, int XVecSize, class Tindex, class Tscal, class Ti, class To>
void b16gemvn_kernel(ZQ_TUNED_GEMV_PARAMETERS)
{
    static_assert(TileM <= 64 * AVecSize);
    zqblaslt::gemv_impl::b16gemvn_tile_block(blk.blockIdx, {512, TileM, AVecSize, XVecSize}, ZQ_TUNED_GEMV_ARGUMENTS);
}

// The same with two row strips per thread, half a tile apart.
template <int TileM, int AVecSize, int XVecSize, class Tindex, class Tscal, class Ti, class To>
void b16gemvn_row_double_buffer_kernel(ZQ_TUNED_GEMV_PARAMETERS)
{
    zqblaslt::gemv_impl::b16gemvn_tile_block(blk.blockIdx, {512, TileM, AVecSize, XVecSize, 2},
                                             ZQ_TUNED_GEMV_ARGUMENTS);
}

// y = alpha * A^T * x + beta * y with TileM elements of y per block of Blocks threads.
template <int Blocks, int TileM, int AVecSize, int XVecSize, class Tindex, class Tscal, class Ti, class To>
void b16gemvt_kernel(ZQ_TUNED_GEMV_PARAMETERS)
{
    static_assert(TileM <= Blocks && TileM <= 64 * AVecSize);
    zqblaslt::gemv_impl::b16gemvt_tile_block(blk.blockIdx, {Blocks, TileM, AVecSize, XVecSize},
                                             ZQ_TUNED_GEMV_ARGUMENTS);
}

// y = alpha * A^T * x + beta * y with AVecSize elements of y per 64-lane wave.
template <int Blocks, int AVecSize, int XVecSize, class Tindex, class Tscal, class Ti, class To>
void b16gemvt_wave_kernel(ZQ_TUNED_GEMV_PARAMETERS)
{
    zqblaslt::gemv_impl::b16gemvt_wave_block(blk.blockIdx, {Blocks, 0, AVecSize, XVecSize}, ZQ_TUNED_GEMV_ARGUMENTS);
}

#undef ZQ_TUNED_GEMV_ARGUMENTS
#undef ZQ_TUNED_GEMV_PARAMETERS
