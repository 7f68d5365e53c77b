// ReluFusedForward: the four instances over every output and bias type
// against the host model, the bit mask's words, and the fixed cases.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include "epilogue/epilogue_test_support.h"
#include "epilogue/launchers.h"

namespace {

using namespace ep;

using Launcher = void (*)(void*, long, long, tovaDataType_t, long, long, int, void*, tovaDataType_t, long, void*, long,
                          long, zqStream_t);

// The flags repeat the template arguments in the same order, so the test can tell from them which
// outputs to expect of the launcher.
struct Instance {
    bool aux, bias;
    Launcher launch;
};
const Instance kInstances[] = {{false, false, ReluFusedForward<false, false>},
                               {false, true, ReluFusedForward<false, true>},
                               {true, false, ReluFusedForward<true, false>},
                               {true, true, ReluFusedForward<true, true>}};

double relu_of(double v)
{
    return v > 0 ? v : 0.0;  // NaN and -0 too become +0
}

// The mask bit is not the same as "the stored output is nonzero": zero and -0 pass although they
// are stored as 0, and a NaN fails because its comparison is false. For int, v > -1 and v >= 0
// agree, as the values are whole numbers.
bool passes(tovaDataType_t t, double v)
{
    return t == R_32I ? v > -1 : v >= 0;
}

// A mask of `words` 64-bit words, filled with 0x5A bytes.
struct Mask {
    explicit Mask(size_t words) : data(R_64F, words) {}
    // Reads the host copy, so the tests call data.download() after the launch and before this.
    uint64_t word(size_t w) const { return data.bits(w); }
    DeviceArray data;
};

struct ReluFusedForwardTest : StreamTest {};

TEST_F(ReluFusedForwardTest, EveryInstanceAndTypePairMatchesTheHostModel)
{
    // m = 100 with lde = 128: two words per column, the second holding rows
    // 64..99; two words left between the batches' masks.
    const Layout L{100, 70, 103, 103 * 70 + 5, 2};
    // strideE is 9088 bits, or 142 words: 140 for the 70 columns and a gap of two. The matrix has
    // gaps as well, three elements after each column and five more after each batch.
    const long lde = 128, strideE = 128 * 70 + 128, biasStride = 100;
    for (const Instance& inst : kInstances)
        for (tovaDataType_t t : kTypes)
            for (tovaDataType_t b : kTypes) {
                SCOPED_TRACE(testing::Message() << "aux " << inst.aux << " bias " << inst.bias << " " << name_of(t)
                                                << " + " << name_of(b));
                Matrix C(t, L, 11);
                DeviceArray bias(b, size_t(biasStride * 2));
                const std::vector<double> bv = sample_values(b, bias.count(), 12);
                for (size_t i = 0; i < bias.count(); ++i)
                    bias.set(i, bv[i]);
                bias.upload();
                Mask mask(size_t(strideE / 64 * 2));
                // An instance without bias gets a null bias pointer but still a valid bias type,
                // because that type takes part in the dispatch.
                inst.launch(C.data.ptr(), L.m, L.n, t, L.ld, L.stride, L.batches, inst.bias ? bias.ptr() : nullptr, b,
                            biasStride, mask.data.ptr(), lde, strideE, stream);
                sync();
                // The value the ReLU sees. The bias is first converted from its own type to the
                // output type and then added in that type; summing in double instead would skip
                // these roundings and could flip the sign test near zero.
                const auto before = [&](int batch, long i, long j) {
                    const double x = C.x(batch, i, j);
                    return inst.bias ? add_in(t, x, convert(b, t, bias.value(size_t(batch * biasStride + i)))) : x;
                };
                C.expect([&](int batch, long i, long j) { return relu_of(before(batch, i, j)); });
                mask.data.download();
                for (int batch = 0; batch < 2; ++batch)
                    for (long j = 0; j < L.n; ++j)
                        for (long r = 0; r < 2; ++r) {
                            // Batch 1, column 3, second word: 142 + 6 + 1 = word 149.
                            const size_t w = size_t(batch * (strideE / 64) + j * (lde / 64) + r);
                            uint64_t want = 0;
                            // Stops at row 99, so in the second word of a column bits 36..63 are
                            // expected to be 0 and not merely ignored.
                            for (long l = 0; l < 64 && r * 64 + l < L.m; ++l)
                                want |= uint64_t(passes(t, before(batch, r * 64 + l, j))) << l;
                            // Instances without aux are handed the mask pointer too, and must
                            // leave its words at their fill.
                            if (inst.aux)
                                ASSERT_EQ(mask.word(w), want) << "batch " << batch << " column " << j << " word " << r;
                            else
                                ASSERT_TRUE(mask.data.untouched(w));
                        }
                for (size_t w = 140; w < 142; ++w)  // between the batches
                    EXPECT_TRUE(mask.data.untouched(w));
            }
}

TEST_F(ReluFusedForwardTest, FixedValuesAndTheirBits)
{
    // stored is the raw bit pattern of the output element, so a result of -0 would not pass for
    // +0. bit is the expected mask bit of the single row.
    struct Case {
        tovaDataType_t t;
        double x, bias;  // bias NAN: no bias
        tovaDataType_t b;
        uint64_t stored;
        bool bit;
    };
    // In the half case the smallest positive value is 2^-24, so -2^-26 is below half of it and
    // rounds to -0, which passes the >= 0 test. In the last case the sum -0.0078125 is exact in
    // bfloat16 and negative, so its bit is 0.
    const Case cases[] = {
        {R_32F, -0.0, NAN, R_32F, 0, true},       {R_32F, 0.0, NAN, R_32F, 0, true},
        {R_32F, 5.0, NAN, R_32F, 0x40A00000, true}, {R_32F, -3.0, NAN, R_32F, 0, false},
        {R_32F, NAN, NAN, R_32F, 0, false},       {R_32I, 0, NAN, R_32I, 0, true},
        {R_32I, -1, NAN, R_32I, 0, false},        {R_32F, 1.0, -1.0, R_32F, 0, true},
        {R_16BF, -0.0, NAN, R_16BF, 0, true},     {R_64F, -1e-300, NAN, R_64F, 0, false},
        // The bias sum is rounded to the output type before the test: -2^-26 is -0 in half.
        {R_16F, 0.0, -std::ldexp(1.0, -26), R_32F, 0, true},
        {R_16BF, 1.0, -1.0078125, R_32F, 0, false},  // the sum -2^-7 is stored as +0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.t) + " " + std::to_string(c.x) + " bias " + std::to_string(c.bias));
        // NAN serves as the "no bias" mark and has to be found with isnan, because it compares
        // unequal even to itself.
        const bool withBias = !std::isnan(c.bias);
        DeviceArray C(c.t, 1), bias(c.b, 1);
        C.set(0, c.x);
        bias.set(0, withBias ? c.bias : 0.0);
        C.upload();
        bias.upload();
        Mask mask(1);
        (withBias ? ReluFusedForward<true, true> : ReluFusedForward<true, false>)(
            C.ptr(), 1, 1, c.t, 1, 1, 1, bias.ptr(), c.b, 0, mask.data.ptr(), 64, 0, stream);
        sync();
        C.download();
        mask.data.download();
        EXPECT_EQ(C.bits(0), c.stored);
        // The whole word is compared: with a single row, bits 1..63 must be written as zeros over
        // the fill.
        EXPECT_EQ(mask.word(0), uint64_t(c.bit));
    }
}

TEST_F(ReluFusedForwardTest, MaskWordsOfPartialRowBlocksAndSharedBatches)
{
    // m = 100, lde = 128, n = 3: six words; the second of each column carries
    // rows 64..99 in bits 0..35 and zeros above.
    {
        const Layout L{100, 3, 100, 300, 1};
        Matrix C(R_32F, L, 0);
        for (size_t k = 0; k < 300; ++k)
            C.data.set(k, 1.0);
        C.data.upload();
        Mask mask(6);
        ReluFusedForward<true, false>(C.data.ptr(), 100, 3, R_32F, 100, 300, 1, nullptr, R_32F, 0, mask.data.ptr(),
                                      128, 0, stream);
        sync();
        mask.data.download();
        // The elements are all 1.0, so each existing row sets its bit: even words cover 64 rows,
        // odd words the remaining 36. The full word is written as ~0 because shifting a 64-bit
        // value by 64 is undefined.
        for (size_t w = 0; w < 6; ++w)
            EXPECT_EQ(mask.word(w), w % 2 == 0 ? ~uint64_t(0) : (uint64_t(1) << 36) - 1) << w;
    }
    // A batch stride below 64 makes every batch write the same words: the
    // last batch's mask remains.
    {
        const Layout L{64, 2, 64, 128, 2};
        Matrix C(R_32F, L, 0);
        for (long k = 0; k < 128; ++k)
            C.data.set(size_t(k), 1.0);
        // Columns hold 64 elements, so an even k is an even row in both columns. Even rows are
        // negative and odd rows pass, which gives 1010... from the top bit down. Batch 0 alone
        // would give words of all ones, and so would combining both batches with OR.
        for (long k = 128; k < 256; ++k)
            C.data.set(size_t(k), k % 2 == 0 ? -1.0 : 1.0);
        C.data.upload();
        Mask mask(2);
        ReluFusedForward<true, false>(C.data.ptr(), 64, 2, R_32F, 64, 128, 2, nullptr, R_32F, 0, mask.data.ptr(), 64,
                                      0, stream);
        sync();
        mask.data.download();
        EXPECT_EQ(mask.word(0), 0xAAAAAAAAAAAAAAAAull);
        EXPECT_EQ(mask.word(1), 0xAAAAAAAAAAAAAAAAull);
    }
}

TEST_F(ReluFusedForwardTest, UnsupportedTypesLaunchNothing)
{
    struct Case {
        tovaDataType_t t, b;
        const char* message;
    };
    const Case cases[] = {
        {R_8I, R_32F, "data type: 3 is not supported for ReluFusedForward\n"},
        {tovaDataType_t(-1), R_32F, "data type: -1 is not supported for ReluFusedForward\n"},
        {R_32F, R_8I, nullptr},  // the instances without bias dispatch on the bias type too
    };
    const Layout L{8, 8, 8, 64, 1};
    for (const Instance& inst : kInstances)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << inst.aux << inst.bias << " " << c.t << " " << c.b);
            Matrix C(R_32F, L, 7);
            // The bias array stays R_32F although a case may name another type; the call is
            // expected to stop before it reads any bias.
            DeviceArray bias(R_32F, 8);
            Mask mask(8);
            zqtest::LogCapture capture;
            inst.launch(C.data.ptr(), L.m, L.n, c.t, L.ld, L.stride, 1, bias.ptr(), c.b, 0, mask.data.ptr(), 64, 0,
                        stream);
            sync();
            C.expect_unchanged();
            mask.data.download();
            for (size_t w = 0; w < 8; ++w)
                EXPECT_TRUE(mask.data.untouched(w));
            expect_logged(capture, c.message);
        }
}

}  // namespace
