// The accumulation engines on both instruction paths: every chain must equal,
// bit for bit, its products added one by one in its order from +0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "gemv/gemv_test_support.h"
#include "gemv/kernels/gemv_engines.h"

namespace gemv_test {
namespace {

using namespace zqblaslt::gemv_impl;

template <class T>
T step(T acc, T a, T x, bool fused, bool tf32)
{
    a = rd(a, tf32), x = rd(x, tf32);
    return fused ? std::fma(a, x, acc) : acc + a * x;
}

std::vector<Isa> paths()
{
    std::vector<Isa> p{Isa::base};
    if (best_isa() != Isa::base) p.push_back(Isa::avx2);
    if (best_isa() == Isa::avx512) p.push_back(Isa::avx512);
    return p;
}

const char* name(Isa isa)
{
    return isa == Isa::avx512 ? "avx512" : isa == Isa::avx2 ? "avx2" : "base";
}

// Plain-loop chains of a row panel: group (j mod S) / X of row i takes
// A(i, j) * x[j * incx] for j in increasing order.
template <class T>
std::vector<T> row_panel_reference(const T* A, long long lda, int rows, const T* x, long long incx, int cols, int S,
                                   int X, bool fused, bool tf32)
{
    std::vector<T> acc(size_t(S / X) * rows, T(0));
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) {
            T& a = acc[size_t(j % S / X) * rows + i];
            a = step(a, A[i + j * lda], x[j * incx], fused, tf32);
        }
    return acc;
}

// Plain-loop column chains: per column, the steps in their order, and the
// positions of a step in increasing order, each into the chain its layout
// names (pairs: the even and odd elements of runs of max(X, 4)).
template <class T>
std::vector<T> column_chains_reference(const T* A, long long lda, int cols, const T* x, int rows, int S, int X,
                                       ChainLayout layout, bool waveOrder, bool fused, bool tf32)
{
    const int run = std::max(X, 4);
    const int chains = layout == ChainLayout::pairs ? S / run * 2 : S / X;
    auto chain_of = [&](int p) { return layout == ChainLayout::pairs ? p / run * 2 + p % 2 : p / X; };
    const int full = rows / S;
    std::vector<int> order;
    for (int k = 0; k * S < rows; ++k) order.push_back(k);
    if (waveOrder) {
        order.clear();
        for (int k = full - 1; k >= 0; --k) order.push_back(k);
        if (rows % S) order.push_back(full);
    }
    std::vector<T> acc(size_t(chains) * cols, T(0));
    for (int col = 0; col < cols; ++col)
        for (int k : order)
            for (int p = 0; p < S && k * S + p < rows; ++p) {
                const int r = k * S + p;
                T& a = acc[size_t(col) * chains + chain_of(p)];
                a = step(a, A[r + col * lda], x[r], fused, tf32);
            }
    return acc;
}

template <class T>
using Engines = Precision<T>;
TYPED_TEST_SUITE(Engines, Precisions);

TYPED_TEST(Engines, RowPanel)
{
    using T = TypeParam;
    std::mt19937 rng(1);
    struct Case {
        int rows, cols, S, X;
        long long incx;
    };
    // Runs of X columns go through the rows together, at most eight at a time:
    // runs cut by the column count and longer runs cut in two.
    // Fresh chains are written, never read (the scratch holds NaN), groups
    // without columns included; a row of -0 elements checks that a chain's
    // first product is still added to +0.
    // Panels of 128 rows or more (the widest lanes) with a tail past their
    // groups of four vectors and past their last vector.
    const Case kCases[] = {{64, 37, 4, 1, 1},   {13, 70, 64, 4, -3}, {256, 9, 16, 2, 2}, {1, 1, 4, 4, 1},
                           {40, 50, 32, 16, 1}, {19, 23, 12, 3, -1}, {24, 5, 32, 4, 1},  {150, 11, 8, 8, 1}};
    for (const Case& c : kCases)
        for (bool fused : {false, true})
            for (bool tf32 : {false, std::is_same_v<T, float>})
                for (bool fresh : {false, true}) {
                    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " S " << c.S << " X " << c.X
                                                    << (fresh ? " fresh" : ""));
                    const long long lda = c.rows + 3;
                    std::vector<T> A = order_sensitive_values<T>(size_t(lda) * c.cols, rng);
                    if (fresh)
                        for (int j = 0; j < c.cols; ++j) A[size_t(j) * lda] = T(-0.0);
                    const std::vector<T> xs = order_sensitive_values<T>(size_t(c.cols) * std::abs(c.incx), rng);
                    const T* x = xs.data() + (c.incx < 0 ? (c.cols - 1) * -c.incx : 0);
                    const std::vector<T> expected =
                        row_panel_reference(A.data(), lda, c.rows, x, c.incx, c.cols, c.S, c.X, fused, tf32);
                    for (Isa isa : paths()) {
                        std::vector<T> acc(expected.size(), fresh ? std::numeric_limits<T>::quiet_NaN() : T(0));
                        accumulate_row_panel(RowPanel<T>{acc.data(), c.rows, A.data(), lda, c.rows, x, c.incx,
                                                         c.cols, c.S, c.X, fused, tf32, Source::native, fresh},
                                             isa);
                        EXPECT_TRUE(same_values(expected, acc)) << name(isa);
                    }
                }
}

TYPED_TEST(Engines, ColumnChains)
{
    using T = TypeParam;
    std::mt19937 rng(2);
    struct Case {
        int cols, rows, S, X;
        ChainLayout layout;
        bool waveOrder;
    };
    const Case kCases[] = {
        {3, 1000, 256, 1, ChainLayout::runs, false}, {9, 37, 4, 1, ChainLayout::runs, false},
        {5, 21, 1, 1, ChainLayout::runs, false},     {4, 300, 64, 2, ChainLayout::runs, false},
        {2, 1030, 1024, 4, ChainLayout::runs, false}, {3, 200, 64, 1, ChainLayout::runs, true},
        {2, 260, 128, 1, ChainLayout::runs, true},   {3, 600, 256, 1, ChainLayout::pairs, true},
        {11, 8, 2, 1, ChainLayout::runs, false},
        // Vector lanes over runs and pairs: steps cut inside a chunk of
        // lanes, runs of eight, pairs of runs of eight, steps narrower than
        // a chunk.
        {5, 75, 32, 4, ChainLayout::runs, false},   {3, 700, 128, 8, ChainLayout::runs, false},
        {2, 1100, 512, 8, ChainLayout::pairs, true}, {9, 333, 128, 4, ChainLayout::pairs, true},
        {4, 50, 8, 4, ChainLayout::runs, false},    {10, 64, 32, 2, ChainLayout::runs, true},
        // Groups of eight columns whose chains stay in registers through the
        // whole steps (one, two and four chunks a step; steps of one 32-byte
        // chunk, as in short columns), then a partial step.
        {17, 1000, 128, 4, ChainLayout::runs, false}, {8, 700, 256, 4, ChainLayout::runs, true},
        {9, 270, 32, 4, ChainLayout::runs, false},
    };
    for (const Case& c : kCases)
        for (bool fused : {false, true})
            for (bool tf32 : {false, std::is_same_v<T, float>}) {
                SCOPED_TRACE(testing::Message() << c.cols << " columns of " << c.rows << " S " << c.S << " X " << c.X);
                const long long lda = c.rows + 1;
                const std::vector<T> A = order_sensitive_values<T>(size_t(lda) * c.cols, rng);
                const std::vector<T> x = order_sensitive_values<T>(size_t(c.rows), rng);
                const int run = std::max(c.X, 4);  // pairs: even and odd elements of runs of this many
                const int chains = c.layout == ChainLayout::pairs ? c.S / run * 2 : c.S / c.X;
                const std::vector<T> expected = column_chains_reference(A.data(), lda, c.cols, x.data(), c.rows, c.S,
                                                                        c.X, c.layout, c.waveOrder, fused, tf32);
                for (Isa isa : paths()) {
                    std::vector<T> acc(expected.size(), T(0));
                    accumulate_column_chains(ColumnChains<T>{acc.data(), chains, A.data(), lda, c.cols, x.data(),
                                                             c.rows, c.S, c.X, c.layout, c.waveOrder, fused, tf32},
                                             isa);
                    EXPECT_TRUE(same_values(expected, acc)) << name(isa);
                }
            }
}

// The block reductions: the halving tree of nb values, and the waves of 64
// halved first, then their sums; every path gives the plain loops' bits.
TYPED_TEST(Engines, BlockReductions)
{
    using T = TypeParam;
    std::mt19937 rng(4);
    auto halve = [](T* v, int nb) {
        for (int s = nb / 2; s >= 1; s /= 2)
            for (int t = 0; t < s; ++t) v[t] = v[t] + v[t + s];
        return v[0];
    };
    for (int nb : {2, 8, 32, 64, 128, 256, 1024}) {
        SCOPED_TRACE(testing::Message() << nb << " threads");
        const std::vector<T> values = order_sensitive_values<T>(size_t(nb), rng);
        std::vector<T> ref = values;
        const T tree = halve(ref.data(), nb);
        T waves = T(0);
        if (nb % 64 == 0) {
            ref = values;
            for (int w = 0; w < nb / 64; ++w) ref[w] = halve(ref.data() + 64 * w, 64);
            waves = halve(ref.data(), nb / 64);
        }
        for (Isa isa : paths()) {
            std::vector<T> v = values;
            EXPECT_TRUE(same_values(std::vector<T>{tree}, std::vector<T>{tree_sum(v.data(), nb, isa)}))
                << name(isa);
            if (nb % 64 != 0) continue;
            v = values;
            EXPECT_TRUE(same_values(std::vector<T>{waves}, std::vector<T>{block_sum(v.data(), nb, isa)}))
                << name(isa);
        }
    }
}

// A column of at most one step: every chain takes one product from +0 (the
// chains past the rows none) and the tree or the waves sum them, as the plain
// loops do, vector tails and TF32 operands included.
TYPED_TEST(Engines, OneStepTrees)
{
    using T = TypeParam;
    std::mt19937 rng(6);
    const std::vector<bool> tf32s = std::is_same_v<T, float> ? std::vector<bool>{false, true} : std::vector<bool>{false};
    for (int nb : {8, 64, 256, 1024})
        for (int rows : {1, 7, nb / 4 + 3, nb / 2, nb - 1, nb}) {
            if (rows < 1 || rows > nb) continue;
            const std::vector<T> a = order_sensitive_values<T>(size_t(rows), rng);
            const std::vector<T> x = order_sensitive_values<T>(size_t(rows), rng);
            for (bool waves : {false, true}) {
                if (waves && nb % 64 != 0) continue;
                for (bool fused : {false, true})
                    for (bool tf32 : tf32s) {
                        SCOPED_TRACE(testing::Message() << nb << " threads, " << rows << " rows, waves " << waves
                                                        << ", fused " << fused << ", tf32 " << tf32);
                        std::vector<T> p(size_t(nb), T(0));
                        for (int t = 0; t < rows; ++t) p[t] = step(T(0), a[t], x[t], fused, tf32);
                        const T expected = waves ? block_reduce_model(p, nb) : tree_reduce_model(p);
                        for (Isa isa : paths())
                            EXPECT_TRUE(same_values(std::vector<T>{expected},
                                                    std::vector<T>{step_tree_sum(
                                                        StepTree<T>{a.data(), x.data(), rows, nb, waves, fused, tf32},
                                                        isa)}))
                                << name(isa);
                    }
            }
        }
}

// 16-bit A and x widened inside the engines' loads: the chains equal those of
// the widened values, on every path and layout.
TEST(EngineSources, SixteenBitElements)
{
    std::mt19937 rng(3);
    struct Case {
        Source source;
        int rows, cols, S, X;
        ChainLayout layout;
        bool waveOrder;
    };
    const Case kCases[] = {
        {Source::half, 37, 300, 32, 4, ChainLayout::runs, false},  {Source::bf16, 37, 300, 32, 4, ChainLayout::runs, false},
        {Source::half, 70, 1030, 256, 1, ChainLayout::runs, true}, {Source::bf16, 9, 515, 512, 8, ChainLayout::pairs, true},
        {Source::half, 16, 77, 8, 1, ChainLayout::runs, false},    {Source::bf16, 12, 64, 16, 1, ChainLayout::runs, false},
        // Whole chunks of the widest lanes with a partial step behind them.
        {Source::half, 1100, 3, 512, 8, ChainLayout::pairs, true}, {Source::bf16, 300, 4, 128, 8, ChainLayout::runs, false},
        {Source::half, 300, 4, 128, 8, ChainLayout::runs, false},  {Source::bf16, 1100, 3, 512, 8, ChainLayout::pairs, true},
        // Groups of eight columns with their chains in registers.
        {Source::half, 300, 9, 128, 4, ChainLayout::runs, false},  {Source::bf16, 333, 16, 128, 4, ChainLayout::pairs, true},
    };
    auto widen = [](Source s, uint16_t b) {
        return s == Source::half ? zq::half_bits_to_float(b) : zq::bits_float(uint32_t(b) << 16);
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << (c.source == Source::half ? "half " : "bf16 ") << c.rows << "x" << c.cols
                                        << " S " << c.S << " X " << c.X);
        // Bit patterns of values with exponents near 1, so that sums keep order sensitivity.
        auto bits = [&](size_t n) {
            std::vector<uint16_t> v(n);
            for (uint16_t& b : v) {
                const float f = std::ldexp(std::uniform_real_distribution<float>(-1, 1)(rng), rng() % 8);
                b = c.source == Source::half ? zq::float_to_half_bits(f) : zq::float_to_bf16(f).bits;
            }
            return v;
        };
        const long long lda = c.rows + 5;
        const std::vector<uint16_t> A = bits(size_t(lda) * c.cols), x = bits(std::max(c.rows, c.cols));
        std::vector<float> Aw(A.size()), xw(x.size());
        for (size_t i = 0; i < A.size(); ++i) Aw[i] = widen(c.source, A[i]);
        for (size_t i = 0; i < x.size(); ++i) xw[i] = widen(c.source, x[i]);
        for (Isa isa : paths()) {
            // A row panel over the rows x cols tile, x along the columns.
            const std::vector<float> expected =
                row_panel_reference(Aw.data(), lda, c.rows, xw.data(), 1, c.cols, c.S, c.X, true, false);
            std::vector<float> acc(expected.size(), 0.0f);
            accumulate_row_panel(RowPanel<float>{acc.data(), c.rows, A.data(), lda, c.rows, x.data(), 1, c.cols, c.S,
                                                 c.X, true, false, c.source},
                                 isa);
            EXPECT_TRUE(same_values(expected, acc)) << "row panel, " << name(isa);
            // Column chains: the same tile's columns as reduced vectors.
            const int run = std::max(c.X, 4);
            const int chains = c.layout == ChainLayout::pairs ? c.S / run * 2 : c.S / c.X;
            const std::vector<float> expectedC = column_chains_reference(
                Aw.data(), lda, c.cols, xw.data(), c.rows, c.S, c.X, c.layout, c.waveOrder, true, false);
            std::vector<float> accC(expectedC.size(), 0.0f);
            accumulate_column_chains(ColumnChains<float>{accC.data(), chains, A.data(), lda, c.cols, x.data(), c.rows,
                                                         c.S, c.X, c.layout, c.waveOrder, true, false, c.source},
                                     isa);
            EXPECT_TRUE(same_values(expectedC, accC)) << "column chains, " << name(isa);
        }
    }
}

// Every half and bfloat16 bit pattern widens to the platform's own value,
// NaN payloads, infinities, subnormals and signed zeros included: a one-row
// panel per pattern with x = 1 gives 0 + a * 1, and so do column chains of
// one position per chain, through steps of 4, 8 and 16 elements (the 4- and
// 8-lane loads and the streaming loop).
TEST(EngineSources, WideningIsThePlatforms)
{
    std::vector<uint16_t> all(65536);
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint16_t(i);
    const uint16_t oneHalf = zq::float_to_half_bits(1.0f), oneBf16 = zq::float_to_bf16(1.0f).bits;
    for (Source source : {Source::half, Source::bf16})
        for (Isa isa : paths()) {
            const uint16_t one = source == Source::half ? oneHalf : oneBf16;
            auto check = [&](const std::vector<float>& acc, const char* engine) {
                for (size_t i = 0; i < all.size(); ++i) {
                    const float w = source == Source::half ? zq::half_bits_to_float(all[i])
                                                           : zq::bits_float(uint32_t(all[i]) << 16);
                    const float expected = 0.0f + w * 1.0f;
                    ASSERT_EQ(zq::float_bits(expected), zq::float_bits(acc[i]))
                        << std::hex << "pattern 0x" << i << (source == Source::half ? " half " : " bf16 ") << engine
                        << " " << name(isa);
                }
            };
            std::vector<float> acc(all.size(), 0.0f);
            accumulate_row_panel(RowPanel<float>{acc.data(), int(all.size()), all.data(), 0, int(all.size()), &one, 0,
                                                 1, 1, 1, false, false, source},
                                 isa);
            check(acc, "row panel");
            for (int S : {4, 8, 16}) {
                const std::vector<uint16_t> ones(S, one);
                std::vector<float> chains(all.size(), 0.0f);
                accumulate_column_chains(ColumnChains<float>{chains.data(), S, all.data(), S, int(all.size()) / S,
                                                             ones.data(), S, S, 1, ChainLayout::runs, false, false,
                                                             false, source},
                                         isa);
                check(chains, S == 4 ? "chains of 4" : S == 8 ? "chains of 8" : "chains of 16");
            }
            // Lanes over runs of eight: every chain takes eight consecutive
            // patterns, so a NaN kept with its own payload would show.
            constexpr int kS = 128, kX = 8;
            const std::vector<uint16_t> ones(kS, one);
            std::vector<float> runs(all.size() / kX, 0.0f);
            accumulate_column_chains(ColumnChains<float>{runs.data(), kS / kX, all.data(), kS, int(all.size()) / kS,
                                                         ones.data(), kS, kS, kX, ChainLayout::runs, false, true, false,
                                                         source},
                                     isa);
            for (size_t i = 0; i < runs.size(); ++i) {
                float expected = 0.0f;
                for (int e = 0; e < kX; ++e) {
                    const uint16_t b = all[i * kX + e];
                    const float w = source == Source::half ? zq::half_bits_to_float(b) : zq::bits_float(uint32_t(b) << 16);
                    expected = std::fma(w, 1.0f, expected);
                }
                ASSERT_EQ(zq::float_bits(expected), zq::float_bits(runs[i]))
                    << std::hex << "patterns from 0x" << i * kX << (source == Source::half ? " half " : " bf16 ")
                    << name(isa);
            }
        }
}

// Half NaNs with their own sign and payload among numbers: every chain that
// takes one ends with the platform's NaN pattern, and every other chain keeps
// its exact sum, also where a call continues chains an earlier call began.
TEST(EngineSources, HalfNaNsEndAsThePlatformsNaN)
{
    std::mt19937 rng(5);
    const uint16_t kNaNs[] = {0x7C01, 0xFE55, 0x7E00, 0xFFFF};
    auto halves = [&](size_t n) {
        std::vector<uint16_t> v(n);
        for (uint16_t& b : v)
            b = zq::float_to_half_bits(std::ldexp(std::uniform_real_distribution<float>(-1, 1)(rng), rng() % 8));
        return v;
    };
    auto widened = [](const std::vector<uint16_t>& v) {
        std::vector<float> w(v.size());
        for (size_t i = 0; i < v.size(); ++i) w[i] = zq::half_bits_to_float(v[i]);
        return w;
    };
    auto same_bits_all = [](const std::vector<float>& expected, const std::vector<float>& actual) {
        for (size_t i = 0; i < expected.size(); ++i)
            if (!same_bits(expected[i], actual[i]))
                return ::testing::AssertionFailure() << std::hex << "chain " << std::dec << i << ": expected 0x"
                                                     << std::hex << zq::float_bits(expected[i]) << " got 0x"
                                                     << zq::float_bits(actual[i]);
        return ::testing::AssertionSuccess();
    };
    // A tile of rows x cols; the NaNs lie in the second half of the reduced
    // dimension (columns for the panel, rows for the chains).
    constexpr int kRows = 300, kCols = 96, kS = 16;
    const long long lda = kRows + 3;
    std::vector<uint16_t> A = halves(size_t(lda) * kCols);
    const std::vector<uint16_t> x = halves(kRows);
    for (int k = 0; k < 4; ++k) A[size_t(kCols / 2 + 7 * k) * lda + 11 * k + 5] = kNaNs[k];  // panel rows 5, 16, ...
    for (int k = 0; k < 4; ++k) A[size_t(3 * k) * lda + kRows / 2 + 9 * k + 1] = kNaNs[k];   // chains' second half
    const std::vector<float> Aw = widened(A), xw = widened(x);
    for (Isa isa : paths()) {
        SCOPED_TRACE(name(isa));
        // Row panel: columns [0, 48) fresh, then [48, 96) onto those chains.
        const std::vector<float> expected =
            row_panel_reference(Aw.data(), lda, kRows, xw.data(), 1, kCols, kS, 4, true, false);
        std::vector<float> acc(expected.size(), std::numeric_limits<float>::quiet_NaN());
        const int first = kCols / 2;
        accumulate_row_panel(RowPanel<float>{acc.data(), kRows, A.data(), lda, kRows, x.data(), 1, first, kS, 4, true,
                                             false, Source::half, true},
                             isa);
        accumulate_row_panel(RowPanel<float>{acc.data(), kRows, A.data() + first * lda, lda, kRows, x.data() + first, 1,
                                             kCols - first, kS, 4, true, false, Source::half, false},
                             isa);
        EXPECT_TRUE(same_bits_all(expected, acc)) << "row panel";
        // Column chains, runs of four: rows [0, 144) and then the rest.
        const int top = kRows / 2 / kS * kS, chains = kS / 4;
        const std::vector<float> expectedC = column_chains_reference(Aw.data(), lda, kCols, xw.data(), kRows, kS, 4,
                                                                     ChainLayout::runs, false, true, false);
        std::vector<float> accC(expectedC.size(), 0.0f);
        accumulate_column_chains(ColumnChains<float>{accC.data(), chains, A.data(), lda, kCols, x.data(), top, kS, 4,
                                                     ChainLayout::runs, false, true, false, Source::half},
                                 isa);
        accumulate_column_chains(ColumnChains<float>{accC.data(), chains, A.data() + top, lda, kCols, x.data() + top,
                                                     kRows - top, kS, 4, ChainLayout::runs, false, true, false,
                                                     Source::half},
                                 isa);
        EXPECT_TRUE(same_bits_all(expectedC, accC)) << "column chains";
        // One-step trees of the columns' first 256 rows: the columns with a
        // NaN there end with the platform's pattern, the others with their sum.
        for (int c = 0; c < kCols; ++c) {
            std::vector<float> v(256, 0.0f);
            for (int t = 0; t < 256; ++t) v[t] = 0.0f + Aw[size_t(c) * lda + t] * xw[t];
            const float got =
                step_tree_sum(StepTree<float>{A.data() + c * lda, x.data(), 256, 256, false, false, false, Source::half},
                              isa);
            ASSERT_TRUE(same_bits_all({tree_reduce_model(v)}, {got})) << "one-step tree of column " << c;
        }
    }
}

}  // namespace
}  // namespace gemv_test
