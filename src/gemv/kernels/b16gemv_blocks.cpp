// Per-block work of the tuned 16-bit GEMV kernels. A block forms every
// thread's running sums with the engines, which widen A and x to single
// precision (exact) as they load them, and then combines them in the kernels' fixed order: lane
// sums inside each wave, the waves' alpha chains, one narrowing at the store.
#include "gemv/kernels/tuned_blocks.h"

#include <algorithm>
#include <cmath>

#include "gemv/kernels/b16_elements.h"
#include "gemv/kernels/block_followers.h"
#include "gemv/kernels/gemv_arith.h"
#include "gemv/kernels/gemv_engines.h"
#include "gemv/kernels/gemv_reductions.h"
#include "gemv/kernels/tiled_results.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The result helpers run on GCC vectors of several outputs; they are inline,
// so no vector crosses a call boundary whatever the instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zqblaslt::gemv_impl {

namespace {

float load(const void* base, long long i, B16Element e)
{
    switch (e) {
    case B16Element::half: return widen(static_cast<const __half*>(base)[i]);
    case B16Element::bf16: return widen(static_cast<const __tova_bfloat16*>(base)[i]);
    default: return static_cast<const float*>(base)[i];
    }
}

// Stores go through memcpy-free typed writes of one element: a 16-bit y at
// an odd element offset is fine on the host.
void store(void* base, long long i, float v, B16Element e)
{
    switch (e) {
    case B16Element::half: static_cast<__half*>(base)[i] = narrow<__half>(v); break;
    case B16Element::bf16: static_cast<__tova_bfloat16*>(base)[i] = narrow<__tova_bfloat16>(v); break;
    default: static_cast<float*>(base)[i] = v; break;
    }
}

size_t element_bytes(B16Element e)
{
    return e == B16Element::f32 ? 4 : 2;
}

const void* advance(const void* base, long long elements, B16Element e)
{
    return static_cast<const char*>(base) + elements * static_cast<long long>(element_bytes(e));
}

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

// Slices of ceil(reduced / s) rounded up to a multiple of 8; the last ones may
// be short or empty.
int chunk_of(int reduced, int s)
{
    return 8 * (((reduced - 1) / s + 8) / 8);
}

// False when the block has nothing to do: the quick return of a plain launch,
// or a split launch of an instance without the split mode (16-bit y, or
// pointer arrays).
bool locate(const dim3& idx, const TunedArgs& a, bool transposed, Member& mb)
{
    const unsigned b = idx.y;
    const int outputs = transposed ? a.n : a.m;
    const int reduced = transposed ? a.m : a.n;
    const bool alphaZero = is_zero(a.alpha);
    if (a.splitk >= 2) {
        if (a.batched || a.out != B16Element::f32) return false;
        const int s = a.splitk, chunk = chunk_of(reduced, s);
        const long long first = static_cast<long long>(idx.z) * chunk;
        mb.split = true;
        mb.reduced = static_cast<int>(std::clamp<long long>(reduced - first, 0, chunk));
        mb.out = static_cast<float*>(a.y) + (static_cast<long long>(b) * s + idx.z) * outputs;
        if (!alphaZero) {
            const long long offA = static_cast<long long>(b) * a.strideA + a.shifta;
            mb.A = advance(a.A, offA + (transposed ? first : first * a.lda), a.in);
            mb.x = advance(a.x, static_cast<long long>(b) * a.stridex + a.shiftx + first, a.in);
        }
        return true;
    }
    if (is_zero(a.alpha) && static_cast<double>(std::fabs(a.beta - 1.0f)) < a.oneBound) return false;
    mb.reduced = reduced;
    if (a.batched) {
        // Per-batch pointers are read as whole pointers, whatever their value.
        mb.out = const_cast<void*>(advance(static_cast<void* const*>(a.y)[b], a.shifty, a.out));
        if (!alphaZero) {
            mb.A = advance(static_cast<const void* const*>(a.A)[b], a.shifta, a.in);
            mb.x = advance(static_cast<const void* const*>(a.x)[b], a.shiftx, a.in);
        }
    } else {
        mb.out = const_cast<void*>(advance(a.y, static_cast<long long>(b) * a.stridey + a.shifty, a.out));
        if (!alphaZero) {
            mb.A = advance(a.A, static_cast<long long>(b) * a.strideA + a.shifta, a.in);
            mb.x = advance(a.x, static_cast<long long>(b) * a.stridex + a.shiftx, a.in);
        }
    }
    return true;
}

// Output i of the member from its result r: a split slot takes r as it is;
// y takes r + beta * y (y not read when beta is zero), narrowed once.
void write(const Member& mb, long long i, float r, const TunedArgs& a)
{
    if (mb.split) {
        static_cast<float*>(mb.out)[i] = r;
        return;
    }
    store(mb.out, i, a.beta == 0.0f ? r : r + a.beta * load(mb.out, i, a.out), a.out);
}

#if defined(__x86_64__)
// y[k] = r[k], or r[k] + beta * y[k], narrowed to half, eight at a time by
// F16C: its rounding to nearest even, its overflow to infinity and its NaN
// (quiet, sign and upper payload kept) are the platform's own narrowing; a
// widened NaN takes the canonical pattern, as the platform widens it.
[[gnu::target("avx2,f16c")]] void write_halves(__half* y, int count, const float* r, float beta)
{
    const __m256 canonical = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 b = _mm256_set1_ps(beta);
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256 v = _mm256_loadu_ps(r + k);
        if (beta != 0.0f) {
            __m256 old = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + k)));
            old = _mm256_blendv_ps(old, canonical, _mm256_cmp_ps(old, old, _CMP_UNORD_Q));
            v = _mm256_add_ps(v, _mm256_mul_ps(b, old));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + k), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
    }
    for (; k < count; ++k) y[k] = narrow<__half>(beta == 0.0f ? r[k] : r[k] + beta * widen(y[k]));
}
#endif

// Outputs [first, first + count) of the member from their results r, as
// `write` gives them one by one.
constexpr int kWriteRun = 64;
void write_run(const Member& mb, long long first, int count, const float* r, const TunedArgs& a)
{
#if defined(__x86_64__)
    static const bool f16c = best_isa() != Isa::base;  // AVX2 with F16C, or wider
    if (f16c && !mb.split && a.out == B16Element::half)
        return write_halves(static_cast<__half*>(mb.out) + first, count, r, a.beta);
#endif
    for (int k = 0; k < count; ++k) write(mb, first + k, r[k], a);
}

// The engines' source for elements of type e: 16-bit elements are widened
// inside the engines' loads.
Source source_of(B16Element e)
{
    return e == B16Element::half ? Source::half : e == B16Element::bf16 ? Source::bf16 : Source::native;
}

int clipped(long long first, int count, int total)
{
    return static_cast<int>(std::clamp<long long>(total - first, 0, count));
}

}  // namespace

void b16gemvn_tile_block(const dim3& idx, const TunedShape& sh, const TunedArgs& a)
{
    Member mb;
    if (!locate(idx, a, false, mb)) return;
    // R = tileM / (aVec strips) row lanes, C = 512 / R column lanes; lane g
    // takes, in every step of C * xVec columns, its run of xVec columns, each
    // row's chain in increasing column order (two-lane fused steps when
    // aVec >= 2). Which strip of its row lane a row lies in changes nothing,
    // nor which tile: the tile runs with the row tiles it takes over.
    const int lanes = sh.tileM / (sh.aVec * sh.strips);
    if (lanes < 1) return;
    const int groups = 512 / lanes;
    const RowStrip strip = take_row_strip(idx.x, sh.tileM, a.m, groups, element_bytes(a.in));
    const int rows = strip.rows;
    if (rows == 0) return;
    const int stride = strip.stride();
    const size_t chains = static_cast<size_t>(groups) * stride;
    float* const acc = scratch<float>(0, chains);
    if (mb.A != nullptr && mb.reduced > 0)
        accumulate_row_panel(RowPanel<float>{acc, stride, advance(mb.A, strip.first, a.in), a.lda, rows, mb.x, 1,
                                             mb.reduced, groups * sh.xVec, sh.xVec, sh.aVec >= 2, false,
                                             source_of(a.in), true});
    else
        std::fill_n(acc, chains, 0.0f);
    float results[kResultRun];
    for (int i = 0; i < rows; i += kResultRun) {
        const int count = std::min(kResultRun, rows - i);
        row_results(acc + i, stride, count, 512, lanes, a.alpha, 1, results);
        write_run(mb, strip.first + i, count, results, a);
    }
}

void b16gemvt_tile_block(const dim3& idx, const TunedShape& sh, const TunedArgs& a)
{
    Member mb;
    if (!locate(idx, a, true, mb)) return;
    const long long first = static_cast<long long>(idx.x) * sh.tileM;
    const int cols = clipped(first, sh.tileM, a.n);
    if (cols == 0) return;
    // L = tileM / aVec column lanes, G = blocks / L row groups; a step covers
    // S = G * xVec rows, group g taking its run of xVec.
    const int lanes = sh.tileM / sh.aVec, groups = sh.blocks / lanes, S = groups * sh.xVec;
    // One chain per group, or (aVec 1 with xVec >= 2) an even and an odd one.
    const bool evenOdd = sh.aVec == 1 && sh.xVec >= 2;
    const int chains = evenOdd ? 2 * groups : groups;
    float* const acc = zeroed_scratch<float>(0, static_cast<size_t>(chains) * cols);
    const int R = mb.reduced;
    if (mb.A != nullptr && R > 0) {
        const void* const panel = advance(mb.A, first * a.lda, a.in);
        const void* const x = mb.x;
        const Source src = source_of(a.in);
        if (sh.aVec >= 2) {
            // Steps in increasing order, every element by a fused step.
            accumulate_column_chains(ColumnChains<float>{acc, chains, panel, a.lda, cols, x, R, S, sh.xVec,
                                                         ChainLayout::runs, false, true, false, src});
        } else {
            // From the end of the column: the partial last step first, then
            // the whole steps downwards. With xVec 2 every position of a step
            // is its own chain (2g + e); wider vectors feed even/odd pairs.
            const ChainLayout layout = sh.xVec >= 4 ? ChainLayout::pairs : ChainLayout::runs;
            const int X = sh.xVec == 2 ? 1 : sh.xVec;
            const int whole = R / S * S;
            if (whole < R)
                accumulate_column_chains(ColumnChains<float>{acc, chains, advance(panel, whole, a.in), a.lda, cols,
                                                             advance(x, whole, a.in), R - whole, S, X, layout, false,
                                                             evenOdd, false, src});
            if (whole > 0)
                accumulate_column_chains(ColumnChains<float>{acc, chains, panel, a.lda, cols, x, whole, S, X, layout,
                                                             true, evenOdd, false, src});
        }
    }
    if (evenOdd)
        for (int c = 0; c < cols; ++c) {
            float* const chain = acc + static_cast<long long>(c) * chains;
            for (int g = 0; g < groups; ++g) chain[g] = chain[2 * g] + chain[2 * g + 1];
        }
    // The 16-bit kernels' lane sums go down to the neighbouring lane, and their
    // wave chains start from alpha * s0 and alpha * s1 (a product: the
    // non-transposed kernel's fused step from zero would differ only in the
    // sign of a zero sum; the transposed kernels' product is taken for both).
    // The results leave by runs of kWriteRun outputs (a half y by vectors).
    float results[kWriteRun];
    for (int c0 = 0; c0 < cols; c0 += kWriteRun) {
        const int run = std::min(kWriteRun, cols - c0);
        tile_results(acc + static_cast<long long>(c0) * chains, chains, 1, run, sh.blocks, lanes, a.alpha, 1, results);
        write_run(mb, first + c0, run, results, a);
    }
}

void b16gemvt_wave_block(const dim3& idx, const TunedShape& sh, const TunedArgs& a)
{
    Member mb;
    if (!locate(idx, a, true, mb)) return;
    // Each wave owns aVec adjacent columns; a block covers waves * aVec.
    const int perBlock = sh.blocks / 64 * sh.aVec;
    const long long col0 = static_cast<long long>(idx.x) * perBlock;
    const int cols = clipped(col0, perBlock, a.n);
    if (cols == 0) return;
    // Lane l takes the whole vectors l, l + 64, ... of xVec rows: the full
    // sweeps from the last down, then its tail vector. Every element by a
    // fused step into one chain per lane, or (xVec >= 2) into an even and an
    // odd chain, joined at the end.
    const int V = sh.xVec;
    const int chains = V == 1 ? 64 : 128;
    const int whole = mb.reduced / V * V;
    float* const acc = zeroed_scratch<float>(0, static_cast<size_t>(chains) * cols);
    if (mb.A != nullptr && whole > 0)
        accumulate_column_chains(ColumnChains<float>{acc, chains, advance(mb.A, col0 * a.lda, a.in), a.lda, cols,
                                                     mb.x, whole, 64 * V, V >= 4 ? V : 1,
                                                     V >= 4 ? ChainLayout::pairs : ChainLayout::runs, true, true,
                                                     false, source_of(a.in)});
    float results[kWriteRun];
    for (int c0 = 0; c0 < cols; c0 += kWriteRun) {
        const int run = std::min(kWriteRun, cols - c0);
        for (int c = 0; c < run; ++c)
            results[c] = wave_chains_sum(acc + static_cast<long long>(c0 + c) * chains, V > 1) * a.alpha;
        write_run(mb, col0 + c0, run, results, a);
    }
}

}  // namespace zqblaslt::gemv_impl
