// The hand-written GEMV kernels that the GEMV drivers start. Template
// arguments: IS_TF32 (TF32 operands; acts on float A and x only), the tile, the
// index type of lda where the kernel has one, Tex (accumulation), Ts (scalars
// by value, or a pointer to per-batch device values; half scalars with float
// or half accumulation), Ta and Ty (elements,
// or per-batch pointers in the pointer-array form). Each instance fixes the
// batch entry and its scalars, then hands the block's work to driver_blocks.h.
#pragma once

#include <type_traits>

#include <zq_device_block.h>

#include "gemv/kernels/b16_driver_blocks.h"
#include "gemv/kernels/driver_blocks.h"
#include "gemv/kernels/gemv_arith.h"
#include "gemv/kernels/mixed_blocks.h"

namespace zqblaslt::gemv_impl {

// The type in which a kernel sums its products: Tex, except that half
// accumulation sums in single precision too (a half Tex shows only in the
// small-n pair's partial sums and their reduction).
template <class Tex>
using SumOf = std::conditional_t<std::is_same_v<Tex, __half>, float, Tex>;

// The entry record of a kernel instance.
template <class Tex, class Ta, class Ty>
using EntryOf = GemvEntry<SumOf<Tex>, element_t<Ta>, element_t<Ty>>;

// The main argument list of the kernels below, as one record for the lookup
// of their batch entries.
template <class Ts, class Ta, class Ty>
struct MainListArgs {
    int m, n;
    Ts alpha;
    long long stride_alpha;
    const Ta* A;
    long long shifta, lda, strideA;
    const Ta* x;
    long long shiftx;
    int incx;
    long long stridex;
    Ts beta;
    long long stride_beta;
    Ty* y;
    long long shifty;
    int incy;
    long long stridey;
};

// Batch entry b of a main-argument-list kernel. False when alpha is zero and
// beta one: nothing is read or written then.
template <class E, class Ts, class Ta, class Ty>
[[gnu::noinline]] bool locate_entry(E& e, unsigned b, const MainListArgs<Ts, Ta, Ty>& a)
{
    // The quick test in the scalars' own type (half scalars have their own
    // bound), then the scalars widened exactly to the entry's.
    const auto alphaB = scalar_of(a.alpha, b, a.stride_alpha), betaB = scalar_of(a.beta, b, a.stride_beta);
    if (nothing_to_do(alphaB, betaB)) return false;
    e.alpha = alphaB, e.beta = betaB;
    e.m = a.m, e.n = a.n, e.lda = a.lda, e.incx = a.incx, e.incy = a.incy;
    e.y = output_of(a.y, b, a.shifty, a.stridey);
    if (!is_zero(e.alpha)) {
        e.A = entry_of(a.A, b, a.shifta, a.strideA);
        e.x = entry_of(a.x, b, a.shiftx, a.stridex);
    }
    return true;
}

}  // namespace zqblaslt::gemv

// The argument list of the main-list kernels, lda of type Lda, and the lookup
// of batch entry b that each of them starts with.
#define ZQ_GEMV_MAIN_PARAMETERS(Lda)                                                                                \
    zq::Block &blk, int m, int n, Ts alpha_device_host, long long stride_alpha, const Ta *Aa, long long shifta,     \
        Lda lda, long long strideA, const Ta *xa, long long shiftx, int incx, long long stridex,                   \
        Ts beta_device_host, long long stride_beta, Ty *ya, long long shifty, int incy, long long stridey
#define ZQ_GEMV_LOCATE_ENTRY(e, b)                                                                                  \
    zqblaslt::gemv_impl::locate_entry(                                                                              \
        e, b,                                                                                                       \
        zqblaslt::gemv_impl::MainListArgs<Ts, Ta, Ty>{                                                              \
            .m = m, .n = n, .alpha = alpha_device_host, .stride_alpha = stride_alpha, .A = Aa, .shifta = shifta,    \
            .lda = static_cast<long long>(lda), .strideA = strideA, .x = xa, .shiftx = shiftx, .incx = incx,       \
            .stridex = stridex, .beta = beta_device_host, .stride_beta = stride_beta, .y = ya, .shifty = shifty,    \
            .incy = incy, .stridey = stridey})

// y = alpha * A * x + beta * y: 4 * GEMVN_DIM_X rows per block, a block of
// GEMVN_DIM_X x GEMVN_DIM_Y threads (another thread count does nothing).
template <bool IS_TF32, int GEMVN_DIM_X, int GEMVN_DIM_Y, class Index, class Tex, class Ts, class Ta, class Ty>
void gemvn_kernel(ZQ_GEMV_MAIN_PARAMETERS(Index))
{
    if (blk.blockDim.x * blk.blockDim.y * blk.blockDim.z != unsigned(GEMVN_DIM_X * GEMVN_DIM_Y)) return;
    zqblaslt::gemv_impl::EntryOf<Tex, Ta, Ty> e;
    if (ZQ_GEMV_LOCATE_ENTRY(e, blk.blockIdx.y))
        zqblaslt::gemv_impl::gemvn_block(blk.blockIdx.x, e, GEMVN_DIM_X, GEMVN_DIM_Y, IS_TF32);
}

// y_j = alpha * op(A)(:, j) . x + beta * y_j for column j = block x, batch
// entry = block y; NB threads, shared-memory tree reduction.
template <bool IS_TF32, bool CONJ, int NB, class Tex, class Ts, class Ta, class Ty>
void gemvt_kernel(ZQ_GEMV_MAIN_PARAMETERS(int))
{
    zqblaslt::gemv_impl::EntryOf<Tex, Ta, Ty> e;
    e.conj = CONJ;
    if (ZQ_GEMV_LOCATE_ENTRY(e, blk.blockIdx.y))
        zqblaslt::gemv_impl::gemvt_block(blk.blockIdx.x, e, NB, zqblaslt::gemv_impl::ColumnReduce::tree, IS_TF32);
}

// As gemvt_kernel with 1024 threads reduced through wave exchanges.
template <bool IS_TF32, bool CONJ, int NB, class Tex, class Ts, class Ta, class Ty>
void gemvt_warp_reduce_kernel(ZQ_GEMV_MAIN_PARAMETERS(int))
{
    zqblaslt::gemv_impl::EntryOf<Tex, Ta, Ty> e;
    e.conj = CONJ;
    if (ZQ_GEMV_LOCATE_ENTRY(e, blk.blockIdx.y))
        zqblaslt::gemv_impl::gemvt_block(blk.blockIdx.x, e, NB, zqblaslt::gemv_impl::ColumnReduce::waves, IS_TF32);
}

// A whole batch entry (block x) of at most 64 rows: x staged once, one column
// per thread.
template <bool IS_TF32, bool CONJ, int NB, class Tex, class Ts, class Ta, class Ty>
void gemvt_small_m_kernel(ZQ_GEMV_MAIN_PARAMETERS(int))
{
    zqblaslt::gemv_impl::EntryOf<Tex, Ta, Ty> e;
    e.conj = CONJ;
    if (ZQ_GEMV_LOCATE_ENTRY(e, blk.blockIdx.x)) zqblaslt::gemv_impl::gemvt_small_m_block(e, IS_TF32);
}

#undef ZQ_GEMV_LOCATE_ENTRY
#undef ZQ_GEMV_MAIN_PARAMETERS

// First kernel of the small-n pair: block (g, b) writes alpha times the sums of
// rows 1024 g ... 1024 g + 1023 of every column to workspace[(b n + j) G + g],
// G the grid's x extent.
template <bool IS_TF32, bool CONJ, int NB, int WIN, class Index, class Tex, class Ts, class Ta>
void gemvt_small_n_kernel(zq::Block& blk, int m, int n, Ts alpha_device_host, long long stride_alpha, const Ta* Aa,
                          long long shifta, Index lda, long long strideA, const Ta* xa, long long shiftx, int incx,
                          long long stridex, Tex* workspace)
{
    static_assert(NB == 256 && WIN == 4, "a block covers 1024 rows");
    using namespace zqblaslt::gemv_impl;
    const unsigned b = blk.blockIdx.y, G = blk.gridDim.x;
    EntryOf<Tex, Ta, SumOf<Tex>> e;
    e.conj = CONJ;
    e.m = m, e.n = n, e.lda = static_cast<long long>(lda), e.incx = incx;
    e.alpha = scalar_of(alpha_device_host, b, stride_alpha);
    if (!is_zero(e.alpha)) {
        e.A = entry_of(Aa, b, shifta, strideA);
        e.x = entry_of(xa, b, shiftx, stridex);
    }
    gemvt_small_n_block(blk.blockIdx.x, G, e, workspace + static_cast<long long>(b) * n * G, IS_TF32);
}

// Second kernel of the small-n pair: block (0, j, b) adds the n_sums partial
// sums of column j (UNROLL at a time per thread) and beta * y_j. No quick return.
template <int NB, int UNROLL, class Tex, class Ts, class Ty>
void gemvt_small_n_reduce(zq::Block& blk, int n_sums, Ts beta_device_host, long long stride_beta, Ty* ya,
                          long long shifty, int incy, long long stridey, Tex* workspace)
{
    using namespace zqblaslt::gemv_impl;
    const unsigned b = blk.blockIdx.z, j = blk.blockIdx.y, n = blk.gridDim.y;
    auto* const y = output_of(ya, b, shifty, stridey) + static_cast<long long>(j) * incy;
    const Tex* const partials = workspace + (static_cast<long long>(b) * n + j) * n_sums;
    // beta in the partial sums' type: a half beta widens exactly for float sums.
    const Tex beta = scalar_of(beta_device_host, b, stride_beta);
    gemvt_small_n_reduce_block(y, beta, partials, n_sums, UNROLL,
                               static_cast<int>(blk.blockDim.x), NB);
}
