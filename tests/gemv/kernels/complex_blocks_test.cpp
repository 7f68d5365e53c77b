// The complex blocks of the drivers' GEMV kernels (single and double complex,
// complex int8 with single-complex sums) against literal thread-by-thread
// models of the kernels, bit for bit: each thread's chain receives its
// products (ar xr - ai xi, ai xr + ar xi) one by one in the kernel's order,
// and the block reductions add complex values part by part. Values spread
// over many scales, so that any other order of additions shows; the shapes
// leave partial vectors, partial sweeps and partial column groups, with odd,
// negative and zero increments and the conjugate of A.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <zq_launch.h>

#include "gemv/gemv_test_support.h"
#include "gemv/kernels/complex_engines.h"
#include "gemv/kernels/driver_kernels.h"
#include "gemv/kernels/mixed_blocks.h"
#include "support/complex_path_cap.h"

namespace gemv_test {
namespace {

namespace gi = zqblaslt::gemv_impl;

template <class C>
using part_t = decltype(C{}.x);

template <class C>
C cmul(C a, C b)
{
    return C{a.x * b.x - a.y * b.y, a.y * b.x + a.x * b.y};
}
template <class C>
C cadd(C a, C b)
{
    return C{a.x + b.x, a.y + b.y};
}
template <class C>
bool czero(C v)
{
    return v.x == 0 && v.y == 0;
}

// An element of A or x in the sums' type, conjugated on request.
template <class Acc, class E>
Acc wide(E v, bool conj = false)
{
    using R = part_t<Acc>;
    const R im = static_cast<R>(v.y);
    return Acc{static_cast<R>(v.x), conj ? -im : im};
}

template <class C>
void model_finish(C& y, C alpha, C s, C beta)
{
    const C t = cmul(alpha, s);
    y = !czero(beta) ? cadd(t, cmul(beta, y)) : t;
}

// The shared-memory tree, or the waves of 64 lanes then the wave sums, on
// each part of the thread values.
template <class C>
C model_reduce(const std::vector<C>& v, bool waves)
{
    using R = part_t<C>;
    const int nb = int(v.size());
    C out{};
    for (int part = 0; part < 2; ++part) {
        std::vector<R> p(nb);
        for (int t = 0; t < nb; ++t) p[t] = part ? v[t].y : v[t].x;
        (part ? out.y : out.x) = waves ? block_reduce_model(p, nb) : tree_reduce_model(p);
    }
    return out;
}

// One batch entry on host vectors: A(i, j) at A[i + j lda], x element i at
// x[i incx] from its element 0 (the highest address when incx < 0).
template <class Acc, class E>
struct Problem {
    int m, n;
    long long lda, incx, incy;
    Acc alpha, beta;
    bool conj = false;
    std::vector<E> A, xs;
    std::vector<Acc> ys;

    long long x0() const { return incx < 0 ? (long long)(xs.size() - 1) : 0; }
    long long y0() const { return incy < 0 ? (long long)(ys.size() - 1) : 0; }
    E a(long long i, long long j) const { return A[i + j * lda]; }
    Acc xv(long long i) const { return wide<Acc>(xs[x0() + i * incx]); }
    Acc& yv(std::vector<Acc>& y, long long i) const { return y[y0() + i * incy]; }

    gi::GemvEntry<Acc, E> entry(std::vector<Acc>& y) const
    {
        gi::GemvEntry<Acc, E> e;
        e.m = m, e.n = n, e.alpha = alpha, e.beta = beta, e.lda = lda, e.incx = incx, e.incy = incy;
        e.A = A.data(), e.x = xs.data() + x0(), e.y = y.data() + y0(), e.conj = conj;
        return e;
    }
};

// gemvn_kernel: chain ty of row i gets the columns of the groups of four q
// with q mod dimY == ty; the last step's slots past column n multiply column
// 0 by a zero x; the chains of a row are added in ty order.
template <class Acc, class E>
std::vector<Acc> gemvn_model(const Problem<Acc, E>& p, int dy)
{
    std::vector<Acc> y = p.ys;
    const int C = 4 * dy;
    for (int i = 0; i < p.m; ++i) {
        Acc& out = p.yv(y, i);
        if (czero(p.alpha)) {
            out = !czero(p.beta) ? cmul(p.beta, out) : Acc{};
            continue;
        }
        Acc t{};
        for (int ty = 0; ty < dy; ++ty) {
            Acc s{};
            for (int j = 0; j < p.n; ++j)
                if ((j % C) / 4 == ty) s = cadd(s, cmul(wide<Acc>(p.a(i, j)), p.xv(j)));
            if (p.n % C != 0)
                for (int c = 0; c < 4; ++c)
                    if (p.n - p.n % C + 4 * ty + c >= p.n) s = cadd(s, cmul(wide<Acc>(p.a(i, 0)), Acc{}));
            t = ty == 0 ? s : cadd(t, s);
        }
        model_finish(out, p.alpha, t, p.beta);
    }
    return y;
}

// The products of column j that rows [r0, r0 + rows) give, thread t taking
// the rows r with ((r - r0) / perThread) mod nb == t in increasing order.
template <class Acc, class E>
std::vector<Acc> thread_sums(const Problem<Acc, E>& p, int j, long long r0, int rows, int nb, int perThread)
{
    std::vector<Acc> s(nb);
    for (int r = 0; r < rows; ++r) {
        Acc& c = s[(r / perThread) % nb];
        c = cadd(c, cmul(wide<Acc>(p.a(r0 + r, j), p.conj), p.xv(r0 + r)));
    }
    return s;
}

// One y element per column from the sum that sum(j) gives, or beta y alone
// when alpha is zero.
template <class Acc, class E, class Sum>
std::vector<Acc> per_column(const Problem<Acc, E>& p, Sum sum)
{
    std::vector<Acc> y = p.ys;
    for (int j = 0; j < p.n; ++j) {
        Acc& out = p.yv(y, j);
        if (czero(p.alpha)) {
            out = !czero(p.beta) ? cmul(p.beta, out) : Acc{};
            continue;
        }
        model_finish(out, p.alpha, sum(j), p.beta);
    }
    return y;
}

// gemvt_kernel (tree) and gemvt_warp_reduce_kernel (waves), one column each.
template <class Acc, class E>
std::vector<Acc> gemvt_model(const Problem<Acc, E>& p, int nb, bool waves)
{
    return per_column(p, [&](int j) { return model_reduce(thread_sums(p, j, 0, p.m, nb, 1), waves); });
}

// gemvt_small_m_kernel: one chain over every row of a column.
template <class Acc, class E>
std::vector<Acc> small_m_model(const Problem<Acc, E>& p)
{
    return per_column(p, [&](int j) { return thread_sums(p, j, 0, p.m, 1, 1)[0]; });
}

// The small-n pair: alpha times the wave-reduced sums of 256 threads of four
// rows per 1024-row slice, then per column the slices eight at a time per
// thread (the remainder from the end), the block sum and beta y.
template <class Acc, class E>
std::vector<Acc> small_n_model(const Problem<Acc, E>& p)
{
    std::vector<Acc> y = p.ys;
    const int G = (p.m - 1) / 1024 + 1;
    for (int j = 0; j < p.n; ++j) {
        std::vector<Acc> P(G);
        for (int g = 0; g < G; ++g) {
            if (czero(p.alpha)) continue;
            const int rows = std::min(1024, p.m - 1024 * g);
            P[g] = cmul(p.alpha, model_reduce(thread_sums(p, j, 1024LL * g, rows, 256, 4), true));
        }
        std::vector<Acc> v(256);
        for (int t = 0; t < 256; ++t) {
            for (int i = 8 * t; i < G - G % 8; i += 8 * 256)
                for (int k = 0; k < 8; ++k) v[t] = cadd(v[t], P[i + k]);
            if (t < G % 8) v[t] = cadd(v[t], P[G - 1 - t]);
        }
        const Acc s = model_reduce(v, true);
        Acc& out = p.yv(y, j);
        out = !czero(p.beta) ? cadd(s, cmul(p.beta, out)) : s;
    }
    return y;
}

template <class E>
E element_value(std::mt19937& rng, bool large)
{
    if constexpr (std::is_same_v<E, char2>) {
        // Large: parts near 127 of one sign, so that sums pass 2^24 and round.
        const int lo = large ? 120 : -128, hi = 127;
        std::uniform_int_distribution<int> d(lo, hi);
        return char2{static_cast<signed char>(d(rng)), static_cast<signed char>(d(rng))};
    } else {
        const auto v = order_sensitive_values<part_t<E>>(2, rng, large ? 20 : 12);
        return E{v[0], v[1]};
    }
}

template <class Acc>
bool same_complex(const std::vector<Acc>& expected, const std::vector<Acc>& actual, std::string& where)
{
    for (size_t i = 0; i < expected.size(); ++i) {
        const Acc e = expected[i], a = actual[i];
        const bool same = (std::memcmp(&e.x, &a.x, sizeof e.x) == 0 || (std::isnan(e.x) && std::isnan(a.x))) &&
                          (std::memcmp(&e.y, &a.y, sizeof e.y) == 0 || (std::isnan(e.y) && std::isnan(a.y)));
        if (!same) {
            where = "element " + std::to_string(i) + ": expected " + std::to_string(e.x) + "," +
                    std::to_string(e.y) + " got " + std::to_string(a.x) + "," + std::to_string(a.y);
            return false;
        }
    }
    return true;
}

enum class Block { gemvn64x16, gemvn64x4, gemvn4x4, tree256, waves1024, smallM, smallN };

struct Case {
    Block block;
    int m, n;
    long long ldaPlus, incx, incy;
    bool conj, large;
    int alphaKind;  // 0: general, 1: zero alpha
    bool betaZero;  // beta zero with NaN in y
};

template <class Acc, class E>
Problem<Acc, E> make_problem(const Case& c, std::mt19937& rng)
{
    using R = part_t<Acc>;
    const bool transposed = c.block != Block::gemvn64x16 && c.block != Block::gemvn64x4 && c.block != Block::gemvn4x4;
    const int lenX = transposed ? c.m : c.n, lenY = transposed ? c.n : c.m;
    Problem<Acc, E> p{c.m, c.n, c.m + c.ldaPlus, c.incx, c.incy, {}, {}, c.conj, {}, {}, {}};
    p.A.resize(size_t(p.lda) * c.n);
    for (E& v : p.A) v = element_value<E>(rng, c.large);
    p.xs.resize(size_t(lenX - 1) * std::max<long long>(std::abs(c.incx), 1) + 1);
    for (E& v : p.xs) v = element_value<E>(rng, c.large);
    p.ys.resize(size_t(lenY - 1) * std::abs(c.incy) + 1);
    const auto ys = order_sensitive_values<R>(2 * p.ys.size(), rng);
    for (size_t i = 0; i < p.ys.size(); ++i)
        p.ys[i] = c.betaZero ? Acc{std::nanf(""), std::nanf("")} : Acc{ys[2 * i], ys[2 * i + 1]};
    const auto s = order_sensitive_values<R>(4, rng, 2);
    p.alpha = c.alphaKind == 1 ? Acc{} : Acc{s[0], s[1]};
    p.beta = c.betaZero ? Acc{} : Acc{s[2], s[3]};
    return p;
}

template <class Acc, class E>
void run_case(const Case& c, unsigned seed)
{
    std::mt19937 rng(seed);
    const Problem<Acc, E> p = make_problem<Acc, E>(c, rng);
    std::vector<Acc> expected, y = p.ys;
    const gi::GemvEntry<Acc, E> e = p.entry(y);
    switch (c.block) {
    case Block::gemvn64x16:
    case Block::gemvn64x4:
    case Block::gemvn4x4: {
        const int dx = c.block == Block::gemvn4x4 ? 4 : 64, dy = c.block == Block::gemvn64x16 ? 16 : 4;
        for (unsigned b = 0; b * 4LL * dx < c.m; ++b) gi::gemvn_block(b, e, dx, dy, false);
        expected = gemvn_model(p, dy);
        break;
    }
    case Block::tree256:
    case Block::waves1024: {
        const bool waves = c.block == Block::waves1024;
        for (int j = 0; j < c.n; ++j)
            gi::gemvt_block(j, e, waves ? 1024 : 256, waves ? gi::ColumnReduce::waves : gi::ColumnReduce::tree,
                            false);
        expected = gemvt_model(p, waves ? 1024 : 256, waves);
        break;
    }
    case Block::smallM:
        gi::gemvt_small_m_block(e, false);
        expected = small_m_model(p);
        break;
    case Block::smallN: {
        const unsigned G = unsigned((c.m - 1) / 1024 + 1);
        std::vector<Acc> work(size_t(G) * c.n);
        gi::GemvEntry<Acc, E> sums = e;
        for (unsigned g = 0; g < G; ++g) gi::gemvt_small_n_block(g, G, sums, work.data(), false);
        for (int j = 0; j < c.n; ++j)
            gi::gemvt_small_n_reduce_block(&y[p.y0() + j * c.incy], p.beta, &work[size_t(j) * G], int(G), 8, 256,
                                           256);
        expected = small_n_model(p);
        break;
    }
    }
    std::string where;
    EXPECT_TRUE(same_complex(expected, y, where)) << where;
}

template <class Acc, class E>
struct Combo {
    using Scalar = Acc;
    using Element = E;
};

// f(path) on every vector width this processor has, the widest restored after.
template <class F>
void on_every_complex_path(F f)
{
    for (int path = 0; path <= int(gi::widest_complex_path()); ++path) {
        gi::cap_complex_path(gi::ComplexPath(path));
        f(path);
    }
    gi::cap_complex_path(gi::ComplexPath::avx512);
}

template <class C>
struct ComplexBlocks : ::testing::Test {};
using ComplexCombos = ::testing::Types<Combo<float2, float2>, Combo<float2, char2>, Combo<double2, double2>>;
TYPED_TEST_SUITE(ComplexBlocks, ComplexCombos);

TYPED_TEST(ComplexBlocks, MatchTheThreadModels)
{
    using Acc = typename TypeParam::Scalar;
    using E = typename TypeParam::Element;
    const Case kCases[] = {
        // Non-transposed tiles: partial row vectors, partial column groups, strided and reversed x, y.
        {Block::gemvn64x16, 300, 70, 3, 1, 1, false, false, 0, false},
        {Block::gemvn64x16, 256, 64, 0, -3, 2, false, true, 0, false},
        {Block::gemvn64x16, 257, 131, 1, 0, -1, false, false, 0, false},
        {Block::gemvn64x16, 45, 9, 0, 1, 1, false, false, 0, true},
        {Block::gemvn64x16, 100, 20, 0, 2, 1, false, false, 1, false},
        {Block::gemvn64x4, 1100, 3, 5, -1, 1, false, true, 0, false},
        {Block::gemvn64x4, 515, 17, 0, 1, 3, false, false, 0, false},
        {Block::gemvn4x4, 7, 5, 2, 1, 1, false, false, 0, false},
        {Block::gemvn4x4, 16, 8, 0, -2, -1, false, false, 0, true},
        // Transposed columns: one and several sweeps, a partial last sweep, conjugates.
        {Block::tree256, 300, 5, 1, 1, 2, false, false, 0, false},
        {Block::tree256, 256, 4, 0, -1, 1, true, true, 0, false},
        {Block::tree256, 2049, 3, 3, 3, 1, true, false, 0, false},
        {Block::tree256, 13, 3, 0, 1, -1, false, false, 0, true},
        {Block::tree256, 90, 3, 0, 0, 1, true, false, 1, false},
        {Block::waves1024, 1500, 3, 2, 1, 1, true, true, 0, false},
        {Block::waves1024, 6001, 2, 0, -2, 1, false, false, 0, false},
        {Block::smallM, 64, 9, 1, 1, 1, true, false, 0, false},
        {Block::smallM, 7, 3, 0, -1, 2, false, false, 0, true},
        {Block::smallN, 2500, 3, 1, 1, 1, true, true, 0, false},
        {Block::smallN, 9000, 2, 0, -1, -2, false, false, 0, false},
        {Block::smallN, 1027, 2, 0, 2, 1, false, false, 1, true},
    };
    on_every_complex_path([&](int path) {
        unsigned seed = 11;
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << "path " << path << " block " << int(c.block) << " " << c.m << "x"
                                            << c.n << " lda+" << c.ldaPlus << " incx " << c.incx << " incy "
                                            << c.incy << (c.conj ? " conj" : "") << (c.large ? " large" : "")
                                            << (c.alphaKind ? " alpha 0" : "") << (c.betaZero ? " beta 0" : ""));
            run_case<Acc, E>(c, seed++);
        }
    });
}

// Launched over grids of many columns: a block takes over the blocks that
// follow it in its worker's run and sums their columns together, several at
// a time, and every y element keeps its bits (one sweep and several, partial
// groups of columns, strided x and conjugates).
template <auto kernel, class Acc, class E>
void launch_on_grid(const Problem<Acc, E>& p, Acc* y, dim3 grid, dim3 block)
{
    Handle h;
    DeviceArray<E> A(p.A.size()), x(p.xs.size());
    DeviceArray<Acc> dy(p.ys.size());
    std::copy(p.A.begin(), p.A.end(), A.data);
    std::copy(p.xs.begin(), p.xs.end(), x.data);
    std::copy(p.ys.begin(), p.ys.end(), dy.data);
    zq::launch<kernel>(grid, block, 0, h.ctx()->stream, p.m, p.n, p.alpha, 0LL, static_cast<const E*>(A.data), 0LL,
                       int(p.lda), 0LL, static_cast<const E*>(x.data), p.x0(), int(p.incx), 0LL, p.beta, 0LL,
                       dy.data, p.y0(), int(p.incy), 0LL);
    h.sync();
    std::copy(dy.data, dy.data + p.ys.size(), y);
}

template <class Acc, class E, bool Conj, bool Waves>
void launch_transposed(const Problem<Acc, E>& p, Acc* y)
{
    constexpr int kThreads = Waves ? 1024 : 256;
    constexpr auto kernel = Waves ? &gemvt_warp_reduce_kernel<false, Conj, kThreads, Acc, Acc, E, Acc>
                                  : &gemvt_kernel<false, Conj, kThreads, Acc, Acc, E, Acc>;
    launch_on_grid<kernel>(p, y, dim3(p.n, 1, 1), dim3(kThreads, 1, 1));
}

TYPED_TEST(ComplexBlocks, ManyColumnsOnTheGrid)
{
    using Acc = typename TypeParam::Scalar;
    using E = typename TypeParam::Element;
    const Case kCases[] = {
        {Block::tree256, 256, 203, 0, 1, 1, false, false, 0, false},
        {Block::tree256, 300, 77, 2, -3, 2, true, true, 0, false},
        {Block::tree256, 13, 150, 0, 2, -1, true, false, 0, true},
        {Block::tree256, 1100, 41, 1, 1, 1, false, false, 0, false},
        {Block::waves1024, 2100, 38, 0, 1, 1, true, false, 0, false},
    };
    on_every_complex_path([&](int path) {
        unsigned seed = 40;
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << "path " << path << " " << c.m << "x" << c.n << " incx " << c.incx
                                            << (c.conj ? " conj" : ""));
            std::mt19937 rng(seed++);
            const Problem<Acc, E> p = make_problem<Acc, E>(c, rng);
            std::vector<Acc> y = p.ys;
            const bool waves = c.block == Block::waves1024;
            if (waves && c.conj) launch_transposed<Acc, E, true, true>(p, y.data());
            if (waves && !c.conj) launch_transposed<Acc, E, false, true>(p, y.data());
            if (!waves && c.conj) launch_transposed<Acc, E, true, false>(p, y.data());
            if (!waves && !c.conj) launch_transposed<Acc, E, false, false>(p, y.data());
            std::string where;
            EXPECT_TRUE(same_complex(gemvt_model(p, waves ? 1024 : 256, waves), y, where)) << where;
        }
    });
}

// Grids of many row blocks: a block takes over the row blocks that follow it
// in its worker's run as one strip (a partial last block, tail slots past the
// last column, a reversed x).
TYPED_TEST(ComplexBlocks, ManyRowBlocksOnTheGrid)
{
    using Acc = typename TypeParam::Scalar;
    using E = typename TypeParam::Element;
    const Case kCases[] = {
        {Block::gemvn64x16, 256 * 37 + 5, 70, 1, -3, 2, false, false, 0, false},
        {Block::gemvn64x16, 256 * 24, 129, 0, 1, 1, false, true, 0, true},
    };
    on_every_complex_path([&](int path) {
        unsigned seed = 60;
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << "path " << path << " " << c.m << "x" << c.n << " incx " << c.incx);
            std::mt19937 rng(seed++);
            const Problem<Acc, E> p = make_problem<Acc, E>(c, rng);
            std::vector<Acc> y = p.ys;
            launch_on_grid<&gemvn_kernel<false, 64, 16, int, Acc, Acc, E, Acc>>(
                p, y.data(), dim3((c.m - 1) / 256 + 1, 1, 1), dim3(64, 16, 1));
            std::string where;
            EXPECT_TRUE(same_complex(gemvn_model(p, 16), y, where)) << where;
        }
    });
}

}  // namespace
}  // namespace gemv_test
