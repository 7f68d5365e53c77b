// AddBiasForward: every output and bias type against the host model, the
// conversions and sums the family fixes, and what launches nothing.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include "epilogue/epilogue_test_support.h"
#include "epilogue/launchers.h"

namespace {

using namespace ep;

struct AddBiasForwardTest : StreamTest {
    // Bias vectors of two batches, `stride` apart, from b's sample values.
    static DeviceArray make_bias(tovaDataType_t b, long m, long stride, int batches, uint32_t seed)
    {
        DeviceArray bias(b, size_t(stride * (batches - 1) + m));
        const std::vector<double> v = sample_values(b, bias.count(), seed);
        for (size_t i = 0; i < bias.count(); ++i)
            bias.set(i, v[i]);
        bias.upload();
        return bias;
    }
};

TEST_F(AddBiasForwardTest, EveryTypePairMatchesTheHostModel)
{
    // Two row blocks, the second partial; columns in two column blocks; rows
    // past m and the gap between batches must stay as they are.
    const Layout L{70, 70, 73, 73 * 70 + 11, 2};
    const long biasStride = 75;
    for (tovaDataType_t t : kTypes)
        for (tovaDataType_t b : kTypes) {
            SCOPED_TRACE(name_of(t) + " + " + name_of(b));
            Matrix C(t, L, 1);
            DeviceArray bias = make_bias(b, L.m, biasStride, L.batches, 2);
            AddBiasForward(C.data.ptr(), L.m, L.n, t, L.ld, L.stride, L.batches, bias.ptr(), b, biasStride, stream);
            sync();
            C.expect([&](int batch, long i, long j) {
                return add_in(t, C.x(batch, i, j), convert(b, t, bias.value(size_t(batch * biasStride + i))));
            });
        }
}

// The conversions and sums the family fixes, value by value.
TEST_F(AddBiasForwardTest, FixedConversionsAndSums)
{
    struct Case {
        tovaDataType_t t, b;
        double x, bias;
        uint64_t bits;  // expected pattern of the result
    };
    const double halfMidpointUp = 1.0 + std::ldexp(1.0, -11) + std::ldexp(1.0, -40);  // just above a half midpoint
    const Case cases[] = {
        {R_32I, R_32F, 5, 2.7, 7},
        {R_32I, R_32F, 5, -2.7, 3},
        {R_32I, R_64F, 0, 1e300, 0x7FFFFFFF},  // beyond int32: saturated
        {R_32I, R_32F, 3, NAN, 3},             // NaN converts to 0
        {R_32I, R_32I, 2147483647.0, 1, 0x80000000},  // wraps
        {R_32F, R_32I, 0, 16777217, 0x4B800000},      // the bias is rounded to float first: 16777216
        {R_16BF, R_16BF, 1.0, 0.00390625, 0x3F80},    // a tie at 1.0 stays 1.0
        {R_16BF, R_16BF, 1.0078125, 0.00390625, 0x3F82},
        {R_16F, R_64F, 0, halfMidpointUp, 0x3C01},    // rounded once from double, not through float
        {R_16BF, R_64F, 0, 1.0 + std::ldexp(1.0, -8) + std::ldexp(1.0, -40), 0x3F81},
        {R_16F, R_16F, 65504, 16, 0x7C00},            // half sum overflows to infinity
    };
    const Layout L{1, 1, 1, 1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.t) + " " + std::to_string(c.x) + " + " + name_of(c.b) + " " + std::to_string(c.bias));
        DeviceArray C(c.t, 1), bias(c.b, 1);
        C.set(0, c.x);
        bias.set(0, c.bias);
        C.upload();
        bias.upload();
        AddBiasForward(C.ptr(), L.m, L.n, c.t, L.ld, L.stride, L.batches, bias.ptr(), c.b, 0, stream);
        sync();
        C.download();
        EXPECT_EQ(C.bits(0), c.bits);
    }
}

TEST_F(AddBiasForwardTest, SharedAndPerBatchBiasVectors)
{
    const Layout L{65, 9, 65, 65 * 9, 3};
    for (long biasStride : {0L, 65L}) {
        SCOPED_TRACE(biasStride);
        Matrix C(R_32F, L, 3);
        DeviceArray bias = make_bias(R_32F, L.m, biasStride, L.batches, 4);
        AddBiasForward(C.data.ptr(), L.m, L.n, R_32F, L.ld, L.stride, L.batches, bias.ptr(), R_32F, biasStride,
                       stream);
        sync();
        C.expect([&](int b, long i, long j) { return float(C.x(b, i, j)) + float(bias.value(size_t(b * biasStride + i))); });
    }
}

TEST_F(AddBiasForwardTest, NothingToDoOrNothingLaunched)
{
    struct Case {
        tovaDataType_t t, b;
        long m, n;
        int batches;
        const char* message;  // the level-4 line, or none
    };
    const Case cases[] = {
        {R_8I, R_32F, 8, 8, 1, "data type: 3 is not supported for AddBiasForward\n"},
        {C_16BF, R_32F, 8, 8, 1, "data type: 15 is not supported for AddBiasForward\n"},
        {tovaDataType_t(-1), R_32F, 8, 8, 1, "data type: -1 is not supported for AddBiasForward\n"},
        {R_32F, R_8I, 8, 8, 1, nullptr},
        {R_32F, R_32F, 8, 8, 0, nullptr},
        {R_32F, R_32F, 8, 8, -2, nullptr},
        {R_32F, R_32F, 0, 8, 1, nullptr},
        {R_32F, R_32F, 8, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " " << c.b << " " << c.m << "x" << c.n << " batches " << c.batches);
        const Layout L{8, 8, 8, 64, 1};
        Matrix C(R_32F, L, 5);
        DeviceArray bias(R_32F, 8);
        zqtest::LogCapture capture;
        AddBiasForward(C.data.ptr(), c.m, c.n, c.t, L.ld, L.stride, c.batches, bias.ptr(), c.b, 0, stream);
        sync();
        C.expect_unchanged();
        expect_logged(capture, c.message);
    }
}

}  // namespace
