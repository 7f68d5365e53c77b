// ReluFusedBackward: masked gradients over every type, bit for bit, the bias
// gradient (row sums) with several blocks adding into one entry, mask
// addressing, and what launches nothing.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include "epilogue/epilogue_test_support.h"
#include "epilogue/launchers.h"

namespace {

using namespace ep;

struct ReluFusedBackwardTest : StreamTest {
    // Pseudo-random mask words.
    static DeviceArray make_mask(size_t words, uint64_t seed)
    {
        DeviceArray mask(R_64F, words);
        uint64_t s = seed;
        for (size_t w = 0; w < words; ++w) {
            // One step of a 64-bit linear congruential generator. With an odd multiplier and an
            // odd increment its lowest bit merely flips from word to word, so the next line folds
            // higher bits down; otherwise the row 0 bits of neighbouring words would alternate.
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            mask.set_bits(w, s ^ (s >> 29));
        }
        mask.upload();
        return mask;
    }
    // The caller's word index must already include row / 64; only the bit inside the word is
    // worked out here. Row 99, for example, is bit 35 of the word that holds rows 64..127.
    static bool bit(const DeviceArray& mask, long word, long row) { return (mask.bits(size_t(word)) >> (row % 64)) & 1u; }
};

TEST_F(ReluFusedBackwardTest, GradientPassesWhereTheMaskBitIsSet)
{
    // Three batches, each with its own mask (lde = 128 bits, two words per
    // column) and bias vector; n = 130 puts three blocks on every row.
    const Layout L{100, 130, 100, 100 * 130, 3};
    // lde and strideE count mask bits, not bytes or words: 128 * 130 bits are 260 words per batch.
    // biasStride counts elements and leaves four entries (100..103) after each batch's 100 rows,
    // which must stay as they were.
    const long lde = 128, strideE = 128 * 130, biasStride = 104;
    for (bool bgrad : {false, true})
        for (tovaDataType_t t : kTypes) {
            SCOPED_TRACE(testing::Message() << "bgrad " << bgrad << " " << name_of(t));
            // 16-bit and int row sums from small integers: exact in any order.
            const size_t count = size_t(L.m * L.n * L.batches);
            const bool exactSums = bgrad && (t == R_16F || t == R_16BF || t == R_32I);
            Matrix C(t, L, exactSums ? small_integers(count, 42, -2, 1) : sample_values(t, count, 41));
            DeviceArray mask = make_mask(size_t(strideE / 64 * 3), 43);
            // Not set or uploaded by the test, so the array keeps its initial fill and untouched()
            // can later tell which entries the kernel wrote.
            DeviceArray bias(t, size_t(biasStride * 3));
            (bgrad ? ReluFusedBackward<true> : ReluFusedBackward<false>)(
                C.data.ptr(), L.m, L.n, t, L.ld, L.stride, L.batches, bias.ptr(), biasStride, mask.ptr(), lde,
                strideE, stream);
            sync();
            // The expected element: the input where the mask bit is 1, else +0. Batch 1, row 70,
            // column 3 reads word 260 + 6 + 1 = 267, bit 6. The bias check below sums these same
            // values, so it covers the masked gradient and not the raw input.
            const auto kept = [&](int b, long i, long j) {
                return bit(mask, b * (strideE / 64) + j * (lde / 64) + i / 64, i) ? C.x(b, i, j) : 0.0;
            };
            C.expect(kept);
            bias.download();
            for (int b = 0; b < 3; ++b)
                for (long r = 0; r < biasStride; ++r) {
                    const size_t at = size_t(b * biasStride + r);
                    if (!bgrad || r >= L.m) {
                        ASSERT_TRUE(bias.untouched(at)) << b << " " << r;
                        continue;
                    }
                    double exact = 0, absSum = 0;
                    for (long j = 0; j < L.n; ++j) {
                        const double v = kept(b, r, j);
                        // One kept infinity or NaN turns the sum into NaN, and it stays NaN
                        // through the later additions. The check below then takes either an
                        // infinity or a NaN: a lone +inf sums to +inf, while +inf and -inf
                        // together give NaN.
                        if (!std::isfinite(v))
                            exact = NAN;
                        exact += v, absSum += std::fabs(v);
                    }
                    SCOPED_TRACE(testing::Message() << "batch " << b << " row " << r);
                    if (std::isnan(exact))
                        EXPECT_TRUE(std::isnan(bias.value(at)) || std::isinf(bias.value(at)));
                    else
                        expect_sum(t, bias.bits(at), exact, absSum, int(L.n));
                }
        }
}

TEST_F(ReluFusedBackwardTest, KeptElementsKeepTheirBits)
{
    const uint32_t floats[] = {0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC12345u, 0xFFBFFFFFu, 0x00000001u};
    DeviceArray C(R_32F, 12), mask(R_64F, 1);
    // Each pattern is stored twice, at row k under a set mask bit and at row k + 6 under a clear
    // one.
    for (size_t k = 0; k < 6; ++k)
        C.set_bits(k, floats[k]), C.set_bits(k + 6, floats[k]);
    mask.set_bits(0, 0x3F);  // rows 0..5 pass, 6..11 do not
    C.upload();
    mask.upload();
    ReluFusedBackward<false>(C.ptr(), 12, 1, R_32F, 12, 12, 1, nullptr, 0, mask.ptr(), 64, 0, stream);
    sync();
    C.download();
    // Compared as bits, since a comparison of values would take -0 for +0 and would find a NaN
    // unequal to itself.
    for (size_t k = 0; k < 12; ++k)
        EXPECT_EQ(C.bits(k), k < 6 ? floats[k] : 0u) << k;
}

TEST_F(ReluFusedBackwardTest, MaskAddressing)
{
    struct Case {
        long m, lde, strideE;
        int batches;
    };
    // m = 100 with lde 128: rows 64..99 read bits 0..35 of word 2c + 1. lde
    // 100 counts one word per column. A batch stride below 64 reads the same
    // words for every batch.
    const Case cases[] = {{100, 128, 256, 1}, {60, 100, 0, 1}, {64, 64, 32, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m << " " << c.lde << " " << c.strideE);
        const long n = 2;
        const Layout L{c.m, n, c.m, c.m * n, c.batches};
        Matrix C(R_32F, L, 51);
        DeviceArray mask = make_mask(8, 52);
        ReluFusedBackward<false>(C.data.ptr(), c.m, n, R_32F, c.m, c.m * n, c.batches, nullptr, 0, mask.ptr(), c.lde,
                                 c.strideE, stream);
        sync();
        C.expect([&](int b, long i, long j) {
            // The divisions drop remainders before they are multiplied. With lde 100 column 1
            // starts at word 100 / 64 = 1, and with a batch stride of 32 the batch term is b * 0,
            // so the three batches share words 0 and 1.
            const long word = b * (c.strideE / 64) + j * (c.lde / 64) + i / 64;
            return bit(mask, word, i) ? C.x(b, i, j) : 0.0;
        });
    }
}

TEST_F(ReluFusedBackwardTest, IntegerBiasGradientWraps)
{
    DeviceArray C(R_32I, 3), mask(R_64F, 3), bias(R_32I, 1);
    // One row and three columns with lde 64: column k reads bit 0 of word k, so the three elements
    // pass and land in the same bias entry. Their sum 6442450941 exceeds 32 bits and wraps to
    // 6442450941 - 2^32 = 2147483645.
    for (size_t k = 0; k < 3; ++k)
        C.set(k, 2147483647.0), mask.set_bits(k, 1);
    C.upload();
    mask.upload();
    ReluFusedBackward<true>(C.ptr(), 1, 3, R_32I, 1, 3, 1, bias.ptr(), 0, mask.ptr(), 64, 0, stream);
    sync();
    bias.download();
    EXPECT_EQ(int32_t(bias.bits(0)), wrap_int(3ll * 2147483647));
}

TEST_F(ReluFusedBackwardTest, UnsupportedTypeOrNoBatchLaunchesNothing)
{
    struct Case {
        tovaDataType_t t;
        int batches;
        const char* message;
    };
    const Case cases[] = {
        {R_8I, 1, "data type: 3 is not supported for ReluFusedBackward\n"},
        {C_32I, 1, "data type: 11 is not supported for ReluFusedBackward\n"},
        {C_16BF, 1, "data type: 15 is not supported for ReluFusedBackward\n"},
        {tovaDataType_t(-1), 1, "data type: -1 is not supported for ReluFusedBackward\n"},
        {R_32F, 0, nullptr},
    };
    const Layout L{8, 8, 8, 64, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        // The matrix is R_32F whatever type the case names; only the type argument of the launcher
        // varies. Its contents serve to show that no kernel wrote to it.
        Matrix C(R_32F, L, 61);
        DeviceArray mask = make_mask(8, 62), bias(R_32F, 8);
        zqtest::LogCapture capture;
        ReluFusedBackward<true>(C.data.ptr(), 8, 8, c.t, 8, 64, c.batches, bias.ptr(), 8, mask.ptr(), 64, 64, stream);
        sync();
        C.expect_unchanged();
        bias.download();
        for (size_t k = 0; k < 8; ++k)
            EXPECT_TRUE(bias.untouched(k));
        expect_logged(capture, c.message);
    }
}

}  // namespace
