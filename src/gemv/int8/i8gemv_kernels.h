// The optimised int8 GEMV kernels. Template arguments: TileM (rows of y per
// block), AVec and XVec (widths of the vector loads of A and x), Index (type
// of lda), Tscal (scalars by value, or a pointer to per-batch device values),
// Ta (signed char, or a per-batch pointer to it for pointer arrays) and Ty
// (the element written, or a per-batch pointer to it). Each instance fixes
// its batch entry and scalars and hands the integer work to i8gemv_blocks.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include <zq_device_block.h>

#include "gemv/int8/i8gemv_blocks.h"
#include "gemv/kernels/block_followers.h"
#include "gemv/kernels/gemv_arith.h"

namespace zqblaslt::i8gemv_impl {

// Batch entry b of A or x; in the pointer-array form the entry's pointer is
// read only when alpha is not zero (null otherwise, and then not used).
template <class Ta, class S>
const int8_t* operand_of(const Ta* base, unsigned b, long long shift, long long stride, S alpha)
{
    if constexpr (std::is_pointer_v<Ta>) {
        if (alpha == S(0)) return nullptr;
    }
    return reinterpret_cast<const int8_t*>(gemv_impl::entry_of(base, b, shift, stride));
}

// A per-thread buffer of `count` zero totals.
inline int32_t* zeroed_totals(int count)
{
    thread_local std::vector<int32_t> totals;
    totals.assign(static_cast<size_t>(count), 0);
    return totals.data();
}

// Rows [row0, row0 + rows) of a strip over columns [c0, c0 + cols) of entry
// (A, x): exact totals, all zero without columns or without operands.
inline const int32_t* strip_totals(const int8_t* A, long long lda, const int8_t* x, long long row0, int rows,
                                   long long c0, int cols)
{
    int32_t* const totals = zeroed_totals(rows);
    if (A != nullptr && cols > 0) row_totals(A + row0 + c0 * lda, lda, x + c0, rows, cols, totals);
    return totals;
}

// Fetches the lines of count outputs from y on.
template <class T>
void fetch_lines(const T* y, int count)
{
    const char* const p = reinterpret_cast<const char*>(y);
    for (size_t k = 0; k < count * sizeof(T); k += 64) __builtin_prefetch(p + k);
}

// The rows (or columns) of this block's tile and of the tiles after it that
// it takes over: a row's total is the same whatever strip it is summed in,
// and a longer strip reads A in longer pieces, with less work per block.
inline gemv_impl::RowStrip row_strip(unsigned blockX, int tileM, int m)
{
    return gemv_impl::take_row_strip(blockX, tileM, m, 1, 1);
}

}  // namespace zqblaslt::i8gemv_impl

#define ZQ_I8GEMV_SCALARS                                                                                          \
    using S = std::remove_cv_t<std::remove_pointer_t<Tscal>>;                                                      \
    const unsigned b = blk.blockIdx.y;                                                                             \
    const S alpha = zqblaslt::gemv_impl::scalar_of(alpha_device_host, b, stride_alpha);

// One tile of TileM rows of y, and the tiles it takes over, over all n
// columns: y = alpha * (A x) + beta * y.
template <int TileM, int AVec, int XVec, class Index, class Tscal, class Ta, class Ty>
void i8gemvn_kernel(zq::Block& blk, int m, int n, Tscal alpha_device_host, long long stride_alpha, const Ta* Aa,
                    long long shifta, Index lda, long long strideA, const Ta* xa, long long shiftx,
                    long long stridex, Tscal beta_device_host, long long stride_beta, Ty* ya, long long shifty,
                    long long stridey)
{
    using namespace zqblaslt::i8gemv_impl;
    ZQ_I8GEMV_SCALARS
    const S beta = zqblaslt::gemv_impl::scalar_of(beta_device_host, b, stride_beta);
    if (quick_exit(alpha, beta)) return;
    const zqblaslt::gemv_impl::RowStrip strip = row_strip(blk.blockIdx.x, TileM, m);
    if (strip.rows == 0) return;
    const int32_t* const totals =
        strip_totals(operand_of(Aa, b, shifta, strideA, alpha), static_cast<long long>(lda),
                     operand_of(xa, b, shiftx, stridex, alpha), strip.first, strip.rows, 0, n);
    store_totals(zqblaslt::gemv_impl::output_of(ya, b, shifty, stridey) + strip.first, alpha, beta, totals,
                 strip.rows);
}

// Tile rows, and those of the tiles taken over, over slice s = block z of the
// columns (width K, a multiple of 16): the partials alpha * float(T) go to
// workspace[(b S + s) m + row].
template <int TileM, int AVec, int XVec, class Index, class Tscal, class Ta, class Ty>
void i8gemvn_splitk_kernel(zq::Block& blk, int m, int n, Tscal alpha_device_host, long long stride_alpha,
                           const Ta* Aa, long long shifta, Index lda, long long strideA, const Ta* xa,
                           long long shiftx, long long stridex, Ty* ya, int splitk_nums)
{
    static_assert(std::is_same_v<Ty, float>, "the split partials are float");
    using namespace zqblaslt::i8gemv_impl;
    ZQ_I8GEMV_SCALARS
    const zqblaslt::gemv_impl::RowStrip strip = row_strip(blk.blockIdx.x, TileM, m);
    if (strip.rows == 0) return;
    const int s = static_cast<int>(blk.blockIdx.z);
    const int K = 16 * ((n - 1) / splitk_nums / 16 + 1);
    const long long c0 = static_cast<long long>(s) * K;
    const int cols = static_cast<int>(std::min<long long>(n - c0, K));
    const int32_t* const totals =
        strip_totals(operand_of(Aa, b, shifta, strideA, alpha), static_cast<long long>(lda),
                     operand_of(xa, b, shiftx, stridex, alpha), strip.first, strip.rows, c0, cols);
    float* const partials = ya + (static_cast<long long>(b) * splitk_nums + s) * m + strip.first;
    for (int i = 0; i < strip.rows; ++i) partials[i] = slice_partial(alpha, totals[i]);
}

// Four waves of four outputs: y_j = alpha * (column j . x) + beta * y_j over
// the floor(m / 8) pieces of eight rows; int scalars pass through float first.
template <int TileM, int AVec, int XVec, class Index, class Tscal, class Ta, class Ty>
void i8gemvt_wave_kernel(zq::Block& blk, int m, int n, Tscal alpha_device_host, long long stride_alpha,
                         const Ta* Aa, long long shifta, Index lda, long long strideA, const Ta* xa,
                         long long shiftx, long long stridex, Tscal beta_device_host, long long stride_beta, Ty* ya,
                         long long shifty, long long stridey)
{
    static_assert(TileM == 4 && AVec == 4 && XVec == 8, "four waves of four outputs, pieces of eight rows");
    using namespace zqblaslt::i8gemv_impl;
    ZQ_I8GEMV_SCALARS
    S beta = zqblaslt::gemv_impl::scalar_of(beta_device_host, b, stride_beta);
    if (quick_exit(alpha, beta)) return;
    // Columns are as independent as rows: the block takes over the blocks of
    // sixteen columns after it as the plain kernels take over row tiles.
    const zqblaslt::gemv_impl::RowStrip strip = row_strip(blk.blockIdx.x, 16, n);
    if (strip.rows == 0) return;
    S a = alpha;
    if constexpr (std::is_integral_v<S>) {
        a = truncated(static_cast<float>(alpha));
        beta = truncated(static_cast<float>(beta));
    }
    const int8_t* const A = operand_of(Aa, b, shifta, strideA, alpha);
    const int8_t* const x = operand_of(xa, b, shiftx, stridex, alpha);
    auto* const y = zqblaslt::gemv_impl::output_of(ya, b, shifty, stridey) + strip.first;
    // y is read back after the sums: its lines are fetched meanwhile.
    fetch_lines(y, strip.rows);
    int32_t* const totals = zeroed_totals(strip.rows);
    const long long ldaL = static_cast<long long>(lda);
    if (A != nullptr) column_totals(A + strip.first * ldaL, ldaL, x, m / 8 * 8, strip.rows, totals);
    store_totals(y, a, beta, totals, strip.rows);
}

#undef ZQ_I8GEMV_SCALARS

// The combine after a split launch: y_b[i] = sum of the slices' partials
// (slice order, from 0, in float) + beta * y_b[i]; only thread row 0 of the
// (32, 16) blocks works, batch entry = block z.
template <class Ty, class Tp, class Tb>
void i8gemv_splitk_combine_kernel(zq::Block& blk, Ty* ya, const Tp* reduca, int splitk_nums, int m,
                                  Tb beta_device_host, int stride_beta, long long shifty, long long stridey)
{
    using namespace zqblaslt::i8gemv_impl;
    const unsigned b = blk.blockIdx.z;
    const auto beta = zqblaslt::gemv_impl::scalar_of(beta_device_host, b, stride_beta);
    const long long first = static_cast<long long>(blk.blockIdx.x) * blk.blockDim.x;
    const long long last = std::min<long long>(first + blk.blockDim.x, m);
    if (blk.blockIdx.y != 0) return;
    auto* const y = zqblaslt::gemv_impl::output_of(ya, b, shifty, stridey);
    const Tp* const partials = reduca + static_cast<long long>(b) * splitk_nums * m;
    for (long long i = first; i < last; ++i) {
        Tp sum = Tp(0);
        for (int s = 0; s < splitk_nums; ++s) sum = sum + partials[static_cast<long long>(s) * m + i];
        store_combined(y[i], beta, sum);
    }
}
