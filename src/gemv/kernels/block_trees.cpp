// The trees of the GEMV kernels: a block's thread values summed in shared
// memory, by halving strides or over waves of 64 lanes, and one step of a
// column's chains straight into its tree.
#include "gemv/kernels/gemv_engines.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include <zq_types.h>

#include "gemv/kernels/engine_paths.h"
#include "gemv/kernels/engine_vectors.h"

namespace zqblaslt::gemv_impl {

using namespace engine;

namespace {

// The tree of thread values: strides of a vector and more as vectors, two
// levels at a time while both are: v[t] = (v[t] + v[t + s]) + (v[t + h] +
// v[t + h + s]) for h = s / 2 is what the two levels leave in v[t], and the
// level-s values above h are read by no later level.
template <class T, int Bytes>
[[gnu::always_inline]] inline T tree(T* v, int nb)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W;
    for (int s = nb / 2; s >= 1; s /= 2) {
        if (s >= 2 * W) {
            const int h = s / 2;
            for (int t = 0; t < h; t += W) {
                V a, b, c, d;
                vload(a, v + t);
                vload(b, v + t + s);
                vload(c, v + t + h);
                vload(d, v + t + h + s);
                a = (a + b) + (c + d);
                vstore(v + t, a);
            }
            s = h;
        } else if (s >= W) {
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

template <class T>
struct StepTreeArgs {
    StepTree<T> tree;
    T* result;
};

// The most threads a block has.
constexpr int kMostThreads = 1024;

// The block sum over waves of 64 threads: wave(w) gives wave w's sum, and
// the first wave's tree sums them.
template <class T, int Bytes, class Wave>
[[gnu::always_inline]] inline T over_waves(int nb, Wave wave)
{
    const int waves = std::min(nb, kMostThreads) / 64;
    T v[kMostThreads / 64] = {};
    for (int w = 0; w < waves; ++w) v[w] = wave(w);
    return tree<T, Bytes>(v, waves);
}

template <class T, int Bytes>
[[gnu::always_inline]] inline void tree_any(const TreeArgs<T>& a)
{
    *a.result = a.waves ? over_waves<T, Bytes>(a.nb, [&](int w) { return tree<T, Bytes>(a.v + 64 * w, 64); })
                        : tree<T, Bytes>(a.v, a.nb);
}

// One step of nb chains straight into their tree: chain t < rows holds the
// product a[t] * x[t] (one step from +0), the others +0. The products meet in
// the tree's first two levels as they are made, so no chain goes to memory.
template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline T step_tree(const E* a, const E* x, int rows, int nb, const Operand& op, bool fused)
{
    using V = typename Simd<T, Bytes>::V;
    constexpr int W = Simd<T, Bytes>::W;
    if (nb < 4 * W) {
        T v[4 * W] = {};
        for (int t = 0; t < rows; ++t)
            v[t] = madd(T(0), operand(element<T>(a, t), op), operand(element<T>(x, t), op), fused);
        return tree<T, Bytes>(v, nb);
    }
    // The products of chains t to t + W - 1 (+0 past the rows).
    auto products = [&](int t) __attribute__((always_inline)) {
        V p{};
        if (t >= rows) return p;
        V av, xv;
        if (t + W <= rows) {
            vload_from<Avx2>(av, a + t);
            vload_from<Avx2>(xv, x + t);
        } else {
            E at[W] = {}, xt[W] = {};
            std::memcpy(at, a + t, static_cast<size_t>(rows - t) * sizeof(E));
            std::memcpy(xt, x + t, static_cast<size_t>(rows - t) * sizeof(E));
            vload_from<Avx2>(av, at);
            vload_from<Avx2>(xv, xt);
        }
        voperand<T, Bytes>(av, op);
        voperand<T, Bytes>(xv, op);
        vmadd<Avx2, T, Bytes>(p, av, xv, fused);
        return p;
    };
    // The tree's first levels read the column at four places at once, which
    // is no stream to the hardware: all of it is fetched first.
    for (int r = 0; r < rows; r += 64 / int(sizeof(E))) __builtin_prefetch(a + r);
    nb = std::min(nb, kMostThreads);
    const int s = nb / 2, h = nb / 4;
    T q[kMostThreads / 4];
    for (int t = 0; t < h; t += W) {
        const V sum = (products(t) + products(t + s)) + (products(t + h) + products(t + h + s));
        vstore(q + t, sum);
    }
    return tree<T, Bytes>(q, h);
}

template <class T, int Bytes, bool Avx2, class E>
[[gnu::always_inline]] inline void step_tree_any(const StepTreeArgs<T>& a)
{
    const StepTree<T>& c = a.tree;
    const E* const A = static_cast<const E*>(c.A);
    const E* const x = static_cast<const E*>(c.x);
    const Operand op(c.tf32);
    if (!c.waves) {
        *a.result = step_tree<T, Bytes, Avx2, E>(A, x, c.rows, c.nb, op, c.fused);
        return;
    }
    *a.result = over_waves<T, Bytes>(c.nb, [&](int w) {
        const int rows = std::clamp(c.rows - 64 * w, 0, 64);
        return rows > 0 ? step_tree<T, Bytes, Avx2, E>(A + 64 * w, x + 64 * w, rows, 64, op, c.fused) : T(0);
    });
}

template <class T>
[[gnu::noinline]] void tree_base(const TreeArgs<T>& a)
{
    tree_any<T, 16>(a);
}

template <class T, class E>
[[gnu::noinline]] void step_tree_base(const StepTreeArgs<T>& a)
{
    step_tree_any<T, 16, false, E>(a);
}

#if defined(__x86_64__)
template <class T>
[[gnu::noinline, gnu::target("avx2,fma,f16c")]] void tree_avx2(const TreeArgs<T>& a)
{
    tree_any<T, 32>(a);
}

template <class T, class E>
[[gnu::noinline, gnu::target("avx2,fma,f16c")]] void step_tree_avx2(const StepTreeArgs<T>& a)
{
    step_tree_any<T, 32, true, E>(a);
}

template <class T, class E>
[[gnu::noinline, gnu::target("avx512f,avx512vl,avx512bw,avx2,fma,f16c")]] void step_tree_avx512(
    const StepTreeArgs<T>& a)
{
    step_tree_any<T, 64, true, E>(a);
}
#endif

}  // namespace

template <class T>
T tree_sum(T* v, int nb, Isa isa)
{
    T result{};
    run_on<TreeArgs<T>>(isa, {v, nb, false, &result}, &tree_base<T>, ZQ_GEMV_AVX2(&tree_avx2<T>));
    return result;
}

template <class T>
T step_tree_sum(const StepTree<T>& c, Isa isa)
{
    T result{};
    const auto run = [&](Isa path) {
        by_source<T>(c.source, [&](auto e) {
            using E = decltype(e);
            const StepTreeArgs<T> a{c, &result};
#if defined(__x86_64__)
            if (path == Isa::avx512) return step_tree_avx512<T, E>(a);
#endif
            run_on<StepTreeArgs<T>>(path, a, &step_tree_base<T, E>, ZQ_GEMV_AVX2((&step_tree_avx2<T, E>)));
        });
    };
    run(isa);
    // Halves widened in hardware keep a NaN's payload (see platform_nans).
    if (c.source == Source::half && isa != Isa::base && result != result) run(Isa::base);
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
template float step_tree_sum<float>(const StepTree<float>&, Isa);
template double step_tree_sum<double>(const StepTree<double>&, Isa);

}  // namespace zqblaslt::gemv_impl
