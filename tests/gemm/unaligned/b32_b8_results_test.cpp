// Results of the single-precision (float and tf32) and 8-bit (int32 and float
// output) unaligned GEMM kernels, bit for bit against the host model: every
// transposition, strided and with pointer arrays, the widest kernel the chooser
// picks and the 1m1n1k kernel; k slices, zero beta over NaN, wrapping int32
// sums and float sums beyond 2^24. A double-precision reference checks the
// float model.
#include <gtest/gtest.h>

#include <random>

#include "gemm/unaligned/unaligned_types.h"
#include "support/type_lists.h"
#include "unaligned_support.h"

namespace unaligned_test {
namespace {

constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T;

const std::vector<int> kB32Ks = {0, 1, 63, 64, 65, 127, 128, 129};
const std::vector<int> kB8Ks = {1, 255, 256, 257, 511, 512, 513};

void b32_shapes(zqblasOperation_t a, zqblasOperation_t b) {
    std::mt19937 rng(32);
    for (bool tf32 : {false, true})
        for (Problem p : shapes(a, b, kB32Ks)) {
            p.tf32 = tf32;
            check<B32, FloatFloatFloat>(p, rng);
        }
}

TEST(B32Results, EdgeSizesNN) { b32_shapes(N, N); }
TEST(B32Results, EdgeSizesNT) { b32_shapes(N, T); }
TEST(B32Results, EdgeSizesTN) { b32_shapes(T, N); }
TEST(B32Results, EdgeSizesTT) { b32_shapes(T, T); }

TEST(B32Results, SlicesAndScalars) {
    std::mt19937 rng(33);
    for (bool tf32 : {false, true}) {
        Problem sliced{N, N, 72, 40, 200};
        sliced.slices = 3, sliced.kslice = 68, sliced.tf32 = tf32;  // 68, 68, 64: Vk 4
        check<B32, FloatFloatFloat>(sliced, rng);
        Problem nan_c{T, T, 70, 33, 100, 2};
        nan_c.betaZero = true, nan_c.tf32 = tf32;
        check<B32, FloatFloatFloat>(nan_c, rng);
        Problem inf_a{N, T, 64, 64, 70};
        inf_a.alphaZeroInf = true, inf_a.tf32 = tf32;  // an infinity stays one under tf32
        check<B32, FloatFloatFloat>(inf_a, rng);
    }
}

// Each of the 36 names launches its own pair's instances.
TEST(B32Results, EveryNameComputes) { EXPECT_EQ((check_every_name<B32, FloatFloatFloat>(48)), 36); }

TEST(B32Results, ModelAgreesWithDoubleReference) {
    std::mt19937 rng(34);
    for (bool tf32 : {false, true})
        for (Problem p : {Problem{N, N, 65, 70, 129}, Problem{N, T, 64, 63, 300}, Problem{T, T, 33, 72, 1000}}) {
            p.tf32 = tf32;
            SCOPED_TRACE(describe(p));
            const Case<B32, FloatFloatFloat> c(p, rng);
            c.expect_model_near_reference(c.model(false));
        }
}

template <class Cfg>
class B8Results : public ::testing::Test {};
#define B8_RESULTS_CONFIG(TA, TC, TS, ...) Types<TA, TC, TS>,
using B8Configs = zqtest::TestTypes<zqblaslt::types::TypeList<ZQ_UNALIGNED_TYPES_b8(B8_RESULTS_CONFIG, ) void>>;
#undef B8_RESULTS_CONFIG
TYPED_TEST_SUITE(B8Results, B8Configs);

template <class Cfg>
void b8_shapes(zqblasOperation_t a, zqblasOperation_t b) {
    std::mt19937 rng(8);
    for (const Problem& p : shapes(a, b, kB8Ks)) check<B8, Cfg>(p, rng);
}

TYPED_TEST(B8Results, EdgeSizesNN) { b8_shapes<TypeParam>(N, N); }
TYPED_TEST(B8Results, EdgeSizesNT) { b8_shapes<TypeParam>(N, T); }
TYPED_TEST(B8Results, EdgeSizesTN) { b8_shapes<TypeParam>(T, N); }
TYPED_TEST(B8Results, EdgeSizesTT) { b8_shapes<TypeParam>(T, T); }

// Each of the 90 names launches its own pair's instances: sizes of 48 let the
// widths of 16 run.
TYPED_TEST(B8Results, EveryNameComputes) { EXPECT_EQ((check_every_name<B8, TypeParam>(48)), 90); }

TYPED_TEST(B8Results, WrappingAndLargeSums) {
    std::mt19937 rng(9);
    // alpha * sum and beta * C beyond 32 bits.
    Problem scaled{N, T, 64, 48, 300};
    scaled.int_alpha = 1 << 20, scaled.int_beta = -(1 << 29);
    check<B8, TypeParam>(scaled, rng);
    // Sums above 2^24 (float output rounds them to even) and beyond 2^31 (they
    // wrap): 16384 per product, an odd sum in D(0, 0).
    for (int k : {2001, 140000}) {
        Problem large{T, N, 1, 3, k};
        large.constant = -128;
        SCOPED_TRACE(describe(large));
        const Case<B8, TypeParam> c(large, rng);  // one route: the long sum is the point
        EXPECT_TRUE(same_memory(c.template run<false>(Route{}), c.model(false)));
    }
    Problem sliced{T, T, 72, 40, 600};
    sliced.slices = 3, sliced.kslice = 224;  // 224, 224, 152
    check<B8, TypeParam>(sliced, rng);
    Problem nan_c{N, N, 70, 33, 100, 2};
    nan_c.betaZero = true;
    check<B8, TypeParam>(nan_c, rng);
}

}  // namespace
}  // namespace unaligned_test
