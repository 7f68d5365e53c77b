// Results of the 16-bit unaligned GEMM kernels, bit for bit against the host
// model of their order of operations: every transposition and type case, strided
// and with pointer arrays, through the widest kernel the chooser picks and
// through the 1m1n1k kernel of the same transposition; batches, k slices, in
// place, zero scalars. A double-precision reference checks the model.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "gemm/unaligned/unaligned_types.h"
#include "support/type_lists.h"
#include "unaligned_support.h"

namespace unaligned_test {
namespace {

constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T, C = ZQBLAS_OP_C;

template <class Cfg>
class B16Results : public ::testing::Test {};
#define B16_RESULTS_CONFIG(TA, TC, TS, ...) Types<TA, TC, TS>,
using Configs = zqtest::TestTypes<zqblaslt::types::TypeList<ZQ_UNALIGNED_TYPES_b16(B16_RESULTS_CONFIG, ) void>>;
#undef B16_RESULTS_CONFIG
TYPED_TEST_SUITE(B16Results, Configs);

template <class Cfg>
void check_shapes(zqblasOperation_t a, zqblasOperation_t b) {
    std::mt19937 rng(17);
    for (const Problem& p : shapes(a, b, {0, 1, 127, 128, 129, 256, 257})) check<B16, Cfg>(p, rng);
}

TYPED_TEST(B16Results, EdgeSizesNN) { check_shapes<TypeParam>(N, N); }
TYPED_TEST(B16Results, EdgeSizesNT) { check_shapes<TypeParam>(N, T); }
TYPED_TEST(B16Results, EdgeSizesTN) { check_shapes<TypeParam>(T, N); }
TYPED_TEST(B16Results, EdgeSizesTT) { check_shapes<TypeParam>(T, T); }

TYPED_TEST(B16Results, BatchesSlicesAndScalars) {
    std::mt19937 rng(18);
    std::vector<Problem> list;
    auto add = [&](Problem p, auto tweak) {
        tweak(p);
        list.push_back(p);
    };
    const Problem base{N, T, 72, 40, 200, 3};
    add(base, [](Problem& p) { p.sharedA = true; });
    add(base, [](Problem& p) { p.opA = C, p.opB = N, p.offset = 6, p.pad = 4; });
    add(base, [](Problem& p) { p.opA = T, p.opB = T, p.inPlace = true; });
    add(base, [](Problem& p) { p.opB = N, p.betaZero = true; });
    add(base, [](Problem& p) { p.opB = C, p.batch = 1, p.betaZero = p.nullC = true; });
    add(base, [](Problem& p) { p.opA = T, p.opB = N, p.alphaZeroInf = true; });
    // k slices of 96 (last 8) and of 80 (last 40): slab s holds alpha * slice s.
    add(base, [](Problem& p) { p.batch = 1, p.k = 200, p.slices = 3, p.kslice = 96; });
    add(base, [](Problem& p) { p.opA = T, p.opB = T, p.batch = 1, p.k = 200, p.slices = 3, p.kslice = 80; });
    for (const Problem& p : list) check<B16, TypeParam>(p, rng);
}

TYPED_TEST(B16Results, ModelAgreesWithDoubleReference) {
    std::mt19937 rng(19);
    for (const Problem& p : {Problem{N, N, 65, 70, 257}, Problem{N, T, 64, 63, 300}, Problem{T, N, 70, 64, 129},
                             Problem{T, T, 33, 72, 1000}}) {
        SCOPED_TRACE(describe(p));
        const Case<B16, TypeParam> c(p, rng);
        c.expect_model_near_reference(c.model(false));
    }
}

// Each of the 60 names launches its own pair's instances: sizes of 48 let every
// width run (half scalars: the 152-byte record).
TEST(B16Results, EveryNameComputes) { EXPECT_EQ((check_every_name<B16, HalfHalfHalf>(48)), 60); }

// Block order: groups of 2^s blocks along x take neighbouring tile columns,
// SwapBidxy exchanges rows and columns; blocks past the tiles write nothing.
TEST(B16Results, SwizzledBlockOrder) {
    std::mt19937 rng(21);
    for (int swap : {0, 1})
        for (int swizzle : {1, 2}) {
            Problem p{N, T, 200, 140, 70};
            p.swizzle = swizzle, p.swap = swap;
            SCOPED_TRACE(describe(p) + " swizzle " + std::to_string(swizzle) + " swap " + std::to_string(swap));
            const Case<B16, Bf16Bf16Float> c(p, rng);
            EXPECT_TRUE(same_memory(c.run<false>(Route{"b16_nt_64x64x128_256t_8m4n1k_unalign_gemm"}), c.model(false)));
            EXPECT_TRUE(same_memory(c.run<true>(Route{"b16_nt_64x64x128_256t_1m1n1k_unalign_gemm"}), c.model(true)));
        }
}

// With a vector width of 4 along m, D is written in whole groups of 4 rows: of
// m = 70 the rows 68 and 69 stay as they were.
TEST(B16Results, RowsWrittenInWholeGroups) {
    std::mt19937 rng(20);
    Problem p{N, N, 70, 9, 40};
    p.pad = 2;  // lda 72: a multiple of 4
    const Case<B16, HalfHalfFloat> c(p, rng);
    const auto out = c.run<false>(Route{"b16_nn_64x64x128_256t_4m1n1k_unalign_gemm"});
    EXPECT_TRUE(same_memory(out, c.model(false, 4)));
}

}  // namespace
}  // namespace unaligned_test
