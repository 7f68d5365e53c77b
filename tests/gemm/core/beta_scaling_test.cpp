// D = beta * C and the split-k reduction: launch shape, and every element bit
// for bit against the same arithmetic done on the host in the kernels' order.
#include <limits>

#include "gemm/core/beta_scaling.h"
#include "gemm/core/beta_scaling_kernels.h"
#include "gemm/gemm_test_support.h"

namespace {

using namespace gemm_test;

// Serves as a poison value: a kernel that read an input it must skip would carry the NaN into its
// sum or product, where the checks see it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares the object bytes, which is stricter than ==: +0 and -0 differ, and a NaN equals a NaN
// with the same payload. It suits types without padding, such as the float and double pairs used
// here.
template <class T>
bool same_bits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Gives each test a stream of its own. A failed ASSERT in SetUp skips the test body, so the tests
// use the stream without checking it again.
struct BetaScalingTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(zqStreamCreate(&stream), zqSuccess); }
    void TearDown() override { EXPECT_EQ(zqStreamDestroy(stream), zqSuccess); }
    zqStream_t stream = nullptr;
};

// m = 33, n = 17 over two members with padded leading dimensions and offsets:
// 2 x 2 blocks of 32 x 16 threads per member; what lies outside the m x n
// region (padding, gaps between members) keeps its value.
TEST_F(BetaScalingTest, ScalesEveryMemberAndNothingElse)
{
    // One row more than the 32 and one column more than the 16 a block covers, so the last block
    // in each direction has a single row or column inside the matrix and must leave the rest
    // alone.
    const int m = 33, n = 17, batch = 2;
    // The order is leading dimension, stride, offset. C and D differ in all three (40, 685, 3
    // against 36, 621, 7), so a kernel that mixed up their arguments would read or write the wrong
    // elements.
    const Layout cl{40, 40 * 17 + 5, 3}, dl{36, 36 * 17 + 9, 7};
    DeviceArray<float> C(random_values<float>(cl.offset + cl.stride * batch, 1));
    // 42 marks what was never written; the same value fills the expected array below.
    DeviceArray<float> D(dl.offset + dl.stride * batch, 42.0f);
    const float beta = -0.75f;
    // Must exist before the call, since the launch it is to record happens inside it.
    zqtest::LaunchTrace trace;
    ASSERT_EQ((zqblas::CalcBetaMultiDst<float, float*, const float*, float, 0>(
                  stream, D.get(), C.get(), m, n, dl.ld, cl.ld, dl.offset, cl.offset, dl.stride, cl.stride, beta,
                  batch, ZQBLAS_FILL_MODE_FULL, false)),
              zqSuccess);
    const auto out = D.download();
    const auto records = trace.records();
    // Both members go out in a single launch, with the member as the grid's z.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "zqblas::CalcBetaMultiDevDst<float, float*, const float*, float, 0>");
    EXPECT_EQ(records[0].grid.x, 2u);
    EXPECT_EQ(records[0].grid.y, 2u);
    EXPECT_EQ(records[0].grid.z, 2u);
    EXPECT_EQ(records[0].block.x, 32u);
    EXPECT_EQ(records[0].block.y, 16u);
    // Starting from the fill value and overwriting just the m x n regions lets one pass over the
    // whole array check the products, the padding and the gaps together.
    std::vector<float> want(out.size(), 42.0f);
    for (int b = 0; b < batch; ++b)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i)
                want[dl.at(b, i, j)] = C.host[cl.at(b, i, j)] * beta;
    // Stops at the first difference, as a wrong layout would otherwise report over a thousand
    // elements.
    for (size_t x = 0; x < out.size(); ++x)
        ASSERT_TRUE(same_bits(out[x], want[x])) << "element " << x;
}

// Beta zero (either sign) stores zeros without reading C; a NaN beta is not
// zero. In place, and through arrays of matrix pointers.
TEST_F(BetaScalingTest, ZeroBetaLeavesCUnreadAndInPlaceScaling)
{
    const int m = 5, n = 3;
    for (float beta : {-0.0f, 0.0f, kNaN, 2.0f}) {
        SCOPED_TRACE(beta);
        // Built with NaN, then changed through the host copy; without the upload that follows, the
        // device would not see the values for beta 2.
        DeviceArray<float> C(m * n, kNaN);
        for (int x = 0; x < m * n; ++x)
            C.host[x] = beta == 2.0f ? float(x) : kNaN;
        C.upload();
        // One device array holding one matrix pointer. It is passed for both D and C, which makes
        // the scaling in place; the strides of -99 must not matter to a single member.
        DeviceArray<float*> members(std::vector<float*>{C.get()});
        ASSERT_EQ((zqblas::CalcBetaMultiDst<float, float* const*, float* const*, float, 0>(
                      stream, members.get(), members.get(), m, n, m, m, 0, 0, -99, -99, beta, 1,
                      ZQBLAS_FILL_MODE_FULL, false)),
                  zqSuccess);
        const auto out = C.download();
        // The order of the cases relies on float comparison: -0.0f == 0.0f holds, so both zeros
        // expect the bits of +0, while a NaN beta equals nothing and falls to the last branch,
        // where the stored value must be NaN.
        for (int x = 0; x < m * n; ++x) {
            if (beta == 2.0f)
                EXPECT_EQ(out[x], 2.0f * float(x));
            else if (beta == 0.0f)
                EXPECT_TRUE(same_bits(out[x], 0.0f)) << out[x];
            else
                EXPECT_TRUE(std::isnan(out[x]));
        }
    }
}

// The fill mode's triangles, and a Hermitian diagonal with no imaginary part.
TEST_F(BetaScalingTest, TrianglesAndHermitianDiagonal)
{
    const int m = 4, n = 4;
    const float2 beta{0.5f, 2.0f};
    const auto c = random_values<float2>(m * n, 3);
    struct Case {
        zqblasFillMode_t uplo;
        bool hermitian;
    };
    // The two triangles run without the Hermitian flag and the full matrix with it, so each effect
    // is checked by itself.
    for (const Case cs : {Case{ZQBLAS_FILL_MODE_LOWER, false}, Case{ZQBLAS_FILL_MODE_UPPER, false},
                          Case{ZQBLAS_FILL_MODE_FULL, true}}) {
        SCOPED_TRACE(testing::Message() << cs.uplo << " " << cs.hermitian);
        // D starts at (7, 7), the value expected wherever the fill mode excludes an element.
        DeviceArray<float2> C(c), D(m * n, float2{7, 7});
        ASSERT_EQ((zqblas::CalcBetaMultiDst<float2, float2*, const float2*, float2, 0>(
                      stream, D.get(), C.get(), m, n, m, m, 0, 0, 0, 0, beta, 1, cs.uplo, cs.hermitian)),
                  zqSuccess);
        const auto out = D.download();
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) {
                // Both triangles include the diagonal. Element (0, 1), for example, is written for
                // upper and full but keeps its fill for lower.
                const bool kept = cs.uplo == ZQBLAS_FILL_MODE_LOWER ? i >= j
                                  : cs.uplo == ZQBLAS_FILL_MODE_UPPER ? i <= j
                                                                      : true;
                const float2 v = c[i + j * m];
                // The complex product written out: for v = 1 + 1i, beta = 0.5 + 2i gives 0.5 - 2 =
                // -1.5 and 2 + 0.5 = 2.5. The comparison is of bits, so regrouping the terms could
                // make it fail on the last digit.
                float2 want = kept ? float2{v.x * beta.x - v.y * beta.y, v.x * beta.y + v.y * beta.x} : float2{7, 7};
                // The imaginary part is dropped after the multiplication, so the real part still
                // contains v.y * beta.y: the -1.5 + 2.5i of the example above is stored as -1.5 +
                // 0i, with a positive zero.
                if (kept && cs.hermitian && i == j)
                    want.y = 0;
                EXPECT_TRUE(same_bits(out[i + j * m], want)) << i << "," << j;
            }
    }
}

// Half: a product rounded once to half; beta zero by its 15 low bits.
TEST_F(BetaScalingTest, HalfProductsAndHalfZero)
{
    const int m = 7, n = 2;
    const auto c = random_values<__half>(m * n, 5);
    // The second value has only the sign bit set. It must count as zero although its 16 bits are
    // not all clear.
    for (uint16_t betaBits : {uint16_t{0x3555}, uint16_t{0x8000}}) {
        DeviceArray<__half> C(c), D(m * n, __half{0x4242});
        ASSERT_EQ((zqblas::CalcBetaMultiDst<__half, __half*, __half*, __half, 0>(
                      stream, D.get(), C.get(), m, n, m, m, 0, 0, 0, 0, __half{betaBits}, 1,
                      ZQBLAS_FILL_MODE_FULL, false)),
                  zqSuccess);
        const auto out = D.download();
        for (int x = 0; x < m * n; ++x) {
            // Zero beta stores +0, whatever its sign. Otherwise both factors are widened first:
            // two 11-bit significands give at most 22 bits, which a float holds exactly, so the
            // conversion to half is the one rounding step.
            const __half want = betaBits == 0x8000
                                    ? __half{0}
                                    : zq::float_to_half(zq::half_to_float(c[x]) * zq::half_to_float(__half{betaBits}));
            EXPECT_EQ(out[x].bits, want.bits) << x;
        }
    }
}

// The partial results are summed in slice order in the partials' type, then
// beta * C is added and the sum converted once; with beta zero C is not read.
TEST_F(BetaScalingTest, ReductionSumsSlicesInOrderAndRoundsOnce)
{
    const int m = 33, n = 3, slices = 3;
    // The slices lie one after another without gaps, 33 * 3 = 99 elements each, so element (i, j)
    // of slice s is at i + j * 33 + s * 99.
    const long long sliceStride = m * n;
    std::vector<float> partials = random_values<float>(slices * sliceStride, 7);
    // These three are element (0, 0) of slices 0, 1 and 2. In float the sum goes 65504, 65534, 30;
    // in half, whose largest finite value is 65504, the second step would round to infinity and
    // never come back.
    partials[0] = 65504.0f;  // a sum that leaves half's range only on the way
    partials[sliceStride] = 30.0f;
    partials[2 * sliceStride] = -65504.0f;
    // The strides are 0 because there is a single member. Leading dimensions and offsets still
    // differ between C and D, and the partials use m as theirs.
    const Layout cl{m + 2, 0, 4}, dl{m + 1, 0, 2};
    const auto c = random_values<__half>(cl.offset + cl.ld * n, 9);
    for (uint16_t betaBits : {uint16_t{0xBC00}, uint16_t{0x0000}}) {
        SCOPED_TRACE(betaBits);
        DeviceArray<float> P(partials);
        DeviceArray<__half> C(c), D(dl.offset + dl.ld * n, __half{0x4242});
        // With beta zero C is filled with NaN halves, so a kernel that computed 0 * C would store
        // NaN. The expected sums below use c, which stays unchanged.
        if (betaBits == 0)
            for (auto& h : C.host)
                h = __half{0x7E00};
        C.upload();
        zqtest::LaunchTrace trace;
        ASSERT_EQ((zqblas::CalcDstReduction<__half, float, __half, 0>(
                      stream, D.get(), C.get(), P.get(), slices, m, n, dl.ld, cl.ld, m, dl.offset, cl.offset, 0,
                      sliceStride, __half{betaBits}, ZQBLAS_FILL_MODE_FULL, false)),
                  zqSuccess);
        const auto out = D.download();
        ASSERT_EQ(trace.records().size(), 1u);
        EXPECT_EQ(trace.records()[0].name, "zqblas::DevDstElementwiseAdd<__half, float, __half, 0>");
        // The slices are summed inside each thread and do not become a grid dimension; z would be
        // 3 if they were launched like batch members.
        EXPECT_EQ(trace.records()[0].grid.z, 1u);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) {
                // Float addition is not associative, so the loop must add slice 0, then 1, then 2,
                // as the kernel does. Another order can change the last bit.
                float sum = 0.0f;
                for (int s = 0; s < slices; ++s)
                    sum += partials[i + j * m + s * sliceStride];
                // Added in float after all the slices and before the conversion; rounding the sum
                // to half first would round twice.
                if (betaBits != 0)
                    sum += zq::half_to_float(__half{betaBits}) * zq::half_to_float(c[cl.at(0, i, j)]);
                EXPECT_EQ(out[dl.at(0, i, j)].bits, zq::float_to_half(sum).bits) << i << "," << j;
            }
        EXPECT_EQ(out[0].bits, 0x4242);  // before D's offset
    }
}

// Complex partials with a Hermitian diagonal, and no slices at all (beta * C).
TEST_F(BetaScalingTest, ComplexReductionAndNoSlices)
{
    const int m = 3, n = 3;
    const auto partial = random_values<double2>(m * n, 11);
    const auto c = random_values<double2>(m * n, 12);
    const double2 beta{0.25, -1.5};
    // The same call covers two cases: one slice with the Hermitian flag, and no slices without it.
    for (unsigned slices : {1u, 0u}) {
        DeviceArray<double2> P(partial), C(c), D(m * n);
        ASSERT_EQ((zqblas::CalcDstReduction<double2, double2, double2, 0>(
                      stream, D.get(), C.get(), P.get(), slices, m, n, m, m, m, 0, 0, 0, 0, beta,
                      ZQBLAS_FILL_MODE_FULL, slices == 1)),
                  zqSuccess);
        const auto out = D.download();
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) {
                // Without slices the sum is a plain zero and the partials passed in must not
                // contribute. Zero is still added to the product here, which turns a product of -0
                // into +0, and the bit comparison would notice the difference.
                const double2 p = slices ? partial[i + j * m] : double2{0, 0}, v = c[i + j * m];
                double2 want{p.x + (v.x * beta.x - v.y * beta.y), p.y + (v.x * beta.y + v.y * beta.x)};
                if (slices == 1 && i == j)
                    want.y = 0;
                EXPECT_TRUE(same_bits(out[i + j * m], want)) << i << "," << j;
            }
    }
}

// The int8 reduction: clamp to [-128, 127], truncate toward zero; with
// quickreturn only the bias is read; a NaN stores zero.
TEST_F(BetaScalingTest, Int8ReductionClampsAndTruncates)
{
    // One case for each element: just below the upper limit, a negative fraction, above the range,
    // below the range, a fraction under one, and NaN.
    const std::vector<float> sums{127.9f, -3.7f, 300.0f, -500.0f, 0.5f, kNaN};
    const int m = 3, n = 2;
    for (bool quick : {false, true}) {
        SCOPED_TRACE(quick);
        // Two slices. For quickreturn they hold NaN, so adding them would turn the expected 127,
        // -3, 127 and -128 into 0.
        DeviceArray<float> partials(std::vector<float>(2 * m * n, quick ? kNaN : 0.0f));
        if (!quick) {
            // The two slices and the bias of 0.5 add up to the listed sum: -3.7 is split into -4.7
            // + 0.5 + 0.5. Leaving out one part would give another result, such as -4 for -3.7.
            for (int x = 0; x < m * n; ++x)
                partials.host[x] = sums[x] - 1.0f, partials.host[m * n + x] = 0.5f;
            partials.upload();
        }
        DeviceArray<float> bias(std::vector<float>(m * n, 0.5f));
        // In this mode the bias alone has to carry the listed sums.
        if (quick) {
            bias.host = sums;
            bias.upload();
        }
        DeviceArray<signed char> dst(m * n, 99);
        const auto grid = dim3(1, 1, 1);
        // Launches the kernel directly, without a host function to work out the grid; one block of
        // 32 x 16 threads covers the 3 x 2 elements.
        ASSERT_EQ((zq::launch<&zqblas::DevDstElementwiseAdd_JRT<signed char>>(
                      grid, dim3(32, 16, 1), 0, stream, dst.get(), partials.get(), static_cast<const float*>(bias.get()),
                      2u, m, n, m, m, 0LL, 0LL, static_cast<long long>(m * n), quick)),
                  0);
        const auto out = dst.download();
        // 127.9 truncates to 127 and -3.7 to -3, not -4; 300 and -500 stop at the limits; 0.5 and
        // NaN both give 0.
        const std::vector<signed char> want{127, -3, 127, -128, 0, 0};
        for (int x = 0; x < m * n; ++x)
            EXPECT_EQ(out[x], want[x]) << x;
    }
}

// 16-bit elements with a float beta: c widened, multiplied in float, rounded
// once (bf16 by the platform's conversion, half to nearest even); beta zero
// leaves C unread. Strided with a read-only C, and through pointer arrays.
template <class T>
void check_16bit_beta_scaling(zqStream_t stream)
{
    const int m = 37, n = 5;
    const auto c = random_values<T>(m * n, 21);
    // 1e30 fits float and bf16 but not half, so a kernel that converted beta to the element type
    // before multiplying would work with infinity.
    for (float beta : {0.3f, -0.0f, 1e30f}) {
        SCOPED_TRACE(beta);
        DeviceArray<T> C(c), D(m * n, from_double<T>(cd(7)));
        if (beta == 0.0f) {
            for (auto& x : C.host)
                x.bits = 0x7FC1;  // NaN in either type: never read
            C.upload();
        }
        // Arrays of one pointer each, to the same D and C as the strided call, so both calls must
        // give the same bits.
        DeviceArray<T*> dArr(std::vector<T*>{D.get()}), cArr(std::vector<T*>{C.get()});
        // The two calls differ only in C's pointer type, const for bf16 and not for half. The
        // branch not taken is discarded at compile time, so neither element type needs the other's
        // instantiation.
        if constexpr (std::is_same_v<T, __tova_bfloat16>)
            ASSERT_EQ((zqblas::CalcBetaMultiDst<T, T*, const T*, float, 0>(stream, D.get(), C.get(), m, n, m, m, 0, 0, 0,
                                                                           0, beta, 1, ZQBLAS_FILL_MODE_FULL, false)),
                      zqSuccess);
        else
            ASSERT_EQ((zqblas::CalcBetaMultiDst<T, T*, T*, float, 0>(stream, D.get(), C.get(), m, n, m, m, 0, 0, 0, 0,
                                                                     beta, 1, ZQBLAS_FILL_MODE_FULL, false)),
                      zqSuccess);
        const auto strided = D.download();
        // Puts the fill value back on the device; otherwise a second call that wrote nothing would
        // pass on the first call's results.
        D.upload();
        ASSERT_EQ((zqblas::CalcBetaMultiDst<T, T* const*, T* const*, float, 0>(stream, dArr.get(), cArr.get(), m, n, m, m,
                                                                               0, 0, 0, 0, beta, 1,
                                                                               ZQBLAS_FILL_MODE_FULL, false)),
                  zqSuccess);
        const auto arrays = D.download();
        for (int x = 0; x < m * n; ++x) {
            // The widened element goes back to float without loss, so the product is rounded once
            // as a float and once more on conversion to 16 bits.
            const float product = float(widen(c[x]).real()) * beta;
            const uint16_t want = beta == 0.0f ? 0
                                  : std::is_same_v<T, __half> ? zq::float_to_half(product).bits
                                                              : zq::float_to_bf16(product).bits;
            EXPECT_EQ(strided[x].bits, want) << x;
            EXPECT_EQ(arrays[x].bits, want) << x;
        }
    }
}

TEST_F(BetaScalingTest, SixteenBitElementsWithFloatBeta)
{
    check_16bit_beta_scaling<__tova_bfloat16>(stream);
    check_16bit_beta_scaling<__half>(stream);
}

// int32: a wrapping 32-bit product, strided (C read-only) and through arrays.
TEST_F(BetaScalingTest, Int32ProductsWrap)
{
    // Two of these overflow when multiplied by 6: 0x40000001 gives 0x180000006, which keeps
    // 0x80000006 or -2147483642, and -0x7FFFFFFF, whose bits are 0x80000001, gives 0x300000006,
    // which keeps 6.
    const std::vector<int> c{1, -3, 0x40000001, -0x7FFFFFFF, 12345, 0};
    const int m = 3, n = 2, beta = 6;
    DeviceArray<int> C(c), D(m * n, 99), E(m * n, 99);
    DeviceArray<int*> eArr(std::vector<int*>{E.get()}), cArr(std::vector<int*>{C.get()});
    ASSERT_EQ((zqblas::CalcBetaMultiDst<int, int*, const int*, int, 0>(stream, D.get(), C.get(), m, n, m, m, 0, 0, 0,
                                                                       0, beta, 1, ZQBLAS_FILL_MODE_FULL, false)),
              zqSuccess);
    ASSERT_EQ((zqblas::CalcBetaMultiDst<int, int* const*, int* const*, int, 0>(
                  stream, eArr.get(), cArr.get(), m, n, m, m, 0, 0, 0, 0, beta, 1, ZQBLAS_FILL_MODE_FULL, false)),
              zqSuccess);
    const auto d = D.download(), e = E.download();
    for (int x = 0; x < m * n; ++x) {
        // Multiplied as unsigned, because unsigned arithmetic wraps by definition while signed
        // overflow is undefined in C++.
        const int want = static_cast<int>(static_cast<uint32_t>(c[x]) * static_cast<uint32_t>(beta));
        EXPECT_EQ(d[x], want) << x;
        EXPECT_EQ(e[x], want) << x;
    }
}

// bf16 partial results: every addition and beta * C rounded to bf16 at once
// (300 partials of 1 stay at 256); float partials round once at the end (300).
TEST_F(BetaScalingTest, Bf16PartialsRoundAtEveryStep)
{
    const int m = 2, n = 1;
    // Enough to pass 256, where bf16 with its 8 significant bits can only step by 2: 256 + 1 = 257
    // has no bf16 value and goes back to 256, so the remaining additions change nothing.
    const unsigned slices = 300;
    const __tova_bfloat16 one = zq::float_to_bf16(1.0f);
    DeviceArray<__tova_bfloat16> P16(std::vector<__tova_bfloat16>(slices * m * n, one));
    DeviceArray<float> P32(std::vector<float>(slices * m * n, 1.0f));
    DeviceArray<__tova_bfloat16> C(std::vector<__tova_bfloat16>{zq::float_to_bf16(3.0f), zq::float_to_bf16(-1.5f)});
    for (float beta : {0.0f, 0.3f}) {
        SCOPED_TRACE(beta);
        DeviceArray<__tova_bfloat16> D16(m * n), D32(m * n);
        // The second template argument is the partials' type, and it decides where rounding
        // happens: bf16 here, float in the next call, with the same C and beta.
        ASSERT_EQ((zqblas::CalcDstReduction<__tova_bfloat16, __tova_bfloat16, float, 0>(
                      stream, D16.get(), C.get(), P16.get(), slices, m, n, m, m, m, 0, 0, 0, m * n, beta,
                      ZQBLAS_FILL_MODE_FULL, false)),
                  zqSuccess);
        ASSERT_EQ((zqblas::CalcDstReduction<__tova_bfloat16, float, float, 0>(
                      stream, D32.get(), C.get(), P32.get(), slices, m, n, m, m, m, 0, 0, 0, m * n, beta,
                      ZQBLAS_FILL_MODE_FULL, false)),
                  zqSuccess);
        const auto d16 = D16.download(), d32 = D32.download();
        for (int i = 0; i < m; ++i) {
            const float c = zq::bf16_to_float(C.host[i]);
            float sum16 = 0.0f;
            for (unsigned s = 0; s < slices; ++s)
                sum16 = zq::bf16_to_float(zq::bf16_rule(sum16 + 1.0f));
            // Checks the host's own loop, so that the comparison below really tests the sum that
            // got stuck and not some other value.
            EXPECT_EQ(sum16, 256.0f);
            float sum32 = 300.0f;
            if (beta != 0.0f) {
                // With bf16 partials beta itself is rounded to bf16, then the product, then the
                // sum. For beta 0.3 and C = 3 the product is about 0.9, too little to move 256 to
                // the next value, 258.
                const float product = zq::bf16_to_float(zq::bf16_rule(zq::bf16_to_float(zq::float_to_bf16(beta)) * c));
                sum16 = zq::bf16_to_float(zq::bf16_rule(sum16 + product));
                // With float partials neither beta nor the product is rounded to bf16: 300 + 0.9
                // stays a float until the final conversion.
                sum32 += beta * c;
            }
            EXPECT_EQ(d16[i].bits, zq::float_to_bf16(sum16).bits) << i;
            EXPECT_EQ(d32[i].bits, zq::float_to_bf16(sum32).bits) << i;
        }
    }
}

// Half from float partials with a float beta (widened c), and int32 sums that wrap.
TEST_F(BetaScalingTest, HalfAndInt32Reductions)
{
    const int m = 33, n = 2, slices = 3;
    const auto partials = random_values<float>(slices * m * n, 23);
    const auto c = random_values<__half>(m * n, 24);
    DeviceArray<float> P(partials);
    DeviceArray<__half> C(c), D(m * n);
    const float beta = -1.25f;
    ASSERT_EQ((zqblas::CalcDstReduction<__half, float, float, 0>(stream, D.get(), C.get(), P.get(), slices, m, n, m,
                                                                 m, m, 0, 0, 0, m * n, beta, ZQBLAS_FILL_MODE_FULL,
                                                                 false)),
              zqSuccess);
    const auto d = D.download();
    for (int x = 0; x < m * n; ++x) {
        float sum = 0.0f;
        for (int s = 0; s < slices; ++s)
            sum += partials[x + s * m * n];
        // -1.25 needs 3 significant bits and a half 11, so this product is exact in float, and
        // just the additions and the final conversion round.
        sum += beta * zq::half_to_float(c[x]);
        EXPECT_EQ(d[x].bits, zq::float_to_half(sum).bits) << x;
    }

    const std::vector<int> ip{0x7FFFFFFF, -5, 1, 7};  // two slices of 1 x 2
    DeviceArray<int> IP(ip), IC(std::vector<int>{3, 4}), ID(2);
    // The numbers after the pointers are 2 slices, m = 1, n = 2, three leading dimensions of 1,
    // three offsets of 0, a slice stride of 2 and beta = 2.
    ASSERT_EQ((zqblas::CalcDstReduction<int, int, int, 0>(stream, ID.get(), IC.get(), IP.get(), 2, 1, 2, 1, 1, 1, 0,
                                                          0, 0, 2, 2, ZQBLAS_FILL_MODE_FULL, false)),
              zqSuccess);
    const auto id = ID.download();
    // The first element passes INT_MAX on its first addition. The expected value is summed as
    // unsigned, 0x80000006, and then converted, which avoids signed overflow on the host; the
    // second element is an ordinary 10.
    EXPECT_EQ(id[0], static_cast<int>(0x7FFFFFFFu + 1u + 6u));
    EXPECT_EQ(id[1], -5 + 7 + 8);
}

}  // namespace
