// The block-tile product behind the reference GEMM kernel, on every
// instruction path this processor can run (the launcher only ever takes the
// widest one): each stored accumulator must equal, bit for bit, the sum of its
// products added one by one in ascending k from +0, computed on the host.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gemm/reference/reference_gemm_tile.h"
#include "reference_gemm_support.h"

namespace refgemm_test {
namespace {

using zqblaslt::refgemm::Panels;
using zqblaslt::refgemm::Planes;

template <class Cfg>
class ReferenceGemmTile : public ::testing::Test {};
TYPED_TEST_SUITE(ReferenceGemmTile, Configs);

struct TileCase {
    int rows, cols, chunks, extraK;  // K = chunks * chunk depth + extraK
    bool zeroRow;                    // op(A) row 0 all zero: its sums must stay +0
};

// Rows and columns within and below the block's tile, K within one chunk and
// across chunk boundaries; the last case has rows, columns and K each below
// one register block of the transposing copies, rows two past a whole block.
constexpr TileCase kCases[] = {
    {32, 32, 2, 5, false}, {1, 1, 0, 1, true},  {17, 5, 1, 1, true},
    {32, 31, 0, 3, false}, {9, 32, 1, 0, false}, {6, 3, 0, 2, false},
};

template <class Cfg, char OpA, char OpB>
void check_tile(const TileCase& tc, std::mt19937& rng) {
    using Tc = typename Cfg::Tc;
    using X = typename Cfg::X;
    using Model = Instance<Tc, X, typename Cfg::Y>;
    using R = typename Planes<Tc>::R;
    constexpr int P = Planes<Tc>::P;
    const int K = tc.chunks * Panels<Tc>::KC + tc.extraK;
    // The tile sits at (32, 64) of the matrices, which have a spare row in their
    // leading dimensions.
    const long long m0 = 32, n0 = 64;
    const int aRows = OpA == 'N' ? int(m0) + tc.rows : K, aCols = OpA == 'N' ? K : int(m0) + tc.rows;
    const int bRows = OpB == 'N' ? K : int(n0) + tc.cols, bCols = OpB == 'N' ? int(n0) + tc.cols : K;
    const int lda = aRows + 1, ldb = bRows + 1;
    std::vector<X> A(size_t(lda) * aCols), B(size_t(ldb) * bCols);
    for (auto& v : A) v = random_value<X>(rng);
    for (auto& v : B) v = random_value<X>(rng);
    auto a_at = [&](int m, int k) -> X& { return OpA == 'N' ? A[m + size_t(k) * lda] : A[k + size_t(m) * lda]; };
    auto b_at = [&](int k, int n) -> X& { return OpB == 'N' ? B[k + size_t(n) * ldb] : B[n + size_t(k) * ldb]; };
    if (tc.zeroRow)
        for (int k = 0; k < K; ++k) a_at(int(m0), k) = X{};

    auto op = [](X x, char o) {
        Tc v = Model::convert(x);
        if constexpr (std::is_same_v<Tc, float2> || std::is_same_v<Tc, double2>)
            if (o == 'C') v.y = -v.y;
        return v;
    };
    std::vector<Tc> want(size_t(tc.rows) * tc.cols);
    for (int n = 0; n < tc.cols; ++n)
        for (int m = 0; m < tc.rows; ++m) {
            Tc s = Model::zero();
            for (int k = 0; k < K; ++k)
                s = Model::add(s, Model::mul(op(a_at(int(m0) + m, k), OpA), op(b_at(k, int(n0) + n), OpB)));
            want[m + size_t(n) * tc.rows] = s;
        }

    auto check = [&](const char* path, auto product) {
        SCOPED_TRACE(std::string(path) + " " + OpA + OpB + " rows=" + std::to_string(tc.rows) +
                     " cols=" + std::to_string(tc.cols) + " K=" + std::to_string(K));
        // Panels hold garbage from earlier blocks; the accumulators start at zero.
        auto pan = std::make_unique<Panels<Tc>>();
        std::memset(static_cast<void*>(pan.get()), 0xA5, sizeof(Panels<Tc>));
        std::vector<R> acc(P * 32 * 32, zqblaslt::refgemm::part<0>(Model::zero()));
        product(A.data(), lda, B.data(), ldb, m0, n0, tc.rows, tc.cols, K, acc.data(), *pan);
        int failures = 0;
        for (int n = 0; n < tc.cols; ++n)
            for (int m = 0; m < tc.rows; ++m) {
                Tc got;
                if constexpr (P == 2) got = Tc{acc[n * 32 + m], acc[(32 + n) * 32 + m]};
                else got = static_cast<Tc>(acc[n * 32 + m]);
                const Tc& w = want[m + size_t(n) * tc.rows];
                if (std::memcmp(&got, &w, sizeof(Tc)) != 0 && failures++ < 3)
                    ADD_FAILURE() << "(" << m << ", " << n << "): " << widen(got) << " vs " << widen(w);
            }
    };
    check("base", zqblaslt::refgemm::tile_product_base<Tc, OpA, OpB, X>);
#if defined(__x86_64__)
    if constexpr (!std::is_same_v<Tc, __half>) {
        if (zqblaslt::refgemm::has_avx2()) check("avx2", zqblaslt::refgemm::tile_product_avx2<Tc, OpA, OpB, X>);
        if (zqblaslt::refgemm::has_avx512())
            check("avx512", zqblaslt::refgemm::tile_product_avx512<Tc, OpA, OpB, X>);
    }
#endif
}

template <class F>
void for_each_op(F&& f) {
    f.template operator()<'N'>();
    f.template operator()<'T'>();
    f.template operator()<'C'>();
}

TYPED_TEST(ReferenceGemmTile, SequentialSumsOnEveryPath) {
    std::mt19937 rng(77);
    for_each_op([&]<char OpA>() {
        for_each_op([&]<char OpB>() {
            for (const TileCase& tc : kCases) check_tile<TypeParam, OpA, OpB>(tc, rng);
        });
    });
}

}  // namespace
}  // namespace refgemm_test
