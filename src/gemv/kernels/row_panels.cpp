// The row panels of the GEMV kernels (the non-transposed tiles): the loops
// that stream the most have an instance per choice of fused steps and of TF32
// operands, so that nothing is decided per element.
#include "gemv/kernels/gemv_engines.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include <zq_device_split.h>
#include <zq_types.h>

#include "gemv/kernels/engine_paths.h"
#include "gemv/kernels/engine_vectors.h"

namespace zqblaslt::gemv_impl {

using namespace engine;

namespace {

// Chain group by chain group: group g takes the runs of X columns from g * X
// in every step of S columns, in increasing column order, so its chains of
// the whole row strip stay in the first-level cache while A streams by, and
// each column of a run is read down the strip. Runs of up to eight columns
// go through each row vector together: the chains are loaded and stored once
// per run. Whether steps are fused and whether operands are reduced to TF32
// are template arguments: nothing is decided per element.
// Start: the chains are not read but begin at +0 (the first product is still
// added to +0, which keeps a -0 product's sum at +0).
template <class T, int Bytes, bool Avx2, class E, bool Fused, bool Tf32, int Run, bool Start>
[[gnu::always_inline]] inline void row_run(T* acc, const E* const* col, const T* xj, int rows)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W;
    const Operand op(Tf32);
    V xv[Run];
#pragma GCC unroll 8
    for (int e = 0; e < Run; ++e) {
        T lanes[W];
        std::fill_n(lanes, W, xj[e]);
        vload(xv[e], lanes);
    }
    int i = 0;
    // Four row vectors at a time: each chain's products still go in in
    // column order, but four independent chains hide the latency of the
    // fused steps (one chain alone waits for each step before the next).
    for (; i + 4 * W <= rows; i += 4 * W) {
        V c0 = {}, c1 = {}, c2 = {}, c3 = {};
        if constexpr (!Start) {
            vload(c0, acc + i);
            vload(c1, acc + i + W);
            vload(c2, acc + i + 2 * W);
            vload(c3, acc + i + 3 * W);
        }
#pragma GCC unroll 8
        for (int e = 0; e < Run; ++e) {
            V a0, a1, a2, a3;
            vload_from<Avx2>(a0, col[e] + i);
            vload_from<Avx2>(a1, col[e] + i + W);
            vload_from<Avx2>(a2, col[e] + i + 2 * W);
            vload_from<Avx2>(a3, col[e] + i + 3 * W);
            if constexpr (Tf32) {
                voperand<T, Bytes>(a0, op);
                voperand<T, Bytes>(a1, op);
                voperand<T, Bytes>(a2, op);
                voperand<T, Bytes>(a3, op);
            }
            vmadd<Avx2, T, Bytes>(c0, a0, xv[e], Fused);
            vmadd<Avx2, T, Bytes>(c1, a1, xv[e], Fused);
            vmadd<Avx2, T, Bytes>(c2, a2, xv[e], Fused);
            vmadd<Avx2, T, Bytes>(c3, a3, xv[e], Fused);
        }
        vstore(acc + i, c0);
        vstore(acc + i + W, c1);
        vstore(acc + i + 2 * W, c2);
        vstore(acc + i + 3 * W, c3);
    }
    for (; i + W <= rows; i += W) {
        V c = {};
        if constexpr (!Start) vload(c, acc + i);
#pragma GCC unroll 8
        for (int e = 0; e < Run; ++e) {
            V a;
            vload_from<Avx2>(a, col[e] + i);
            if constexpr (Tf32) voperand<T, Bytes>(a, op);
            vmadd<Avx2, T, Bytes>(c, a, xv[e], Fused);
        }
        vstore(acc + i, c);
    }
    for (; i < rows; ++i) {
        T c = Start ? T(0) : acc[i];
#pragma GCC unroll 8
        for (int e = 0; e < Run; ++e) c = madd(c, operand(element<T>(col[e], i), op), xj[e], Fused);
        acc[i] = c;
    }
}

// The end of the chain groups a panel runs (its g1, or all its groups).
template <class T>
int groups_end(const RowPanel<T>& p)
{
    return p.g1 > 0 ? p.g1 : (p.S + p.X - 1) / p.X;
}

template <class T, int Bytes, bool Avx2, class E, bool Fused, bool Tf32>
[[gnu::always_inline]] inline void row_panel(const RowPanel<T>& p)
{
    constexpr int kMaxRun = 8;
    const Operand op(Tf32);
    const E* const A = static_cast<const E*>(p.A);
    const E* const xs = static_cast<const E*>(p.x);
    // Groups run one after the other, each over its steps (groups often hold
    // one or two steps). Pieces of one or two lines (or columns end to end)
    // go in column order instead, step by step and group by group in each
    // step, where the chains of all groups stay in the second-level cache and
    // a run brings at least four times the bytes of the chains it updates: A
    // is then read at one stride (one stream where the columns lie end to
    // end). No software prefetch: measured, fetching the runs ahead (a few
    // KiB of A, into the second-level cache) gained nothing on any shape and
    // cost the 16-bit pieces of 256-row panels a third of their rate.
    constexpr long long kHeldChainBytes = 256 << 10, kShortPieceBytes = 128;
    const long long pieceBytes = p.rows * static_cast<long long>(sizeof(E));
    const int g0 = p.g0, groups = groups_end(p) - g0;
    const bool inColumnOrder =
        (p.lda == p.rows || pieceBytes <= kShortPieceBytes) && p.X * sizeof(E) >= 4 * sizeof(T) &&
        static_cast<long long>(groups) * p.stride * static_cast<long long>(sizeof(T)) <= kHeldChainBytes;
    // Fresh chains: a group's first run writes them; groups without columns are zero.
    if (p.fresh)
        for (int g = g0; g < g0 + groups; ++g)
            if (static_cast<long long>(g) * p.X >= p.cols)
                std::fill_n(p.acc + static_cast<long long>(g) * p.stride, p.rows, T(0));
    // The run of group g's columns from `base` (up to X of them).
    auto run_at = [&](int g, long long base) __attribute__((always_inline)) {
        T* const acc = p.acc + static_cast<long long>(g) * p.stride;
        const int width = std::min(p.X, p.S - g * p.X);
        bool start = p.fresh && base < p.S;
        auto run_of = [&](auto length, const E* const* c, const T* x) __attribute__((always_inline)) {
            constexpr int kRun = decltype(length)::value;
            if (start)
                row_run<T, Bytes, Avx2, E, Fused, Tf32, kRun, true>(acc, c, x, p.rows);
            else
                row_run<T, Bytes, Avx2, E, Fused, Tf32, kRun, false>(acc, c, x, p.rows);
            start = false;
        };
        const int cols = static_cast<int>(std::min<long long>(width, p.cols - base));
        for (int e0 = 0; e0 < cols; e0 += kMaxRun) {
            const int run = std::min(kMaxRun, cols - e0);
            T xj[kMaxRun];
            const E* col[kMaxRun];
            for (int e = 0; e < run; ++e) {
                const long long j = base + e0 + e;
                xj[e] = operand(element_from<Avx2, T>(xs, j * p.incx), op);
                col[e] = A + j * p.lda;
            }
            switch (run) {
            case 8: run_of(std::integral_constant<int, 8>{}, col, xj); break;
            case 4: run_of(std::integral_constant<int, 4>{}, col, xj); break;
            case 2: run_of(std::integral_constant<int, 2>{}, col, xj); break;
            default:
                for (int e = 0; e < run; ++e) run_of(std::integral_constant<int, 1>{}, col + e, xj + e);
            }
        }
    };
    // Run k of the visit: group k mod groups of step k / groups in column
    // order, step k mod steps of group k / steps in group order (one call
    // site, so that the runs are compiled once).
    const long long steps = (p.cols + p.S - 1) / p.S;
    for (long long k = 0; k < steps * groups; ++k) {
        const int g = g0 + static_cast<int>(inColumnOrder ? k % groups : k / steps);
        const long long base = (inColumnOrder ? k / groups : k % steps) * p.S + static_cast<long long>(g) * p.X;
        if (base < p.cols) run_at(g, base);
    }
}

template <class T, class E, bool Fused, bool Tf32>
[[gnu::noinline]] void row_panel_base(const RowPanel<T>& p)
{
    row_panel<T, 16, false, E, Fused, Tf32>(p);
}

#if defined(__x86_64__)
template <class T, class E, bool Fused, bool Tf32>
[[gnu::noinline, gnu::target("avx2,fma,f16c")]] void row_panel_avx2(const RowPanel<T>& p)
{
    row_panel<T, 32, true, E, Fused, Tf32>(p);
}

// Row panels on 64-byte lanes.
template <class T, class E, bool Fused>
[[gnu::noinline, gnu::target("avx512f,avx512vl,avx512bw,avx2,fma,f16c")]] void row_panel_avx512(
    const RowPanel<T>& p)
{
    row_panel<T, 64, true, E, Fused, false>(p);
}
#endif

// Panels of this many rows or more go on 64-byte lanes (measured: +5-30%
// from 256 rows on, single, double and 16-bit elements); shorter ones keep
// 32-byte lanes, whose four vectors at a time still fill a 64-row panel
// (64-byte lanes measured 10-30% slower there). TF32 panels, rare, keep
// 32-byte lanes too: their 64-byte instances would cost the build more than
// the others together.
constexpr int kWidePanelRows = 128;

// The row panel instance of p's element type, fused steps and TF32 operands
// (single-precision elements only).
template <class T, class E, bool Fused>
void row_panel_fused(const RowPanel<T>& p, Isa isa)
{
#if defined(__x86_64__)
    if (isa == Isa::avx512 && p.rows >= kWidePanelRows && !p.tf32) return row_panel_avx512<T, E, Fused>(p);
#endif
    if constexpr (std::is_same_v<T, float> && std::is_same_v<E, float>) {
        if (p.tf32)
            return run_on<RowPanel<T>>(isa, p, &row_panel_base<T, E, Fused, true>,
                                       ZQ_GEMV_AVX2((&row_panel_avx2<T, E, Fused, true>)));
    }
    run_on<RowPanel<T>>(isa, p, &row_panel_base<T, E, Fused, false>,
                        ZQ_GEMV_AVX2((&row_panel_avx2<T, E, Fused, false>)));
}

template <class T>
void row_panel_now(const RowPanel<T>& p, Isa isa)
{
    const ChainRuns runs{groups_end(p) - p.g0, p.rows, p.stride};
    platform_nans(p.source, isa, p.acc + static_cast<long long>(p.g0) * p.stride, runs, p.fresh, [&](Isa path) {
        by_source<T>(p.source, [&](auto e) {
            using E = decltype(e);
            p.fused ? row_panel_fused<T, E, true>(p, path) : row_panel_fused<T, E, false>(p, path);
        });
    });
}

// A piece of a column shorter than this is no stream to the hardware.
constexpr long long kStreamBytes = 1024;

}  // namespace

template <class T>
void accumulate_row_panel(const RowPanel<T>& p, Isa isa)
{
    int per = 0;
    const int pieces = split_pieces(p.rows, p.cols, 32, per);
    if (pieces <= 1) return row_panel_now(p, isa);
    const size_t bytes = element_bytes(p.source, sizeof(T));
    // Pieces of rows read a piece of every column; where those would be
    // shorter than a stream and the panel has a group per piece, the pieces
    // take groups instead: each reads its groups' columns whole (X columns
    // end to end where the columns are): 1.6x on a 256-row double panel.
    const int groups = groups_end(p) - p.g0;
    if (static_cast<long long>(per) * static_cast<long long>(bytes) < kStreamBytes && groups >= pieces) {
        const int each = (groups + pieces - 1) / pieces;
        return zq::split_block((groups + each - 1) / each, [&](int k) {
            RowPanel<T> q = p;
            q.g0 = p.g0 + k * each;
            q.g1 = std::min(p.g0 + groups, q.g0 + each);
            row_panel_now(q, isa);
        });
    }
    zq::split_block(pieces, [&](int k) {
        RowPanel<T> q = p;
        const int first = k * per;
        q.rows = std::min(per, p.rows - first);
        q.acc = p.acc + first;
        q.A = static_cast<const unsigned char*>(p.A) + static_cast<size_t>(first) * bytes;
        row_panel_now(q, isa);
    });
}

template void accumulate_row_panel<float>(const RowPanel<float>&, Isa);
template void accumulate_row_panel<double>(const RowPanel<double>&, Isa);

}  // namespace zqblaslt::gemv_impl
