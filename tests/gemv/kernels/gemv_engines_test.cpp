// The accumulation engines on both instruction paths: every chain must equal,
// bit for bit, its products added one by one in its order from +0.
#include <gtest/gtest.h>

#include <cmath>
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
    if (best_isa() == Isa::avx2) p.push_back(Isa::avx2);
    return p;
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
    const Case kCases[] = {{64, 37, 4, 1, 1}, {13, 70, 64, 4, -3}, {256, 9, 16, 2, 2}, {1, 1, 4, 4, 1}};
    for (const Case& c : kCases)
        for (bool fused : {false, true})
            for (bool tf32 : {false, std::is_same_v<T, float>}) {
                SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " S " << c.S << " X " << c.X);
                const long long lda = c.rows + 3;
                const std::vector<T> A = order_sensitive_values<T>(size_t(lda) * c.cols, rng);
                const std::vector<T> xs = order_sensitive_values<T>(size_t(c.cols) * std::abs(c.incx), rng);
                const T* x = xs.data() + (c.incx < 0 ? (c.cols - 1) * -c.incx : 0);
                const int groups = c.S / c.X;
                std::vector<T> expected(size_t(groups) * c.rows, T(0));
                for (int j = 0; j < c.cols; ++j)
                    for (int i = 0; i < c.rows; ++i) {
                        T& acc = expected[size_t(j % c.S / c.X) * c.rows + i];
                        acc = step(acc, A[i + j * lda], x[j * c.incx], fused, tf32);
                    }
                for (Isa isa : paths()) {
                    std::vector<T> acc(expected.size(), T(0));
                    accumulate_row_panel(RowPanel<T>{acc.data(), c.rows, A.data(), lda, c.rows, x, c.incx, c.cols,
                                                     c.S, c.X, fused, tf32},
                                         isa);
                    EXPECT_TRUE(same_values(expected, acc)) << (isa == Isa::avx2 ? "avx2" : "base");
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
    };
    for (const Case& c : kCases)
        for (bool fused : {false, true})
            for (bool tf32 : {false, std::is_same_v<T, float>}) {
                SCOPED_TRACE(testing::Message() << c.cols << " columns of " << c.rows << " S " << c.S << " X " << c.X);
                const long long lda = c.rows + 1;
                const std::vector<T> A = order_sensitive_values<T>(size_t(lda) * c.cols, rng);
                const std::vector<T> x = order_sensitive_values<T>(size_t(c.rows), rng);
                const int chains = c.layout == ChainLayout::pairs ? c.S / 2 : c.S / c.X;
                auto chain_of = [&](int p) { return c.layout == ChainLayout::pairs ? p / 4 * 2 + p % 2 : p / c.X; };
                const int full = c.rows / c.S;
                std::vector<int> order;
                for (int k = 0; k * c.S < c.rows; ++k) order.push_back(k);
                if (c.waveOrder) {
                    order.clear();
                    for (int k = full - 1; k >= 0; --k) order.push_back(k);
                    if (c.rows % c.S) order.push_back(full);
                }
                std::vector<T> expected(size_t(chains) * c.cols, T(0));
                for (int col = 0; col < c.cols; ++col)
                    for (int k : order)
                        for (int p = 0; p < c.S && k * c.S + p < c.rows; ++p) {
                            const int r = k * c.S + p;
                            T& acc = expected[size_t(col) * chains + chain_of(p)];
                            acc = step(acc, A[r + col * lda], x[r], fused, tf32);
                        }
                for (Isa isa : paths()) {
                    std::vector<T> acc(expected.size(), T(0));
                    accumulate_column_chains(ColumnChains<T>{acc.data(), chains, A.data(), lda, c.cols, x.data(),
                                                             c.rows, c.S, c.X, c.layout, c.waveOrder, fused, tf32},
                                             isa);
                    EXPECT_TRUE(same_values(expected, acc)) << (isa == Isa::avx2 ? "avx2" : "base");
                }
            }
}

}  // namespace
}  // namespace gemv_test
