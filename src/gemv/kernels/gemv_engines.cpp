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

// The AVX2 form is only ever inlined into the functions compiled for AVX2 and
// FMA; its own (never emitted) body would pass 32-byte vectors without AVX.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <bool Fused, bool Avx2, class T, int Bytes>
[[gnu::always_inline]] inline void vmadd(typename Simd<T, Bytes>::V& acc, const typename Simd<T, Bytes>::V& a,
                                         const typename Simd<T, Bytes>::V& x)
{
    if constexpr (!Fused) {
        acc = acc + a * x;
    } else if constexpr (Avx2) {
#if defined(__x86_64__)
        if constexpr (sizeof(T) == 4) {
            acc = __builtin_ia32_vfmaddps256(a, x, acc);
        } else {
            acc = __builtin_ia32_vfmaddpd256(a, x, acc);
        }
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
    int pos = 0;  // j mod S
    for (int j = 0; j < p.cols; ++j) {
        const int g = pos / p.X;
        if (++pos == p.S) pos = 0;
        const T xj = operand<Tf32>(p.x[j * p.incx]);
        V xv;
        vsplat(xv, xj);
        T* const acc = p.acc + static_cast<long long>(g) * p.stride;
        const T* const col = p.A + j * p.lda;
        int i = 0;
        for (; i + W <= p.rows; i += W) {
            V a, c;
            vload(a, col + i);
            voperand<Tf32, T, Bytes>(a);
            vload(c, acc + i);
            vmadd<Fused, Avx2, T, Bytes>(c, a, xv);
            vstore(acc + i, c);
        }
        for (; i < p.rows; ++i) acc[i] = madd<Fused>(acc[i], operand<Tf32>(col[i]), xj);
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

template <class T, int Bytes, bool Avx2, bool Fused, bool Tf32>
[[gnu::always_inline]] inline void column_chains(const ColumnChains<T>& c)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W;
    const Steps steps{c.rows / c.S, c.rows % c.S, c.waveOrder};

    if (c.layout == ChainLayout::pairs) return scalar_chains<T, Fused, Tf32, 4>(c, steps, 0);
    if (c.X == 2) return scalar_chains<T, Fused, Tf32, 2>(c, steps, 0);
    if (c.X == 4) return scalar_chains<T, Fused, Tf32, 4>(c, steps, 0);

    // One chain per position: the chains of a step are a vector.
    if (c.S >= W) {
        for (int col = 0; col < c.cols; ++col) {
            const T* const a = c.A + col * c.lda;
            T* const acc = c.acc + static_cast<long long>(col) * c.chains;
            for (int k = 0; k < steps.count(); ++k) {
                const int step = steps.at(k);
                const long long base = static_cast<long long>(step) * c.S;
                const int cnt = steps.rows(step, c.S);
                int p = 0;
                for (; p + W <= cnt; p += W) {
                    V av, xv, cv;
                    vload(av, a + base + p);
                    vload(xv, c.x + base + p);
                    voperand<Tf32, T, Bytes>(av);
                    voperand<Tf32, T, Bytes>(xv);
                    vload(cv, acc + p);
                    vmadd<Fused, Avx2, T, Bytes>(cv, av, xv);
                    vstore(acc + p, cv);
                }
                for (; p < cnt; ++p)
                    acc[p] = madd<Fused>(acc[p], operand<Tf32>(a[base + p]), operand<Tf32>(c.x[base + p]));
            }
        }
        return;
    }

    // Steps shorter than a vector: P columns share one vector, four vectors at
    // a time so that consecutive steps of one chain do not wait on each other.
    // A partial step is padded with zeros, whose products add nothing.
    const int P = W / c.S;
    constexpr int kVectors = 4;
    const int packed = c.cols / P * P;
    for (int col0 = 0; col0 < packed; col0 += kVectors * P) {
        const int vectors = std::min(kVectors, (packed - col0) / P);
        V acc[kVectors];
        for (int v = 0; v < vectors; ++v) vload(acc[v], c.acc + static_cast<long long>(col0 + v * P) * c.S);
        for (int k = 0; k < steps.count(); ++k) {
            const int step = steps.at(k);
            const long long base = static_cast<long long>(step) * c.S;
            const int cnt = steps.rows(step, c.S);
            alignas(64) T xs[W] = {};
            for (int q = 0; q < P; ++q) std::memcpy(xs + q * c.S, c.x + base, cnt * sizeof(T));
            V xv;
            vload(xv, xs);
            voperand<Tf32, T, Bytes>(xv);
            for (int v = 0; v < vectors; ++v) {
                alignas(64) T as[W] = {};
                for (int q = 0; q < P; ++q)
                    std::memcpy(as + q * c.S, c.A + (col0 + v * P + q) * c.lda + base, cnt * sizeof(T));
                V av;
                vload(av, as);
                voperand<Tf32, T, Bytes>(av);
                vmadd<Fused, Avx2, T, Bytes>(acc[v], av, xv);
            }
        }
        for (int v = 0; v < vectors; ++v) vstore(c.acc + static_cast<long long>(col0 + v * P) * c.S, acc[v]);
    }
    scalar_chains<T, Fused, Tf32, 1>(c, steps, packed);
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
