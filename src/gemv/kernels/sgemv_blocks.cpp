// Per-block work of the tuned single-precision GEMV kernels. The engines form
// every thread's running sums of the block at once; the wave exchanges, the
// cross-wave chains and the writes then follow the kernels' fixed order.
#include "gemv/kernels/tuned_blocks.h"

#include <algorithm>

#include "gemv/kernels/block_followers.h"
#include "gemv/kernels/gemv_arith.h"
#include "gemv/kernels/gemv_engines.h"
#include "gemv/kernels/gemv_reductions.h"
#include "gemv/kernels/tiled_results.h"

// The result helpers run on GCC vectors of several outputs; they are inline,
// so no vector crosses a call boundary whatever the instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zqblaslt::gemv_impl {

namespace {

// One batch entry (and slice) of a launch: A and x at the first element of the
// reduced range (null when alpha is zero: they are not read), the output
// vector, and the length of the reduced range.
struct Member {
    const float* A = nullptr;
    const float* x = nullptr;
    float* out = nullptr;
    int reduced = 0;
    bool split = false;
};

// False when the block has nothing to do: the quick return of a plain launch,
// or a split launch of pointer arrays (they have no split mode).
bool locate(const dim3& idx, const TunedArgs& a, bool transposed, Member& mb)
{
    const unsigned b = idx.y;
    const int outputs = transposed ? a.n : a.m;
    const int reduced = transposed ? a.m : a.n;
    const bool alphaZero = is_zero(a.alpha);
    if (a.splitk >= 2) {
        if (a.batched) return false;
        // Slices of ceil(reduced / s) rounded up to a multiple of 8; the last
        // ones may be short or empty.
        const int s = a.splitk;
        const int chunk = 8 * (((reduced - 1) / s) / 8 + 1);
        const long long first = static_cast<long long>(idx.z) * chunk;
        mb.split = true;
        mb.reduced = static_cast<int>(std::clamp<long long>(reduced - first, 0, chunk));
        mb.out = static_cast<float*>(a.y) + (static_cast<long long>(b) * s + idx.z) * outputs;
        if (!alphaZero) {
            const float* A = static_cast<const float*>(a.A) + static_cast<long long>(b) * a.strideA + a.shifta;
            mb.A = A + (transposed ? first : first * a.lda);
            mb.x = static_cast<const float*>(a.x) + static_cast<long long>(b) * a.stridex + a.shiftx + first;
        }
        return true;
    }
    if (nothing_to_do(a.alpha, a.beta)) return false;
    mb.reduced = reduced;
    if (a.batched) {
        mb.out = static_cast<float* const*>(a.y)[b] + a.shifty;
        if (!alphaZero) {
            mb.A = static_cast<float* const*>(a.A)[b] + a.shifta;
            mb.x = static_cast<float* const*>(a.x)[b] + a.shiftx;
        }
    } else {
        mb.out = static_cast<float*>(a.y) + static_cast<long long>(b) * a.stridey + a.shifty;
        if (!alphaZero) {
            mb.A = static_cast<const float*>(a.A) + static_cast<long long>(b) * a.strideA + a.shifta;
            mb.x = static_cast<const float*>(a.x) + static_cast<long long>(b) * a.stridex + a.shiftx;
        }
    }
    return true;
}

// A slot of the split buffer takes r as it is; y takes r + beta * y, not read
// when beta is zero.
void write(const Member& mb, long long i, float r, float beta)
{
    float& out = mb.out[i];
    out = mb.split || beta == 0.0f ? r : r + beta * out;
}

// Outputs [first, first + count) clipped to `total`.
int clipped(long long first, int count, int total)
{
    return static_cast<int>(std::clamp<long long>(total - first, 0, count));
}

// sgemvn_kernel: each of the tile's tileM / aVec row lanes has `groups`
// threads; group g takes, in every step of groups * xVec columns, its run of
// xVec. The tile runs with the row tiles it takes over; the chains of row i
// lie `rows` apart from i.
void row_tile_block(const dim3& idx, const TunedShape& sh, const TunedArgs& a)
{
    Member mb;
    if (!locate(idx, a, false, mb)) return;
    const int groups = sh.blocks / (sh.tileM / sh.aVec);
    const RowStrip strip = take_row_strip(idx.x, sh.tileM, a.m, groups, sizeof(float));
    if (strip.rows == 0) return;
    const int stride = strip.stride();
    const size_t chains = static_cast<size_t>(groups) * stride;
    float* const acc = scratch<float>(0, chains);
    if (mb.A != nullptr && mb.reduced > 0)
        accumulate_row_panel(RowPanel<float>{acc, stride, mb.A + strip.first, a.lda, strip.rows, mb.x, 1,
                                             mb.reduced, groups * sh.xVec, sh.xVec, sh.aVec >= 2, sh.tf32,
                                             Source::native, true});
    else
        std::fill_n(acc, chains, 0.0f);
    float results[kResultRun];
    for (int i = 0; i < strip.rows; i += kResultRun) {
        const int count = std::min(kResultRun, strip.rows - i);
        row_results(acc + i, stride, count, sh.blocks, sh.tileM / sh.aVec, a.alpha, 2, results);
        for (int k = 0; k < count; ++k) write(mb, strip.first + i + k, results[k], a.beta);
    }
}

}  // namespace

void sgemv_tile_block(const dim3& idx, const TunedShape& sh, bool transposed, const TunedArgs& a)
{
    if (!transposed) return row_tile_block(idx, sh, a);
    Member mb;
    if (!locate(idx, a, transposed, mb)) return;
    const long long first = static_cast<long long>(idx.x) * sh.tileM;
    const int outputs = clipped(first, sh.tileM, a.n);
    if (outputs == 0) return;
    // Each of the tile's tileM / aVec output lanes has `groups` threads; group g
    // takes, in every step of groups * xVec elements of the reduced dimension,
    // its run of xVec. The chains of output o lie `stride` apart from o * `at`.
    const int groups = sh.blocks / (sh.tileM / sh.aVec);
    float* const acc = zeroed_scratch<float>(0, static_cast<size_t>(groups) * sh.tileM);
    const long long at = groups, stride = 1;
    if (mb.A != nullptr && mb.reduced > 0) {
        accumulate_column_chains(ColumnChains<float>{acc, groups, mb.A + first * a.lda, a.lda, outputs, mb.x,
                                                     mb.reduced, groups * sh.xVec, sh.xVec, ChainLayout::runs, false,
                                                     sh.aVec >= 2, sh.tf32});
    }
    float results[kResultRun];
    for (int o = 0; o < outputs; o += kResultRun) {
        const int count = std::min(kResultRun, outputs - o);
        tile_results(acc + o * at, at, stride, count, sh.blocks, sh.tileM / sh.aVec, a.alpha, 2, results);
        for (int k = 0; k < count; ++k) write(mb, first + o + k, results[k], a.beta);
    }
}

void sgemvt_wave_block(const dim3& idx, const TunedShape& sh, const TunedArgs& a)
{
    Member mb;
    if (!locate(idx, a, true, mb)) return;
    // Each wave owns aVec adjacent columns; a block covers waves * aVec.
    const int perBlock = sh.blocks / 64 * sh.aVec;
    const long long col0 = static_cast<long long>(idx.x) * perBlock;
    const int cols = clipped(col0, perBlock, a.n);
    if (cols == 0) return;
    // Lane l takes the whole vectors l, l + 64, ... of xVec rows: the full
    // sweeps from the last down, then the remainder. One chain per lane, or a
    // pair per lane when xVec > 1 (the elements of a vector of four go to it
    // as 0, 1 then 2, 3).
    const int V = sh.xVec;
    const int chains = V == 1 ? 64 : 128;
    const int whole = mb.reduced / V * V;
    float* const acc = zeroed_scratch<float>(0, static_cast<size_t>(chains) * cols);
    if (mb.A != nullptr && whole > 0)
        accumulate_column_chains(ColumnChains<float>{acc, chains, mb.A + col0 * a.lda, a.lda, cols, mb.x, whole,
                                                     64 * V, 1, V == 4 ? ChainLayout::pairs : ChainLayout::runs,
                                                     true, V > 1 || sh.aVec > 1, sh.tf32});
    for (int c = 0; c < cols; ++c)
        write(mb, col0 + c, wave_chains_sum(acc + static_cast<long long>(c) * chains, V > 1) * a.alpha, a.beta);
}

}  // namespace zqblaslt::gemv_impl
