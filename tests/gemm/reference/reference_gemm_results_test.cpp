// Results of the reference GEMM for every type configuration, strided and
// pointer-array: against a double-precision reference within the rounding bound
// of the types, and bit for bit against a host model of the kernel's order.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "reference_gemm_support.h"

namespace refgemm_test {
namespace {

constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T, C = ZQBLAS_OP_C;

Problem with(Problem p, void (*tweak)(Problem&)) {
    tweak(p);
    return p;
}

// Edge sizes around the 32 x 32 x 8 tile, every operation pair, the zero paths
// and in-place update.
std::vector<Problem> problems() {
    std::vector<Problem> list = {
        {N, N, 1, 1, 1, 1},
        {T, N, 32, 32, 8, 1},
        {N, T, 31, 33, 7, 2, 1, 0},
        {C, C, 70, 5, 40, 1, 3, 5},
        {N, N, 31, 65, 0, 2, 1, 2},  // k = 0: D = beta * C
        with({N, C, 20, 40, 9, 2, 2, 3}, [](Problem& p) { p.betaZero = true; }),
        with({T, T, 9, 3, 5, 1}, [](Problem& p) { p.betaZero = p.nullC = true; }),
        with({C, N, 33, 17, 11, 2}, [](Problem& p) { p.alphaZero = true; }),
        with({T, C, 40, 24, 12, 3, 1, 4}, [](Problem& p) { p.inPlace = true; }),
        // Long sums: the products of every element run through several chunks of k.
        {T, N, 37, 35, 300, 1, 1, 2},
        {N, C, 33, 9, 263, 2},
    };
    // All nine operation pairs on one problem with ragged edges in every dimension.
    for (auto a : {N, T, C})
        for (auto b : {N, T, C}) list.push_back({a, b, 33, 31, 17, 2, 2, 3});
    return list;
}

std::string describe(const Problem& p) {
    const char ops[] = "NTC";
    return std::string(1, ops[p.opA]) + ops[p.opB] + " m=" + std::to_string(p.m) + " n=" + std::to_string(p.n) +
           " k=" + std::to_string(p.k) + " batch=" + std::to_string(p.batch) + (p.betaZero ? " beta=0" : "") +
           (p.nullC ? " C=null" : "") + (p.alphaZero ? " alpha=-0" : "") + (p.inPlace ? " in-place" : "");
}

template <class Cfg>
class ReferenceGemmResults : public ::testing::Test {};
TYPED_TEST_SUITE(ReferenceGemmResults, Configs);

template <class Cfg, bool Batched>
void check_all() {
    using Tc = typename Cfg::Tc;
    using X = typename Cfg::X;
    using Y = typename Cfg::Y;
    std::mt19937 rng(20240611);
    for (const Problem& p : problems()) {
        SCOPED_TRACE(describe(p) + (Batched ? " pointer-array" : " strided"));
        const Instance<Tc, X, Y> inst(p, rng);
        const std::vector<Y> out = inst.template run<Batched>();
        inst.expect_near_reference(out, Batched);
        // Bit for bit, including every element outside M x N (untouched).
        const std::vector<Y> model = inst.model(Batched);
        for (size_t i = 0; i < out.size(); ++i)
            if (std::memcmp(&out[i], &model[i], sizeof(Y)) != 0) {
                ADD_FAILURE() << "element " << i << " of the output memory differs from the host model: "
                              << widen(out[i]) << " vs " << widen(model[i]);
                break;
            }
    }
}

TYPED_TEST(ReferenceGemmResults, Strided) { check_all<TypeParam, false>(); }
TYPED_TEST(ReferenceGemmResults, PointerArray) { check_all<TypeParam, true>(); }

}  // namespace
}  // namespace refgemm_test
