// The vector loops of the GEMV kernels, once for the baseline instruction set
// (16-byte vectors, fused steps through std::fma) and once for AVX2 with FMA
// (32-byte vectors, fused steps in hardware): the same operations on the same
// operands in the same order either way. Whether steps are fused and whether
// operands are reduced to TF32 are decided at run time (the TF32 reduction is
// branch-free: an add and a mask that are neutral when it is off), so each
// loop exists once per precision and instruction set.
#include "gemv/kernels/gemv_engines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include <zq_types.h>

#if defined(__x86_64__)
#include <immintrin.h>  // declares the FMA builtins of the AVX2 path
#endif

namespace zqblaslt::gemv_impl {

namespace {

template <class T, int Bytes>
struct Simd {
    typedef T V __attribute__((vector_size(Bytes)));
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    typedef Bits U __attribute__((vector_size(Bytes)));
    static constexpr int W = Bytes / int(sizeof(T));
};

// Loads and stores through references and memcpy: unaligned, and no vector
// ever crosses a call boundary.
template <class V, class T>
[[gnu::always_inline]] inline void vload(V& v, const T* p)
{
    std::memcpy(&v, p, sizeof v);
}
template <class V, class T>
[[gnu::always_inline]] inline void vstore(T* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}
template <class V, class T>
[[gnu::always_inline]] inline void vsplat(V& v, T s)
{
    for (unsigned i = 0; i < sizeof(V) / sizeof(T); ++i) v[i] = s;
}

// The operand rule of one call: a single-precision operand's bit pattern u
// becomes (u + add) & mask, i.e. the TF32 reduction, or itself (add 0, all
// bits kept). Double-precision operands are never reduced.
struct Operand {
    uint32_t add, mask;
    explicit Operand(bool tf32) : add(tf32 ? 0x1000u : 0u), mask(tf32 ? 0xFFFFE000u : ~0u) {}
};

template <class T>
[[gnu::always_inline]] inline T operand(T v, const Operand& op)
{
    if constexpr (sizeof(T) == 4) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u = (u + op.add) & op.mask;
        std::memcpy(&v, &u, 4);
    }
    return v;
}

template <class T, int Bytes>
[[gnu::always_inline]] inline void voperand(typename Simd<T, Bytes>::V& v, const Operand& op)
{
    if constexpr (sizeof(T) == 4) {
        typename Simd<T, Bytes>::U u;
        std::memcpy(&u, &v, sizeof u);
        u = (u + op.add) & op.mask;
        std::memcpy(&v, &u, sizeof v);
    }
}

// acc + a * x, with one rounding when fused.
template <class T>
[[gnu::always_inline]] inline T madd(T acc, T a, T x, bool fused)
{
    return fused ? std::fma(a, x, acc) : acc + a * x;
}

// The AVX2 forms are only ever inlined into the functions compiled for AVX2
// and FMA; their own (never emitted) bodies would pass vectors without AVX.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <bool Avx2, class T, int Bytes>
[[gnu::always_inline]] inline void vmadd(typename Simd<T, Bytes>::V& acc, const typename Simd<T, Bytes>::V& a,
                                         const typename Simd<T, Bytes>::V& x, bool fused)
{
    if (!fused) {
        acc = acc + a * x;
#if defined(__x86_64__)
    } else if constexpr (Avx2 && Bytes == 32 && sizeof(T) == 4) {
        acc = __builtin_ia32_vfmaddps256(a, x, acc);
    } else if constexpr (Avx2 && Bytes == 32) {
        acc = __builtin_ia32_vfmaddpd256(a, x, acc);
    } else if constexpr (Avx2 && Bytes == 16 && sizeof(T) == 4) {
        acc = __builtin_ia32_vfmaddps(a, x, acc);
    } else if constexpr (Avx2 && Bytes == 16) {
        acc = __builtin_ia32_vfmaddpd(a, x, acc);
#endif
    } else {
        for (int i = 0; i < Simd<T, Bytes>::W; ++i) acc[i] = std::fma(a[i], x[i], acc[i]);
    }
}
#pragma GCC diagnostic pop

// ---------------------------------------------------------------- row panels
template <class T, int Bytes, bool Avx2>
[[gnu::always_inline]] inline void row_panel(const RowPanel<T>& p)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W;
    const Operand op(p.tf32);
    // A tile's columns lie lda apart: their rows are fetched some columns
    // ahead. Rows go in chunks whose chains stay in the first-level cache.
    constexpr int kAhead = 16, kLine = 64 / int(sizeof(T)), kChainBytes = 16384;
    const int groups = p.S / p.X;
    const int chunk = std::max(W, kChainBytes / int(sizeof(T)) / groups / W * W);
    for (int r0 = 0; r0 < p.rows; r0 += chunk) {
        const int rows = std::min(chunk, p.rows - r0);
        int pos = 0;  // j mod S
        for (int j = 0; j < p.cols; ++j) {
            const int g = pos / p.X;
            if (++pos == p.S) pos = 0;
            const T xj = operand(p.x[j * p.incx], op);
            V xv;
            vsplat(xv, xj);
            T* const acc = p.acc + static_cast<long long>(g) * p.stride + r0;
            const T* const col = p.A + j * p.lda + r0;
            if (j + kAhead < p.cols)
                for (int i = 0; i < rows; i += kLine) __builtin_prefetch(col + kAhead * p.lda + i);
            int i = 0;
            for (; i + W <= rows; i += W) {
                V a, c;
                vload(a, col + i);
                voperand<T, Bytes>(a, op);
                vload(c, acc + i);
                vmadd<Avx2, T, Bytes>(c, a, xv, p.fused);
                vstore(acc + i, c);
            }
            for (; i < rows; ++i) acc[i] = madd(acc[i], operand(col[i], op), xj, p.fused);
        }
    }
}

// ---------------------------------------------------------------- column chains
struct Steps {
    int full;   // whole steps of S rows
    int rest;   // rows of the partial step (0: none)
    bool waveOrder;

    int count() const { return full + (rest > 0 ? 1 : 0); }
    // The k-th step taken.
    int at(int k) const { return !waveOrder ? k : (k < full ? full - 1 - k : full); }
    int rows(int step, int S) const { return step < full ? S : rest; }
};

// Chains fed element by element: runs of X positions per chain, or (pairs)
// vectors of four (of X when X is wider) feeding two chains with the even
// and the odd elements.
template <class T>
[[gnu::always_inline]] inline void scalar_chains(const ColumnChains<T>& c, const Steps& steps)
{
    const Operand op(c.tf32);
    const bool pairs = c.layout == ChainLayout::pairs;
    const int run = pairs ? std::max(c.X, 4) : c.X;
    for (int col = 0; col < c.cols; ++col) {
        const T* const a = c.A + col * c.lda;
        T* const acc = c.acc + static_cast<long long>(col) * c.chains;
        for (int k = 0; k < steps.count(); ++k) {
            const int step = steps.at(k);
            const long long base = static_cast<long long>(step) * c.S;
            const int cnt = steps.rows(step, c.S);
            for (int g = 0; g * run < cnt; ++g) {
                T* const chain = acc + (pairs ? 2 * g : g);
                T t[2] = {chain[0], pairs ? chain[1] : T(0)};
                for (int e = 0; e < run && g * run + e < cnt; ++e) {
                    const long long r = base + g * run + e;
                    T& s = t[pairs ? e & 1 : 0];
                    s = madd(s, operand(a[r], op), operand(c.x[r], op), c.fused);
                }
                chain[0] = t[0];
                if (pairs) chain[1] = t[1];
            }
        }
    }
}

// One chain per position of a step, the positions in vectors of Bytes, steps
// from `firstStep` on. Eight columns go step by step together, so that
// consecutive steps of one chain do not wait on each other; each column is
// read as a stream, its next elements fetched as it goes (4 KiB ahead over
// the columns going together), the first ones all at once.
template <class T, int Bytes, bool Avx2>
[[gnu::always_inline]] inline void unit_chains(const ColumnChains<T>& c, const Steps& steps, int firstStep)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W, kColumns = 8, kLine = 64 / int(sizeof(T));
    const Operand op(c.tf32);
    for (int col0 = 0; col0 < c.cols; col0 += kColumns) {
        const int group = std::min(kColumns, c.cols - col0);
        const int ahead = 4096 / int(sizeof(T)) / group;
        if (!steps.waveOrder)
            for (int q = 0; q < group; ++q)
                for (long long r = static_cast<long long>(firstStep) * c.S; r < std::min<long long>(c.rows, ahead);
                     r += kLine)
                    __builtin_prefetch(c.A + (col0 + q) * c.lda + r);
        for (int k = 0; k < steps.count(); ++k) {
            const int step = steps.at(k);
            const long long base = static_cast<long long>(firstStep + step) * c.S;
            const int cnt = steps.rows(step, c.S), whole = cnt / W * W;
            const T* const x = c.x + base;
            for (int q = 0; q < group; ++q) {
                const T* const a = c.A + (col0 + q) * c.lda + base;
                T* const acc = c.acc + static_cast<long long>(col0 + q) * c.chains;
                if (!steps.waveOrder && base + cnt + ahead <= c.rows)
                    for (int p = 0; p < cnt; p += kLine) __builtin_prefetch(a + p + ahead);
                for (int p = 0; p < whole; p += W) {
                    V av, xv, cv;
                    vload(av, a + p);
                    vload(xv, x + p);
                    voperand<T, Bytes>(av, op);
                    voperand<T, Bytes>(xv, op);
                    vload(cv, acc + p);
                    vmadd<Avx2, T, Bytes>(cv, av, xv, c.fused);
                    vstore(acc + p, cv);
                }
                for (int p = whole; p < cnt; ++p) acc[p] = madd(acc[p], operand(a[p], op), operand(x[p], op), c.fused);
            }
        }
    }
}

// Steps of one vector (Bytes = S elements): eight columns at a time keep their
// chains in registers through all the whole steps; the partial step and the
// columns past the last eight go through unit_chains.
template <class T, int Bytes, bool Avx2>
[[gnu::always_inline]] inline void narrow_chains(const ColumnChains<T>& c, const Steps& steps)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int kColumns = 8, kLine = 64 / int(sizeof(T)), kAhead = 512 / int(sizeof(T));
    constexpr int kStepsPerLine = Bytes < 64 ? 64 / Bytes : 1;
    const Operand op(c.tf32);
    const int S = c.S;
    const int grouped = c.cols / kColumns * kColumns;
    for (int col0 = 0; col0 < grouped; col0 += kColumns) {
        const T* a[kColumns];
        V acc[kColumns];
        for (int q = 0; q < kColumns; ++q) {
            a[q] = c.A + (col0 + q) * c.lda;
            vload(acc[q], c.acc + static_cast<long long>(col0 + q) * c.chains);
            for (int r = 0; r < std::min(c.rows, kAhead); r += kLine) __builtin_prefetch(a[q] + r);
        }
        for (int k = 0; k < steps.full; ++k) {
            const long long base = static_cast<long long>(k) * S;
            if (k % kStepsPerLine == 0 && base + kAhead < c.rows)
                for (int q = 0; q < kColumns; ++q) __builtin_prefetch(a[q] + base + kAhead);
            V xv;
            vload(xv, c.x + base);
            voperand<T, Bytes>(xv, op);
#pragma GCC unroll 8
            for (int q = 0; q < kColumns; ++q) {
                V av;
                vload(av, a[q] + base);
                voperand<T, Bytes>(av, op);
                vmadd<Avx2, T, Bytes>(acc[q], av, xv, c.fused);
            }
        }
        for (int q = 0; q < kColumns; ++q) vstore(c.acc + static_cast<long long>(col0 + q) * c.chains, acc[q]);
    }
    if (steps.rest > 0 && grouped > 0) {
        ColumnChains<T> rest = c;
        rest.cols = grouped;
        unit_chains<T, Bytes, Avx2>(rest, Steps{0, steps.rest, false}, steps.full);
    }
    if (grouped < c.cols) {
        ColumnChains<T> others = c;
        others.A += grouped * c.lda, others.acc += static_cast<long long>(grouped) * c.chains;
        others.cols = c.cols - grouped;
        unit_chains<T, Bytes, Avx2>(others, steps, 0);
    }
}

template <class T, int Bytes, bool Avx2>
[[gnu::always_inline]] inline void column_chains(const ColumnChains<T>& c)
{
    constexpr int W = Simd<T, Bytes>::W;
    const Steps steps{c.rows / c.S, c.rows % c.S, c.waveOrder};
    if (c.layout == ChainLayout::pairs || c.X > 1) return scalar_chains(c, steps);
    // One chain per position: the chains of a step are vectors of up to W
    // elements; a step of one vector or less keeps them in registers.
    if (c.S > W || c.waveOrder) return unit_chains<T, Bytes, Avx2>(c, steps, 0);
    if (c.S == W) return narrow_chains<T, Bytes, Avx2>(c, steps);
    if constexpr (Bytes > 16) {
        if (c.S * int(sizeof(T)) == 16) return narrow_chains<T, 16, Avx2>(c, steps);
    }
    if constexpr (Bytes > 8 && sizeof(T) == 4) {
        if (c.S == 2) return narrow_chains<T, 8, Avx2>(c, steps);
    }
    scalar_chains(c, steps);
}

// ---------------------------------------------------------------- trees
// The tree of thread values: strides of a vector and more as vectors.
template <class T, int Bytes>
[[gnu::always_inline]] inline T tree(T* v, int nb)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W;
    for (int s = nb / 2; s >= 1; s /= 2) {
        if (s >= W) {
            for (int t = 0; t < s; t += W) {
                V a, b;
                vload(a, v + t);
                vload(b, v + t + s);
                a = a + b;
                vstore(v + t, a);
            }
        } else {
            for (int t = 0; t < s; ++t) v[t] = v[t] + v[t + s];
        }
    }
    return v[0];
}

// Waves of 64 first, then the wave sums.
template <class T>
struct TreeArgs {
    T* v;
    int nb;
    bool waves;
    T* result;
};

template <class T, int Bytes>
[[gnu::always_inline]] inline void tree_any(const TreeArgs<T>& a)
{
    if (!a.waves) {
        *a.result = tree<T, Bytes>(a.v, a.nb);
        return;
    }
    const int waves = a.nb / 64;
    for (int w = 0; w < waves; ++w) a.v[w] = tree<T, Bytes>(a.v + 64 * w, 64);
    *a.result = tree<T, Bytes>(a.v, waves);
}

// ---------------------------------------------------------------- dispatch
template <class T>
[[gnu::noinline]] void row_panel_base(const RowPanel<T>& p)
{
    row_panel<T, 16, false>(p);
}

template <class T>
[[gnu::noinline]] void column_chains_base(const ColumnChains<T>& c)
{
    column_chains<T, 16, false>(c);
}

template <class T>
[[gnu::noinline]] void tree_base(const TreeArgs<T>& a)
{
    tree_any<T, 16>(a);
}

#if defined(__x86_64__)
#define ZQ_GEMV_AVX2(f) f
template <class T>
[[gnu::noinline, gnu::target("avx2,fma")]] void row_panel_avx2(const RowPanel<T>& p)
{
    row_panel<T, 32, true>(p);
}

template <class T>
[[gnu::noinline, gnu::target("avx2,fma")]] void column_chains_avx2(const ColumnChains<T>& c)
{
    column_chains<T, 32, true>(c);
}

template <class T>
[[gnu::noinline, gnu::target("avx2,fma")]] void tree_avx2(const TreeArgs<T>& a)
{
    tree_any<T, 32>(a);
}
#else
#define ZQ_GEMV_AVX2(f) nullptr
#endif

// The widest path the caller asks for that this build has.
template <class Args>
void run_on(Isa isa, const Args& a, void (*base)(const Args&), [[maybe_unused]] void (*avx2)(const Args&))
{
#if defined(__x86_64__)
    if (isa == Isa::avx2) return avx2(a);
#endif
    base(a);
}

}  // namespace

Isa best_isa()
{
#if defined(__x86_64__)
    static const Isa isa =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? Isa::avx2 : Isa::base;
    return isa;
#else
    return Isa::base;
#endif
}

template <class T>
void accumulate_row_panel(const RowPanel<T>& p, Isa isa)
{
    run_on<RowPanel<T>>(isa, p, &row_panel_base<T>, ZQ_GEMV_AVX2(&row_panel_avx2<T>));
}

template <class T>
void accumulate_column_chains(const ColumnChains<T>& c, Isa isa)
{
    run_on<ColumnChains<T>>(isa, c, &column_chains_base<T>, ZQ_GEMV_AVX2(&column_chains_avx2<T>));
}

template <class T>
T tree_sum(T* v, int nb, Isa isa)
{
    T result{};
    run_on<TreeArgs<T>>(isa, {v, nb, false, &result}, &tree_base<T>, ZQ_GEMV_AVX2(&tree_avx2<T>));
    return result;
}

template <class T>
T block_sum(T* v, int nb, Isa isa)
{
    T result{};
    run_on<TreeArgs<T>>(isa, {v, nb, true, &result}, &tree_base<T>, ZQ_GEMV_AVX2(&tree_avx2<T>));
    return result;
}

#undef ZQ_GEMV_AVX2

template void accumulate_row_panel<float>(const RowPanel<float>&, Isa);
template void accumulate_row_panel<double>(const RowPanel<double>&, Isa);
template void accumulate_column_chains<float>(const ColumnChains<float>&, Isa);
template void accumulate_column_chains<double>(const ColumnChains<double>&, Isa);
template float tree_sum<float>(float*, int, Isa);
template double tree_sum<double>(double*, int, Isa);
template float block_sum<float>(float*, int, Isa);
template double block_sum<double>(double*, int, Isa);

template <class T>
T* zeroed_scratch(int slot, size_t count)
{
    thread_local std::vector<T> buffers[4];
    std::vector<T>& buffer = buffers[slot];
    if (buffer.size() < count) buffer.resize(count);
    std::fill_n(buffer.data(), count, T(0));
    return buffer.data();
}

template float* zeroed_scratch<float>(int, size_t);
template double* zeroed_scratch<double>(int, size_t);
template __half* zeroed_scratch<__half>(int, size_t);

}  // namespace zqblaslt::gemv_impl
