// GeluFusedForward: the four instances over every output, bias and auxiliary
// type against the host model of the activation, a double-precision GELU
// within a tolerance, the fixed values and what launches nothing.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <numbers>

#include "epilogue/epilogue_test_support.h"
#include "epilogue/launchers.h"

namespace {

using namespace ep;

using Launcher = void (*)(void*, long, long, tovaDataType_t, long, long, int, void*, tovaDataType_t, long, void*,
                          tovaDataType_t, long, long, zqStream_t);

// The flags repeat the template arguments of the launcher, in the same order, so a test can tell
// what each instance should read and write.
struct Instance {
    bool aux, bias;
    Launcher launch;
};
const Instance kInstances[] = {{false, false, GeluFusedForward<false, false>},
                               {false, true, GeluFusedForward<false, true>},
                               {true, false, GeluFusedForward<true, false>},
                               {true, true, GeluFusedForward<true, true>}};

// The activation in single precision, operation by operation as the epilogue
// defines it.
float gelu_model(float v)
{
    // Evaluates sqrt(2 / pi) * (v + 0.044715 * v^3) with v factored out. The grouping fixes where
    // each rounding happens, so a rearranged but equal formula may differ in the last bit.
    const float u = (v * (((v * v) * 0.044715f) + 1.0f)) * 0.7978845834732056f;
    // The halving comes last, which shows at the extremes: for v = -infinity the sum tanh(u) + 1
    // is 0, and -infinity times 0 gives NaN rather than 0.
    return (v * (std::tanh(u) + 1.0f)) * 0.5f;
}

double gelu_exact(double x)
{
    return 0.5 * x * (1.0 + std::tanh(std::sqrt(2.0 / std::numbers::pi) * (x + 0.044715 * x * x * x)));
}

struct GeluFusedForwardTest : StreamTest {};

TEST_F(GeluFusedForwardTest, EveryInstanceAndTypeTripleMatchesTheHostModel)
{
    const Layout L{70, 9, 72, 72 * 9 + 3, 2};
    const Layout E{70, 9, 75, 75 * 9 + 4, 2};  // lde = m + 5
    // Equal to m, so the bias vectors of the two batches lie back to back: row 0 of batch 1 is
    // entry 70.
    const long biasStride = 70;
    for (const Instance& inst : kInstances)
        for (tovaDataType_t t : kTypes)
            for (tovaDataType_t b : kTypes)
                for (tovaDataType_t e : kTypes) {
                    SCOPED_TRACE(testing::Message() << "aux " << inst.aux << " bias " << inst.bias << " "
                                                    << name_of(t) << " + " << name_of(b) << " -> " << name_of(e));
                    // The auxiliary matrix is passed to every instance, even those that should not
                    // write it, so that expect_unchanged can catch a stray write. The bias
                    // pointer, by contrast, is null when the instance takes none.
                    Matrix C(t, L, 21), aux(e, E, 22);
                    DeviceArray bias(b, size_t(2 * biasStride));
                    const std::vector<double> bv = sample_values(b, bias.count(), 23);
                    for (size_t i = 0; i < bias.count(); ++i)
                        bias.set(i, bv[i]);
                    bias.upload();
                    inst.launch(C.data.ptr(), L.m, L.n, t, L.ld, L.stride, L.batches,
                                inst.bias ? bias.ptr() : nullptr, b, biasStride, aux.data.ptr(), e, E.ld, E.stride,
                                stream);
                    sync();
                    // The value before the activation: the bias is converted from its own type to
                    // that of D first, and the addition then takes place in D's type. Both the
                    // activation and the auxiliary output start from this value.
                    const auto input = [&](int batch, long i, long j) {
                        const double x = C.x(batch, i, j);
                        return inst.bias ? add_in(t, x, convert(b, t, bias.value(size_t(batch * biasStride + i)))) : x;
                    };
                    // Only the activation goes through single precision. The auxiliary check below
                    // converts straight from t to e, so an R_64F value kept as R_64F loses
                    // nothing.
                    C.expect([&](int batch, long i, long j) {
                        const float v = float(convert(t, R_32F, input(batch, i, j)));
                        return convert(R_32F, t, gelu_model(v));
                    });
                    if (inst.aux)
                        aux.expect([&](int batch, long i, long j) { return convert(t, e, input(batch, i, j)); });
                    else
                        aux.expect_unchanged();
                }
}

TEST_F(GeluFusedForwardTest, CloseToTheDoublePrecisionFunction)
{
    const int count = 4001;  // x from -10 to 10
    DeviceArray C(R_32F, count);
    for (int k = 0; k < count; ++k)
        C.set(size_t(k), double(float(-10.0 + 20.0 * k / (count - 1))));
    C.upload();
    GeluFusedForward<false, false>(C.ptr(), count, 1, R_32F, count, count, 1, nullptr, R_32F, 0, nullptr, R_32F,
                                   count, 0, stream);
    sync();
    C.download();
    // C was overwritten in place, so x is rebuilt with the expression that filled it, including
    // the rounding to float.
    for (int k = 0; k < count; ++k) {
        const double x = double(float(-10.0 + 20.0 * k / (count - 1)));
        // A few single-precision roundings of terms no larger than |x|.
        EXPECT_NEAR(C.value(size_t(k)), gelu_exact(x), 1e-6 * std::max(1.0, std::fabs(x))) << x;
    }
}

TEST_F(GeluFusedForwardTest, FixedValues)
{
    struct Case {
        tovaDataType_t t;
        double x;
        double want;     // NAN: any NaN
        double within;   // 0: exactly
    };
    // The narrow types round the single-precision result: 0.841192 lies nearest to 1723 / 2048 =
    // 0.84130859375 in R_16F and to 215 / 256 = 0.83984375 in R_16BF. R_32I truncates, so GELU(2)
    // = 1.954 becomes 1 and GELU(3) = 2.996 becomes 2.
    const Case cases[] = {
        {R_32F, 0.0, 0.0, 0},
        {R_32F, -0.0, -0.0, 0},
        {R_32F, 1.0, 0.841192, 1e-6},
        {R_32F, -1.0, -0.158808, 1e-6},
        {R_32F, 3.0, 2.996363, 1e-6},
        {R_32F, 10.0, 10.0, 0},
        {R_32F, -6.0, -0.0, 0},  // tanh rounds to -1: v * (+0) is -0
        {R_32F, -50.0, -0.0, 0},
        {R_32F, std::ldexp(1.0, 127), INFINITY, 0},  // v * 2 overflows before the halving
        {R_32F, INFINITY, INFINITY, 0},
        {R_32F, -INFINITY, NAN, 0},
        {R_32F, NAN, NAN, 0},
        {R_64F, 1.0, 0.8411920070648193, 1e-7},  // the single-precision value, widened
        {R_64F, std::ldexp(1.0, 127), INFINITY, 0},
        {R_64F, -1e300, NAN, 0},
        {R_16F, 1.0, 0.84130859375, 0},
        {R_16BF, 1.0, 0.83984375, 0},
        {R_32I, 1, 0, 0},
        {R_32I, 2, 1, 0},
        {R_32I, 3, 2, 0},
        {R_32I, 10, 10, 0},
        {R_32I, -1, 0, 0},
        {R_32I, -7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.t) + " " + std::to_string(c.x));
        DeviceArray C(c.t, 1);
        C.set(0, c.x);
        C.upload();
        // The bias and auxiliary types are given although both pointers are null, because an
        // unsupported type there stops the launch even in an instance that does not use it; see
        // UnsupportedTypesLaunchNothing.
        GeluFusedForward<false, false>(C.ptr(), 1, 1, c.t, 1, 1, 1, nullptr, c.t, 0, nullptr, c.t, 1, 0, stream);
        sync();
        C.download();
        expect_value(c.t, C.bits(0), c.want, c.within);
    }
}

TEST_F(GeluFusedForwardTest, BiasIsAddedAndRoundedBeforeTheActivation)
{
    struct Case {
        tovaDataType_t t, b;
        double x, bias, same;  // the result equals GELU(same) of the plain epilogue
    };
    // The last two cases would fail if the sum stayed in higher precision. GELU(2.7) is about 2.69
    // and truncates to 2, not 1. GELU(1 + 2^-8) is about 0.8454, which rounds to 216 / 256 in
    // R_16BF, while GELU(1.0) gives 215 / 256.
    const Case cases[] = {
        {R_32F, R_32F, 1.0, -1.0, 0.0},
        {R_32I, R_32F, 0, 2.7, 2},                                 // bias 2, GELU(2) = 1
        {R_16BF, R_16BF, 1.0, std::ldexp(1.0, -8), 1.0},            // the sum ties to 1.0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.t) + " " + std::to_string(c.x) + " + " + std::to_string(c.bias));
        // Element 0 takes the biased launch and element 1 the plain one. Each launch covers a
        // single element, so neither disturbs the other and their bits can be compared directly.
        DeviceArray C(c.t, 2), bias(c.b, 1);
        C.set(0, c.x);
        C.set(1, c.same);
        bias.set(0, c.bias);
        C.upload();
        bias.upload();
        GeluFusedForward<false, true>(C.ptr(), 1, 1, c.t, 1, 1, 1, bias.ptr(), c.b, 0, nullptr, c.t, 1, 0, stream);
        GeluFusedForward<false, false>(static_cast<char*>(C.ptr()) + size_of(c.t), 1, 1, c.t, 1, 1, 1, nullptr, c.t, 0,
                                       nullptr, c.t, 1, 0, stream);
        sync();
        C.download();
        EXPECT_EQ(C.bits(0), C.bits(1));
    }
}

// The pre-activation value converted to the auxiliary type, value by value.
TEST_F(GeluFusedForwardTest, AuxiliaryConversions)
{
    struct Case {
        tovaDataType_t t, e;
        uint64_t x;  // the pattern of D's element
        uint64_t kept;
    };
    const uint64_t d1 = std::bit_cast<uint64_t>(1.0);
    // Sign, quiet bit and the pattern 0x155 in fraction bits 42 to 50. R_16F keeps the top ten
    // fraction bits of the double, 42 to 51, which gives 0xFC00 + 0x200 + 0x155 = 0xFF55.
    const uint64_t negNan = 0xFFF8000000000000ull | (uint64_t(0x155) << 42);
    // The terms of 2^-40 expose a detour through float: 1 + 2^-11 + 2^-40 lies just above the
    // midpoint of two halves and rounds up to 0x3C01, but a float would drop the 2^-40 and leave a
    // tie that goes to 0x3C00. Among the integers, 65519 still rounds to the largest half, 65504,
    // while 65520 is the midpoint to 65536 and becomes infinity.
    const Case cases[] = {
        {R_32F, R_32F, std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(1.0f)},
        {R_64F, R_16F, std::bit_cast<uint64_t>(1.0 + std::ldexp(1.0, -11) + std::ldexp(1.0, -40)), 0x3C01},
        {R_64F, R_16F, std::bit_cast<uint64_t>(1.0 + std::ldexp(1.0, -11)), 0x3C00},
        {R_64F, R_16BF, std::bit_cast<uint64_t>(1.0 + std::ldexp(1.0, -8) + std::ldexp(1.0, -40)), 0x3F81},
        {R_64F, R_16BF, negNan, 0x7FFF},
        {R_64F, R_16F, negNan, 0xFF55},  // quiet, with its sign and the nine fraction bits below the quiet bit
        {R_64F, R_64F, d1 + 1, d1 + 1},  // the full double, not the single-precision input of the activation
        {R_32F, R_32I, std::bit_cast<uint32_t>(2.7f), 2},
        {R_32F, R_32I, std::bit_cast<uint32_t>(-2.7f), uint32_t(-2)},
        {R_32I, R_32F, 16777217, std::bit_cast<uint32_t>(16777216.0f)},
        {R_32I, R_16F, 65519, 0x7BFF},
        {R_32I, R_16F, 65520, 0x7C00},
        {R_16BF, R_32F, 0x3F81, 0x3F810000},
        {R_16F, R_16BF, 0x3C01, 0x3F80},  // 1 + 2^-10 to bf16: nearest even
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.t) + " -> " + name_of(c.e) + testing::PrintToString(c.x));
        DeviceArray C(c.t, 1), aux(c.e, 1);
        // Stored as raw bits, since a NaN's sign and payload are part of what is tested.
        C.set_bits(0, c.x);
        C.upload();
        GeluFusedForward<true, false>(C.ptr(), 1, 1, c.t, 1, 1, 1, nullptr, c.t, 0, aux.ptr(), c.e, 1, 0, stream);
        sync();
        aux.download();
        EXPECT_EQ(aux.bits(0), c.kept);
    }
}

TEST_F(GeluFusedForwardTest, SharedAuxiliaryBatchKeepsTheLastBatch)
{
    const Layout L{4, 2, 4, 8, 2};
    Matrix C(R_32F, L, 31);
    // Room for one batch only: with an auxiliary batch stride of 0, both batches write these eight
    // elements.
    DeviceArray aux(R_32F, 8);
    GeluFusedForward<true, false>(C.data.ptr(), 4, 2, R_32F, 4, 8, 2, nullptr, R_32F, 0, aux.ptr(), R_32F, 4, 0,
                                  stream);
    sync();
    aux.download();
    // The expected values are the inputs of batch 1, so the batches must write in order; if they
    // ran at once, the survivor would be undefined.
    for (long j = 0; j < 2; ++j)
        for (long i = 0; i < 4; ++i)
            EXPECT_TRUE(same(R_32F, aux.bits(size_t(j * 4 + i)), C.x(1, i, j))) << i << ", " << j;
}

TEST_F(GeluFusedForwardTest, UnsupportedTypesLaunchNothing)
{
    struct Case {
        tovaDataType_t t, b, e;
        const char* message;
    };
    // A null message means that nothing may be logged: an unsupported type of D is reported, while
    // an unsupported bias or auxiliary type ends the call silently.
    const Case cases[] = {
        {R_8I, R_32F, R_32F, "data type: 3 is not supported for GeluFusedForward\n"},
        {C_16BF, R_32F, R_32F, "data type: 15 is not supported for GeluFusedForward\n"},
        {tovaDataType_t(-1), R_32F, R_32F, "data type: -1 is not supported for GeluFusedForward\n"},
        {R_32F, R_8I, R_32F, nullptr},
        {R_32F, R_32F, R_8I, nullptr},
    };
    const Layout L{8, 8, 8, 64, 1};
    for (const Instance& inst : kInstances)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << inst.aux << inst.bias << " " << c.t << " " << c.b << " " << c.e);
            // The buffers are R_32F whatever types the case names, so their contents can be
            // checked even for codes that have no host model.
            Matrix C(R_32F, L, 7), aux(R_32F, L, 8);
            DeviceArray bias(R_32F, 8);
            zqtest::LogCapture capture;
            inst.launch(C.data.ptr(), L.m, L.n, c.t, L.ld, L.stride, 1, bias.ptr(), c.b, 0, aux.data.ptr(), c.e, 8, 0,
                        stream);
            sync();
            C.expect_unchanged();
            aux.expect_unchanged();
            expect_logged(capture, c.message);
        }
}

}  // namespace
