// The per-block work of the tuned GEMV kernels, single precision and 16 bits
// alike: a block finds its batch entry and slice, forms every thread's running
// sums with the engines, then combines them in the kernels' fixed order (lane
// sums inside each wave, the waves' alpha chains) and writes its outputs.
// What the two families do differently comes from the policy P:
//   at(base, i, a)       element i of A or x (P's element addressing)
//   atOut(base, i, a)    element i of y
//   inBytes(a)           bytes of an A or x element
//   source(a)            the engines' source for A and x
//   hasSplit(a)          whether the instance has the split mode
//   quickReturn(a)       the quick return of a plain launch
//   writeRun(...)        outputs [first, first + count) from their results
//   rowThreads(sh)       threads of a non-transposed block
//   tf32(sh)             TF32 products
//   kLastShift           the last lane exchange of the wave sums
//   kFromEnd             transposed tiles of A width 1 run from the end of the
//                        column, wide vectors as even and odd chains
//   waveRun(V), waveLayout(V), waveFused(sh)  the wave kernels' chains
// Only sgemv_blocks.cpp and b16gemv_blocks.cpp include it.
#pragma once

#include <algorithm>

#include "gemv/kernels/block_followers.h"
#include "gemv/kernels/gemv_arith.h"
#include "gemv/kernels/gemv_engines.h"
#include "gemv/kernels/gemv_reductions.h"
#include "gemv/kernels/tiled_results.h"
#include "gemv/kernels/tuned_blocks.h"

namespace zqblaslt::gemv_impl::tuned {

// One batch entry (and slice) of a launch: A and x at the first element of the
// reduced range (null when alpha is zero: they are not read), the output, the
// length of the reduced range.
struct Member {
    const void* A = nullptr;
    const void* x = nullptr;
    void* out = nullptr;
    int reduced = 0;
    bool split = false;
};

// Outputs [first, first + count) clipped to `total`.
inline int clipped(long long first, int count, int total)
{
    return static_cast<int>(std::clamp<long long>(total - first, 0, count));
}

// False when the block has nothing to do: the quick return of a plain launch,
// or a split launch of an instance without the split mode (pointer arrays have
// none).
template <class P>
bool locate(const dim3& idx, const TunedArgs& a, bool transposed, Member& mb)
{
    const unsigned b = idx.y;
    const int outputs = transposed ? a.n : a.m;
    const int reduced = transposed ? a.m : a.n;
    const bool alphaZero = is_zero(a.alpha);
    if (a.splitk >= 2) {
        if (a.batched || !P::hasSplit(a)) return false;
        // Slices of ceil(reduced / s) rounded up to a multiple of 8; the last
        // ones may be short or empty.
        const int s = a.splitk;
        const int chunk = 8 * (((reduced - 1) / s) / 8 + 1);
        const long long first = static_cast<long long>(idx.z) * chunk;
        mb.split = true;
        mb.reduced = static_cast<int>(std::clamp<long long>(reduced - first, 0, chunk));
        mb.out = static_cast<float*>(a.y) + (static_cast<long long>(b) * s + idx.z) * outputs;
        if (!alphaZero) {
            const long long offA = static_cast<long long>(b) * a.strideA + a.shifta;
            mb.A = P::at(a.A, offA + (transposed ? first : first * a.lda), a);
            mb.x = P::at(a.x, static_cast<long long>(b) * a.stridex + a.shiftx + first, a);
        }
        return true;
    }
    if (P::quickReturn(a)) return false;
    mb.reduced = reduced;
    if (a.batched) {
        // Per-batch pointers are read as whole pointers, whatever their value.
        mb.out = P::atOut(static_cast<void* const*>(a.y)[b], a.shifty, a);
        if (!alphaZero) {
            mb.A = P::at(static_cast<const void* const*>(a.A)[b], a.shifta, a);
            mb.x = P::at(static_cast<const void* const*>(a.x)[b], a.shiftx, a);
        }
    } else {
        mb.out = P::atOut(a.y, static_cast<long long>(b) * a.stridey + a.shifty, a);
        if (!alphaZero) {
            mb.A = P::at(a.A, static_cast<long long>(b) * a.strideA + a.shifta, a);
            mb.x = P::at(a.x, static_cast<long long>(b) * a.stridex + a.shiftx, a);
        }
    }
    return true;
}

// A non-transposed tile: R = tileM / (aVec strips) row lanes, C = threads / R
// column lanes; lane g takes, in every step of C * xVec columns, its run of
// xVec columns, each row's chain in increasing column order (two-lane fused
// steps when aVec >= 2). Which strip of its row lane a row lies in changes
// nothing, nor which tile: the tile runs with the row tiles it takes over.
template <class P>
void row_tile(const dim3& idx, const TunedShape& sh, const TunedArgs& a)
{
    Member mb;
    if (!locate<P>(idx, a, false, mb)) return;
    const int lanes = sh.tileM / (sh.aVec * sh.strips);
    if (lanes < 1) return;
    const int threads = P::rowThreads(sh), groups = threads / lanes;
    const RowStrip strip = take_row_strip(idx.x, sh.tileM, a.m, groups, P::inBytes(a));
    const int rows = strip.rows;
    if (rows == 0) return;
    const int stride = strip.stride();
    const size_t chains = static_cast<size_t>(groups) * stride;
    float* const acc = scratch<float>(0, chains);
    if (mb.A != nullptr && mb.reduced > 0)
        accumulate_row_panel(RowPanel<float>{acc, stride, P::at(mb.A, strip.first, a), a.lda, rows, mb.x, 1,
                                             mb.reduced, groups * sh.xVec, sh.xVec, sh.aVec >= 2, P::tf32(sh),
                                             P::source(a), true});
    else
        std::fill_n(acc, chains, 0.0f);
    float results[kResultRun];
    for (int i = 0; i < rows; i += kResultRun) {
        const int count = std::min(kResultRun, rows - i);
        row_results(acc + i, stride, count, threads, lanes, a.alpha, P::kLastShift, results);
        P::writeRun(mb, strip.first + i, count, results, a);
    }
}

// A transposed tile of tileM columns: L = tileM / aVec column lanes,
// G = blocks / L row groups; a step covers S = G * xVec rows, group g taking
// its run of xVec. The chains of column c lie at c * chains.
template <class P>
void column_tile(const dim3& idx, const TunedShape& sh, const TunedArgs& a)
{
    Member mb;
    if (!locate<P>(idx, a, true, mb)) return;
    const long long first = static_cast<long long>(idx.x) * sh.tileM;
    const int cols = clipped(first, sh.tileM, a.n);
    if (cols == 0) return;
    const int lanes = sh.tileM / sh.aVec, groups = sh.blocks / lanes, S = groups * sh.xVec;
    // One chain per group, or (from the end, aVec 1 with xVec >= 2) an even
    // and an odd one.
    const bool evenOdd = P::kFromEnd && sh.aVec == 1 && sh.xVec >= 2;
    const int chains = evenOdd ? 2 * groups : groups;
    float* const acc = zeroed_scratch<float>(0, static_cast<size_t>(chains) * cols);
    const int R = mb.reduced;
    if (mb.A != nullptr && R > 0) {
        const void* const panel = P::at(mb.A, first * a.lda, a);
        const void* const x = mb.x;
        const Source src = P::source(a);
        if (!P::kFromEnd || sh.aVec >= 2) {
            // Steps in increasing order (every element by a fused step when
            // aVec >= 2).
            accumulate_column_chains(ColumnChains<float>{acc, chains, panel, a.lda, cols, x, R, S, sh.xVec,
                                                         ChainLayout::runs, false, sh.aVec >= 2, P::tf32(sh), src});
        } else {
            // From the end of the column: the partial last step first, then
            // the whole steps downwards. With xVec 2 every position of a step
            // is its own chain (2g + e); wider vectors feed even/odd pairs.
            const ChainLayout layout = sh.xVec >= 4 ? ChainLayout::pairs : ChainLayout::runs;
            const int X = sh.xVec == 2 ? 1 : sh.xVec;
            const int whole = R / S * S;
            if (whole < R)
                accumulate_column_chains(ColumnChains<float>{acc, chains, P::at(panel, whole, a), a.lda, cols,
                                                             P::at(x, whole, a), R - whole, S, X, layout, false,
                                                             evenOdd, P::tf32(sh), src});
            if (whole > 0)
                accumulate_column_chains(ColumnChains<float>{acc, chains, panel, a.lda, cols, x, whole, S, X, layout,
                                                             true, evenOdd, P::tf32(sh), src});
        }
    }
    if (evenOdd)
        for (int c = 0; c < cols; ++c) {
            float* const chain = acc + static_cast<long long>(c) * chains;
            for (int g = 0; g < groups; ++g) chain[g] = chain[2 * g] + chain[2 * g + 1];
        }
    float results[kResultRun];
    for (int c0 = 0; c0 < cols; c0 += kResultRun) {
        const int run = std::min(kResultRun, cols - c0);
        tile_results(acc + static_cast<long long>(c0) * chains, chains, 1, run, sh.blocks, lanes, a.alpha,
                     P::kLastShift, results);
        P::writeRun(mb, first + c0, run, results, a);
    }
}

// The wave kernels: each wave owns aVec adjacent columns; a block covers
// waves * aVec. Lane l takes the whole vectors l, l + 64, ... of xVec rows:
// the full sweeps from the last down, then its tail vector; one chain per
// lane, or (xVec >= 2) an even and an odd chain, joined at the end.
template <class P>
void wave_block(const dim3& idx, const TunedShape& sh, const TunedArgs& a)
{
    Member mb;
    if (!locate<P>(idx, a, true, mb)) return;
    const int perBlock = sh.blocks / 64 * sh.aVec;
    const long long col0 = static_cast<long long>(idx.x) * perBlock;
    const int cols = clipped(col0, perBlock, a.n);
    if (cols == 0) return;
    const int V = sh.xVec;
    const int chains = V == 1 ? 64 : 128;
    const int whole = mb.reduced / V * V;
    float* const acc = zeroed_scratch<float>(0, static_cast<size_t>(chains) * cols);
    if (mb.A != nullptr && whole > 0)
        accumulate_column_chains(ColumnChains<float>{acc, chains, P::at(mb.A, col0 * a.lda, a), a.lda, cols, mb.x,
                                                     whole, 64 * V, P::waveRun(V), P::waveLayout(V), true,
                                                     P::waveFused(sh), P::tf32(sh), P::source(a)});
    float results[kResultRun];
    for (int c0 = 0; c0 < cols; c0 += kResultRun) {
        const int run = std::min(kResultRun, cols - c0);
        for (int c = 0; c < run; ++c)
            results[c] = wave_chains_sum(acc + static_cast<long long>(c0 + c) * chains, V > 1) * a.alpha;
        P::writeRun(mb, col0 + c0, run, results, a);
    }
}

}  // namespace zqblaslt::gemv_impl::tuned
