// The lane chains: runs of X positions or pairs fed by the rounds of R
// loaded vectors, a step's chains of eight columns held in registers where
// they fit. Only the column chains' loops include it.
#pragma once

#include <algorithm>
#include <cstring>

#include "gemv/kernels/chain_rounds.h"
#include "gemv/kernels/engine_vectors.h"
#include "gemv/kernels/gemv_engines.h"
#include "gemv/kernels/unit_chains.h"

namespace zqblaslt::gemv_impl::engine {

// The lane chains' columns are streams. Walked upwards, the hardware's own
// stream fetching follows them (a software fetch 16 KiB ahead measured
// 10-15% slower on 4096-row columns); the wave order walks the steps
// downwards, where fetching each column 16 KiB behind, over the columns going
// together, keeps the loads from waiting.
constexpr int kBehindBytes = 16384;

// In the wave order, the `count` positions of the step at `base` of `group`
// columns from col0, that far behind.
template <class E>
[[gnu::always_inline]] inline void fetch_behind(const E* A, long long lda, int col0, int group, long long base,
                                                int count, const Steps& steps)
{
    constexpr int kLine = 64 / int(sizeof(E));
    const int behind = kBehindBytes / int(sizeof(E)) / group;
    if (!steps.waveOrder || base < behind) return;
#pragma GCC unroll 16
    for (int q = 0; q < group; ++q)
        for (int p = 0; p < count; p += kLine) __builtin_prefetch(A + (col0 + q) * lda + base + p - behind);
}

// The whole steps of G columns of lane_chains with their chains held in
// registers: a step holds C chunks (C vectors of chains per column), and no
// chain goes to memory between steps, so the loop carries only A's loads, the
// round splits and the products. The chains are in the rounds' lane order in
// memory before and after; the whole steps come first in either order.
template <class T, int Bytes, bool Avx2, class E, int R, bool Pairs, int C, int G>
[[gnu::always_inline]] inline void held_lane_chains(const ColumnChains<T>& c, const Steps& steps, int col0)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int kUnit = Pairs ? 2 : 1;
    constexpr int W = Simd<T, Bytes>::W, kSpan = W * R;
    const Operand op(c.tf32);
    const E* const X = static_cast<const E*>(c.x);
    const E* col[G];
    V acc[G][C];
#pragma GCC unroll 16
    for (int q = 0; q < G; ++q) {
        col[q] = static_cast<const E*>(c.A) + (col0 + q) * c.lda;
#pragma GCC unroll 4
        for (int j = 0; j < C; ++j) vload(acc[q][j], c.acc + static_cast<long long>(col0 + q) * c.chains + j * W);
    }
    for (int k = 0; k < steps.full; ++k) {
        const long long base = static_cast<long long>(steps.at(k)) * c.S;
        fetch_behind(static_cast<const E*>(c.A), c.lda, col0, G, base, c.S, steps);
#pragma GCC unroll 4
        for (int j = 0; j < C; ++j) {
            const long long p0 = base + j * kSpan;
            V xr[R];
            load_rounds<T, Bytes, Avx2, kUnit, R>(xr, X + p0, op);
#pragma GCC unroll 16
            for (int q = 0; q < G; ++q) {
                V ar[R];
                load_rounds<T, Bytes, Avx2, kUnit, R>(ar, col[q] + p0, op);
#pragma GCC unroll 8
                for (int i = 0; i < R; ++i) vmadd<Avx2, T, Bytes>(acc[q][j], ar[i], xr[i], c.fused);
            }
        }
    }
#pragma GCC unroll 16
    for (int q = 0; q < G; ++q)
#pragma GCC unroll 4
        for (int j = 0; j < C; ++j) vstore(c.acc + static_cast<long long>(col0 + q) * c.chains + j * W, acc[q][j]);
}

// The whole steps of a group of eight columns with their chains in registers,
// where a step's chains of the group fit in sixteen vectors of 32 or 64 bytes
// (short columns of the tiles included: a 256-row column's chains no longer
// pass through memory at every step). Answers the steps done (all whole
// steps, or none). Only for single-precision runs of four, the layout of the
// tuned tiles that gain from it (each instance is a large unrolled body).
template <class T, int Bytes, bool Avx2, class E, int R, bool Pairs>
[[gnu::always_inline]] inline int held_group_steps(const ColumnChains<T>& c, const Steps& steps, int col0)
{
    if constexpr (Bytes >= 32 && sizeof(T) == 4 && R == 4 && !Pairs) {
        constexpr int kSpan = Simd<T, Bytes>::W * R;
        switch (steps.full > 0 ? c.S / kSpan : 0) {
        case 1:
            held_lane_chains<T, Bytes, Avx2, E, R, Pairs, 1, 8>(c, steps, col0);
            return steps.full;
        case 2:
            held_lane_chains<T, Bytes, Avx2, E, R, Pairs, 2, 8>(c, steps, col0);
            return steps.full;
        case 4:
            held_lane_chains<T, Bytes, Avx2, E, R, Pairs, 4, 4>(c, steps, col0);
            held_lane_chains<T, Bytes, Avx2, E, R, Pairs, 4, 4>(c, steps, col0 + 4);
            return steps.full;
        default:
            break;
        }
    }
    return 0;
}

// Chains fed R positions each per step (runs of X = R, or pairs of runs of
// 2R): W chains go as the lanes of one vector, the chain of unit lane L
// taking in round r < R unit at(L) * R + r (units of one element, or of two
// for pairs: even and odd chain side by side); the rounds are split from R
// loaded vectors by in-lane halving shuffles, and the chains are moved into
// the rounds' lane order (RoundLanes) before a group's steps and back after
// them; the x rounds of a step's chunk are split once for eight columns.
// A partial step's positions past its whole chunks go as one more chunk, from
// zero-padded copies.
constexpr int kShortColumnBytes = 2048;
template <class T, int Bytes, bool Avx2, class E, int R, bool Pairs>
[[gnu::always_inline]] inline void lane_chains(const ColumnChains<T>& c, const Steps& steps)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int kUnit = Pairs ? 2 : 1;
    using Lanes = RoundLanes<V, kUnit, R, kWordRuns<T, Bytes, Avx2, E, kUnit, R>>;
    constexpr int W = Simd<T, Bytes>::W, kColumns = 8, kSpan = W * R, kLine = 64 / int(sizeof(E));
    const Operand op(c.tf32);
    const E* const A = static_cast<const E*>(c.A);
    const E* const X = static_cast<const E*>(c.x);
    // The chains of the chunks stay in the rounds' lane order while the
    // group's steps run (a partial step's last chunk counts).
    const int chunks = steps.full > 0 ? c.S / kSpan : (steps.rest + kSpan - 1) / kSpan;
    auto move_chains = [&](int col0, int group, bool back) __attribute__((always_inline)) {
        for (int q = 0; q < group; ++q)
            for (int j = 0; j < chunks; ++j) {
                T* const acc = c.acc + static_cast<long long>(col0 + q) * c.chains + j * W;
                V cv;
                vload(cv, acc);
                vstore(acc, back ? Lanes::back(cv) : Lanes::order(cv));
            }
    };
    // The kSpan positions from p0 of column col (at a) into their chains.
    auto chunk_products = [&](const E* a, int col, int p0, const V* xr) __attribute__((always_inline)) {
        T* const acc = c.acc + static_cast<long long>(col) * c.chains + p0 / R;
        V ar[R], cv;
        load_rounds<T, Bytes, Avx2, kUnit, R>(ar, a, op);
        vload(cv, acc);
#pragma GCC unroll 8
        for (int i = 0; i < R; ++i) vmadd<Avx2, T, Bytes>(cv, ar[i], xr[i], c.fused);
        vstore(acc, cv);
    };
    for (int col0 = 0; col0 < c.cols; col0 += kColumns) {
        const int group = std::min(kColumns, c.cols - col0);
        if constexpr (!Lanes::identity()) move_chains(col0, group, false);
        // Short columns (a few steps each) are over before a stream ahead of
        // them pays: the next group's columns are fetched whole instead.
        const int next = std::min(kColumns, c.cols - col0 - group);
        if (c.rows * int(sizeof(E)) <= kShortColumnBytes)
            for (int q = 0; q < next; ++q)
                for (int r = 0; r < c.rows; r += kLine) __builtin_prefetch(A + (col0 + group + q) * c.lda + r);
        const int held = group == kColumns ? held_group_steps<T, Bytes, Avx2, E, R, Pairs>(c, steps, col0) : 0;
        for (int k = held; k < steps.count(); ++k) {
            const int step = steps.at(k);
            const long long base = static_cast<long long>(step) * c.S;
            const int cnt = steps.rows(step, c.S), whole = cnt / kSpan * kSpan;
            fetch_behind(A, c.lda, col0, group, base, cnt, steps);
            for (int p0 = 0; p0 < whole; p0 += kSpan) {
                V xr[R];
                load_rounds<T, Bytes, Avx2, kUnit, R>(xr, X + base + p0, op);
                for (int q = 0; q < group; ++q)
                    chunk_products(A + (col0 + q) * c.lda + base + p0, col0 + q, p0, xr);
            }
            if (whole < cnt) {
                // Only the partial step has a tail: one more chunk, from
                // zero-padded copies. A padded position's product is
                // +0 * +0, which leaves its chain as it is.
                const size_t tail = static_cast<size_t>(cnt - whole) * sizeof(E);
                E xt[kSpan] = {}, at[kSpan] = {};
                std::memcpy(xt, X + base + whole, tail);
                V xr[R];
                load_rounds<T, Bytes, Avx2, kUnit, R>(xr, xt, op);
                for (int q = 0; q < group; ++q) {
                    std::memcpy(at, A + (col0 + q) * c.lda + base + whole, tail);
                    chunk_products(at, col0 + q, whole, xr);
                }
            }
        }
        if constexpr (!Lanes::identity()) move_chains(col0, group, true);
    }
}

}  // namespace zqblaslt::gemv_impl::engine
