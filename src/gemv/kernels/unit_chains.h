// The steps of the column chains and the loops of one chain per position
// of a step: element by element, by vectors of a step's positions, and the
// chains of steps of one vector held in registers. Only the column chains'
// loops include it.
#pragma once

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "gemv/kernels/engine_vectors.h"
#include "gemv/kernels/gemv_engines.h"

namespace zqblaslt::gemv_impl::engine {

struct Steps {
    int full;   // whole steps of S rows
    int rest;   // rows of the partial step (0: none)
    bool waveOrder;

    int count() const { return full + (rest > 0 ? 1 : 0); }
    // The k-th step taken.
    int at(int k) const { return !waveOrder ? k : (k < full ? full - 1 - k : full); }
    int rows(int step, int S) const { return step < full ? S : rest; }
};

// The chain of position p of a step: runs of X positions, or (pairs) the
// even and odd elements of vectors of max(X, 4).
struct ChainOf {
    bool pairs;
    int X, run;
    template <class T>
    explicit ChainOf(const ColumnChains<T>& c)
        : pairs(c.layout == ChainLayout::pairs), X(c.X), run(pairs ? std::max(c.X, 4) : c.X)
    {
    }
    int operator()(int p) const { return pairs ? 2 * (p / run) + (p & 1) : p / X; }
};

// The n <= kWidenBlock elements at p as accumulation values, widened by
// whole vectors from a zero-padded copy (16-bit elements one by one cost
// more than the vector loops around them).
constexpr int kWidenBlock = 64;
template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline void widen_block(T* out, const E* p, int n)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W;
    static_assert(kWidenBlock % W == 0);
    E in[kWidenBlock] = {};
    std::memcpy(in, p, static_cast<size_t>(n) * sizeof(E));
    for (int i = 0; i < n; i += W) {
        V v;
        vload_from<Avx2>(v, in + i);
        vstore(out + i, v);
    }
}

// Positions [from, cnt) of one step of every column, element by element in
// increasing position: what the vector loops leave over.
template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline void scalar_positions(const ColumnChains<T>& c, int cols, long long base, int from,
                                                    int cnt)
{
    const Operand op(c.tf32);
    const ChainOf chain_of(c);
    const E* const A = static_cast<const E*>(c.A);
    const E* const x = static_cast<const E*>(c.x) + base;
    if constexpr (!std::is_same_v<E, T>) {
        // Widened a block at a time (16-bit elements carry no TF32 rule).
        T xw[kWidenBlock], aw[kWidenBlock];
        for (int p0 = from; p0 < cnt; p0 += kWidenBlock) {
            const int n = std::min(kWidenBlock, cnt - p0);
            widen_block<T, Bytes, Avx2>(xw, x + p0, n);
            for (int col = 0; col < cols; ++col) {
                widen_block<T, Bytes, Avx2>(aw, A + col * c.lda + base + p0, n);
                T* const acc = c.acc + static_cast<long long>(col) * c.chains;
                for (int i = 0; i < n; ++i) {
                    T& s = acc[chain_of(p0 + i)];
                    s = madd(s, aw[i], xw[i], c.fused);
                }
            }
        }
        return;
    }
    for (int col = 0; col < cols; ++col) {
        const E* const a = A + col * c.lda + base;
        T* const acc = c.acc + static_cast<long long>(col) * c.chains;
        for (int p = from; p < cnt; ++p) {
            T& s = acc[chain_of(p)];
            s = madd(s, operand(element<T>(a, p), op), operand(element<T>(x, p), op), c.fused);
        }
    }
}

// Chains fed element by element, step by step.
template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline void scalar_chains(const ColumnChains<T>& c, const Steps& steps)
{
    for (int k = 0; k < steps.count(); ++k) {
        const int step = steps.at(k);
        scalar_positions<T, Bytes, Avx2, E>(c, c.cols, static_cast<long long>(step) * c.S, 0, steps.rows(step, c.S));
    }
}

// One chain per position of a step, the positions in vectors of Bytes, steps
// from `firstStep` on. Eight columns go step by step together, so that
// consecutive steps of one chain do not wait on each other; each column is
// read as a stream, its next elements fetched as it goes (4 KiB ahead over
// the columns going together), the first ones all at once.
template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline void unit_chains(const ColumnChains<T>& c, const Steps& steps, int firstStep)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W, kColumns = 8, kLine = 64 / int(sizeof(E));
    const Operand op(c.tf32);
    const E* const A = static_cast<const E*>(c.A);
    const E* const X = static_cast<const E*>(c.x);
    for (int col0 = 0; col0 < c.cols; col0 += kColumns) {
        const int group = std::min(kColumns, c.cols - col0);
        const int ahead = 4096 / int(sizeof(E)) / group;
        if (!steps.waveOrder)
            for (int q = 0; q < group; ++q)
                for (long long r = static_cast<long long>(firstStep) * c.S; r < std::min<long long>(c.rows, ahead);
                     r += kLine)
                    __builtin_prefetch(A + (col0 + q) * c.lda + r);
        for (int k = 0; k < steps.count(); ++k) {
            const int step = steps.at(k);
            const long long base = static_cast<long long>(firstStep + step) * c.S;
            const int cnt = steps.rows(step, c.S), whole = cnt / W * W;
            const E* const x = X + base;
            for (int q = 0; q < group; ++q) {
                const E* const a = A + (col0 + q) * c.lda + base;
                T* const acc = c.acc + static_cast<long long>(col0 + q) * c.chains;
                if (!steps.waveOrder && base + cnt + ahead <= c.rows)
                    for (int p = 0; p < cnt; p += kLine) __builtin_prefetch(a + p + ahead);
                for (int p = 0; p < whole; p += W) {
                    V av, xv, cv;
                    vload_from<Avx2>(av, a + p);
                    vload_from<Avx2>(xv, x + p);
                    voperand<T, Bytes>(av, op);
                    voperand<T, Bytes>(xv, op);
                    vload(cv, acc + p);
                    vmadd<Avx2, T, Bytes>(cv, av, xv, c.fused);
                    vstore(acc + p, cv);
                }
                for (int p = whole; p < cnt; ++p)
                    acc[p] = madd(acc[p], operand(element<T>(a, p), op), operand(element<T>(x, p), op), c.fused);
            }
        }
    }
}

// Steps of one vector (Bytes = S elements): eight columns at a time keep their
// chains in registers through all the whole steps; the partial step and the
// columns past the last eight go through unit_chains.
template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline void narrow_chains(const ColumnChains<T>& c, const Steps& steps)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int kColumns = 8, kLine = 64 / int(sizeof(E)), kAhead = 512 / int(sizeof(E));
    constexpr int kStepsPerLine = Bytes < 64 ? 64 / Bytes : 1;
    const Operand op(c.tf32);
    const E* const A = static_cast<const E*>(c.A);
    const E* const X = static_cast<const E*>(c.x);
    const int S = c.S;
    const int grouped = c.cols / kColumns * kColumns;
    for (int col0 = 0; col0 < grouped; col0 += kColumns) {
        const E* a[kColumns];
        V acc[kColumns];
        for (int q = 0; q < kColumns; ++q) {
            a[q] = A + (col0 + q) * c.lda;
            vload(acc[q], c.acc + static_cast<long long>(col0 + q) * c.chains);
            for (int r = 0; r < std::min(c.rows, kAhead); r += kLine) __builtin_prefetch(a[q] + r);
        }
        for (int k = 0; k < steps.full; ++k) {
            const long long base = static_cast<long long>(k) * S;
            if (k % kStepsPerLine == 0 && base + kAhead < c.rows)
                for (int q = 0; q < kColumns; ++q) __builtin_prefetch(a[q] + base + kAhead);
            V xv;
            vload_from<Avx2>(xv, X + base);
            voperand<T, Bytes>(xv, op);
#pragma GCC unroll 8
            for (int q = 0; q < kColumns; ++q) {
                V av;
                vload_from<Avx2>(av, a[q] + base);
                voperand<T, Bytes>(av, op);
                vmadd<Avx2, T, Bytes>(acc[q], av, xv, c.fused);
            }
        }
        for (int q = 0; q < kColumns; ++q) vstore(c.acc + static_cast<long long>(col0 + q) * c.chains, acc[q]);
    }
    if (steps.rest > 0 && grouped > 0) {
        ColumnChains<T> rest = c;
        rest.cols = grouped;
        unit_chains<T, Bytes, Avx2, E>(rest, Steps{0, steps.rest, false}, steps.full);
    }
    if (grouped < c.cols) {
        ColumnChains<T> others = c;
        others.A = A + grouped * c.lda, others.acc += static_cast<long long>(grouped) * c.chains;
        others.cols = c.cols - grouped;
        unit_chains<T, Bytes, Avx2, E>(others, steps, 0);
    }
}

}  // namespace zqblaslt::gemv_impl::engine
