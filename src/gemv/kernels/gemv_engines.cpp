// The vector loops of the GEMV kernels, once for the baseline instruction set
// (16-byte vectors, fused steps through std::fma) and once for AVX2 with FMA
// (32-byte vectors, fused steps in hardware): the same operations on the same
// operands in the same order either way.
#include "gemv/kernels/gemv_engines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "gemv/kernels/gemv_arith.h"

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

// Loads and stores through references and memcpy: unaligned, and no 32-byte
// vector ever crosses a call boundary.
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

template <bool Tf32, class T>
[[gnu::always_inline]] inline T operand(T v)
{
    if constexpr (Tf32) {
        return tf32(v);
    } else {
        return v;
    }
}

template <bool Tf32, class T, int Bytes>
[[gnu::always_inline]] inline void voperand(typename Simd<T, Bytes>::V& v)
{
    if constexpr (Tf32) {
        typename Simd<T, Bytes>::U u;
        std::memcpy(&u, &v, sizeof u);
        u = (u + 0x1000u) & 0xFFFFE000u;
        std::memcpy(&v, &u, sizeof v);
    }
}

// acc + a * x, with one rounding when fused.
template <bool Fused, class T>
[[gnu::always_inline]] inline T madd(T acc, T a, T x)
{
    if constexpr (Fused) {
        return std::fma(a, x, acc);
    } else {
        return acc + a * x;
    }
}

// The AVX2 forms are only ever inlined into the functions compiled for AVX2
// and FMA; their own (never emitted) bodies would pass vectors without AVX.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <bool Fused, bool Avx2, class T, int Bytes>
[[gnu::always_inline]] inline void vmadd(typename Simd<T, Bytes>::V& acc, const typename Simd<T, Bytes>::V& a,
                                         const typename Simd<T, Bytes>::V& x)
{
    if constexpr (!Fused) {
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
template <class T, int Bytes, bool Avx2, bool Fused, bool Tf32>
[[gnu::always_inline]] inline void row_panel(const RowPanel<T>& p)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W;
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
            const T xj = operand<Tf32>(p.x[j * p.incx]);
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
                voperand<Tf32, T, Bytes>(a);
                vload(c, acc + i);
                vmadd<Fused, Avx2, T, Bytes>(c, a, xv);
                vstore(acc + i, c);
            }
            for (; i < rows; ++i) acc[i] = madd<Fused>(acc[i], operand<Tf32>(col[i]), xj);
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

// One column's step on the chains of its layout, element by element.
template <bool Fused, bool Tf32, int X, class T>
[[gnu::always_inline]] inline void scalar_step(T* acc, const T* a, const T* x, int cnt, ChainLayout layout)
{
    if (layout == ChainLayout::runs) {
        for (int g = 0; g * X < cnt; ++g) {
            T t = acc[g];
            for (int e = 0; e < X && g * X + e < cnt; ++e)
                t = madd<Fused>(t, operand<Tf32>(a[g * X + e]), operand<Tf32>(x[g * X + e]));
            acc[g] = t;
        }
    } else {
        for (int l = 0; 4 * l < cnt; ++l) {
            T t[2] = {acc[2 * l], acc[2 * l + 1]};
            for (int e = 0; e < 4 && 4 * l + e < cnt; ++e)
                t[e & 1] = madd<Fused>(t[e & 1], operand<Tf32>(a[4 * l + e]), operand<Tf32>(x[4 * l + e]));
            acc[2 * l] = t[0];
            acc[2 * l + 1] = t[1];
        }
    }
}

template <class T, bool Fused, bool Tf32, int X>
[[gnu::always_inline]] inline void scalar_chains(const ColumnChains<T>& c, const Steps& steps, int firstCol)
{
    for (int col = firstCol; col < c.cols; ++col) {
        const T* const a = c.A + col * c.lda;
        T* const acc = c.acc + static_cast<long long>(col) * c.chains;
        for (int k = 0; k < steps.count(); ++k) {
            const int step = steps.at(k);
            const long long base = static_cast<long long>(step) * c.S;
            scalar_step<Fused, Tf32, X>(acc, a + base, c.x + base, steps.rows(step, c.S), c.layout);
        }
    }
}

// One chain per position of a step, the positions in vectors of Bytes. Eight
// columns go step by step together, so that consecutive steps of one chain do
// not wait on each other.
template <class T, int Bytes, bool Avx2, bool Fused, bool Tf32>
[[gnu::always_inline]] inline void unit_chains(const ColumnChains<T>& c, const Steps& steps, int firstStep)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W, kColumns = 8;
    // Each column is read as a stream: the elements `ahead` of it are fetched
    // as it goes (4 KiB in all over the columns going together), the first
    // ones all at once.
    constexpr int kLine = 64 / int(sizeof(T));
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
                    voperand<Tf32, T, Bytes>(av);
                    voperand<Tf32, T, Bytes>(xv);
                    vload(cv, acc + p);
                    vmadd<Fused, Avx2, T, Bytes>(cv, av, xv);
                    vstore(acc + p, cv);
                }
                for (int p = whole; p < cnt; ++p)
                    acc[p] = madd<Fused>(acc[p], operand<Tf32>(a[p]), operand<Tf32>(x[p]));
            }
        }
    }
}

// Steps of one vector (Bytes = S elements): eight columns at a time keep their
// chains in registers through all the whole steps; the partial step and the
// columns past the last eight go through unit_chains.
template <class T, int Bytes, bool Avx2, bool Fused, bool Tf32>
[[gnu::always_inline]] inline void narrow_chains(const ColumnChains<T>& c, const Steps& steps)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int kColumns = 8, kStepsPerLine = 64 / Bytes > 0 ? 64 / Bytes : 1;
    const int S = c.S;
    const int grouped = steps.waveOrder ? 0 : c.cols / kColumns * kColumns;
    for (int col0 = 0; col0 < grouped; col0 += kColumns) {
        const T* a[kColumns];
        V acc[kColumns];
        for (int q = 0; q < kColumns; ++q) {
            a[q] = c.A + (col0 + q) * c.lda;
            vload(acc[q], c.acc + static_cast<long long>(col0 + q) * c.chains);
            for (int r = 0; r < std::min(c.rows, 512 / int(sizeof(T))); r += 64 / int(sizeof(T)))
                __builtin_prefetch(a[q] + r);
        }
        for (int k = 0; k < steps.full; ++k) {
            const long long base = static_cast<long long>(k) * S;
            if (k % kStepsPerLine == 0 && base + 512 / int(sizeof(T)) < c.rows)
                for (int q = 0; q < kColumns; ++q) __builtin_prefetch(a[q] + base + 512 / int(sizeof(T)));
            V xv;
            vload(xv, c.x + base);
            voperand<Tf32, T, Bytes>(xv);
#pragma GCC unroll 8
            for (int q = 0; q < kColumns; ++q) {
                V av;
                vload(av, a[q] + base);
                voperand<Tf32, T, Bytes>(av);
                vmadd<Fused, Avx2, T, Bytes>(acc[q], av, xv);
            }
        }
        for (int q = 0; q < kColumns; ++q) vstore(c.acc + static_cast<long long>(col0 + q) * c.chains, acc[q]);
    }
    // The partial step of the grouped columns, then every step of the others.
    if (steps.rest > 0 && grouped > 0) {
        ColumnChains<T> rest = c;
        rest.cols = grouped;
        unit_chains<T, Bytes, Avx2, Fused, Tf32>(rest, Steps{0, steps.rest, false}, steps.full);
    }
    if (grouped < c.cols) {
        ColumnChains<T> others = c;
        others.A += grouped * c.lda, others.acc += static_cast<long long>(grouped) * c.chains;
        others.cols = c.cols - grouped;
        unit_chains<T, Bytes, Avx2, Fused, Tf32>(others, steps, 0);
    }
}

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

template <class T, int Bytes>
[[gnu::always_inline]] inline T waves_tree(T* v, int nb)
{
    const int waves = nb / 64;
    for (int w = 0; w < waves; ++w) v[w] = tree<T, Bytes>(v + 64 * w, 64);
    return tree<T, Bytes>(v, waves);
}

template <class T, int Bytes, bool Avx2, bool Fused, bool Tf32>
[[gnu::always_inline]] inline void column_chains(const ColumnChains<T>& c)
{
    constexpr int W = Simd<T, Bytes>::W;
    const Steps steps{c.rows / c.S, c.rows % c.S, c.waveOrder};

    if (c.layout == ChainLayout::pairs) return scalar_chains<T, Fused, Tf32, 4>(c, steps, 0);
    if (c.X == 2) return scalar_chains<T, Fused, Tf32, 2>(c, steps, 0);
    if (c.X == 4) return scalar_chains<T, Fused, Tf32, 4>(c, steps, 0);

    // One chain per position: the chains of a step are vectors of up to W
    // elements (narrower when the step is shorter than a vector).
    if (c.S > W) return unit_chains<T, Bytes, Avx2, Fused, Tf32>(c, steps, 0);
    if (c.S == W) return narrow_chains<T, Bytes, Avx2, Fused, Tf32>(c, steps);
    if constexpr (Bytes > 16) {
        if (c.S * int(sizeof(T)) == 16) return narrow_chains<T, 16, Avx2, Fused, Tf32>(c, steps);
    }
    if constexpr (Bytes > 8 && sizeof(T) == 4) {
        if (c.S == 2) return narrow_chains<T, 8, Avx2, Fused, Tf32>(c, steps);
    }
    scalar_chains<T, Fused, Tf32, 1>(c, steps, 0);
}

// ---------------------------------------------------------------- dispatch
// Fused or not, TF32 or not (single precision only): one loop each.
template <class T, int Bytes, bool Avx2>
[[gnu::always_inline]] inline void row_panel_any(const RowPanel<T>& p)
{
    if constexpr (std::is_same_v<T, float>) {
        if (p.tf32) return p.fused ? row_panel<T, Bytes, Avx2, true, true>(p) : row_panel<T, Bytes, Avx2, false, true>(p);
    }
    p.fused ? row_panel<T, Bytes, Avx2, true, false>(p) : row_panel<T, Bytes, Avx2, false, false>(p);
}

template <class T, int Bytes, bool Avx2>
[[gnu::always_inline]] inline void column_chains_any(const ColumnChains<T>& c)
{
    if constexpr (std::is_same_v<T, float>) {
        if (c.tf32)
            return c.fused ? column_chains<T, Bytes, Avx2, true, true>(c) : column_chains<T, Bytes, Avx2, false, true>(c);
    }
    c.fused ? column_chains<T, Bytes, Avx2, true, false>(c) : column_chains<T, Bytes, Avx2, false, false>(c);
}

// The two trees as one entry: waves or not.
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
    *a.result = a.waves ? waves_tree<T, Bytes>(a.v, a.nb) : tree<T, Bytes>(a.v, a.nb);
}

template <class T>
[[gnu::noinline]] void tree_base(const TreeArgs<T>& a)
{
    tree_any<T, 16>(a);
}

template <class T>
[[gnu::noinline]] void row_panel_base(const RowPanel<T>& p)
{
    row_panel_any<T, 16, false>(p);
}

template <class T>
[[gnu::noinline]] void column_chains_base(const ColumnChains<T>& c)
{
    column_chains_any<T, 16, false>(c);
}

#if defined(__x86_64__)
#define ZQ_GEMV_AVX2(f) f
template <class T>
[[gnu::noinline, gnu::target("avx2,fma")]] void tree_avx2(const TreeArgs<T>& a)
{
    tree_any<T, 32>(a);
}

template <class T>
[[gnu::noinline, gnu::target("avx2,fma")]] void row_panel_avx2(const RowPanel<T>& p)
{
    row_panel_any<T, 32, true>(p);
}

template <class T>
[[gnu::noinline, gnu::target("avx2,fma")]] void column_chains_avx2(const ColumnChains<T>& c)
{
    column_chains_any<T, 32, true>(c);
}
#else
#define ZQ_GEMV_AVX2(f) nullptr
#endif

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

// The widest path the caller asks for that this build has.
template <class Args>
void run_on(Isa isa, const Args& a, void (*base)(const Args&), [[maybe_unused]] void (*avx2)(const Args&))
{
#if defined(__x86_64__)
    if (isa == Isa::avx2) return avx2(a);
#endif
    base(a);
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

template float tree_sum<float>(float*, int, Isa);
template double tree_sum<double>(double*, int, Isa);
template float block_sum<float>(float*, int, Isa);
template double block_sum<double>(double*, int, Isa);
template void accumulate_row_panel<float>(const RowPanel<float>&, Isa);
template void accumulate_row_panel<double>(const RowPanel<double>&, Isa);
template void accumulate_column_chains<float>(const ColumnChains<float>&, Isa);
template void accumulate_column_chains<double>(const ColumnChains<double>&, Isa);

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

}  // namespace zqblaslt::gemv
