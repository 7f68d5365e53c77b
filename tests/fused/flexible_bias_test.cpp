// The flexible-bias epilogue: every kernel instance against the host model bit
// for bit (partial tiles, padding rows, several batches), the instance and
// geometry each code picks, the coefficient's default, and the requests that
// launch nothing.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <cstdio>
#include <string>

#include "fused/bias_act/flexible_bias.h"
#include "fused/flexible_bias_model.h"

namespace {

using namespace flex;

using Entry = void (*)(void*, long, long, tovaDataType_t, long, long, int, void*, tovaDataType_t, long, long,
                       unsigned, void*, tovaDataType_t, zqStream_t);
constexpr Entry kEntries[] = {zqblaslt::AddFlexibleBiasActForward<0>, zqblaslt::AddFlexibleBiasActForward<1>,
                              zqblaslt::AddFlexibleBiasActForward<2>, zqblaslt::AddFlexibleBiasActForward<3>};

std::string cxx_name(tovaDataType_t t)
{
    switch (t) {
    case R_32F: return "float";
    case R_64F: return "double";
    case R_16F: return "__half";
    case R_32I: return "int";
    default: return "__tova_bfloat16";
    }
}

struct FlexibleBiasTest : StreamTest {};

TEST_F(FlexibleBiasTest, EveryInstanceMatchesTheHostModel)
{
    // Two row blocks (the second partial), one column block of nine columns,
    // padding rows below m and between the batches.
    const Layout L{70, 9, 73, 73 * 9 + 4, 2};
    const long biasStride = 75, ldbias = 72;
    for (tovaDataType_t T : kTypes) {
        for (tovaDataType_t B : kTypes) {
            DeviceArray bias(B, ldbias * L.n + 8);
            const std::vector<double> b = sample_values(B, bias.count(), 23);
            for (size_t k = 0; k < b.size(); ++k)
                bias.set(k, b[k]);
            bias.upload();
            for (tovaDataType_t A : kTypes) {
                DeviceArray coef(A, 1);
                const double k = A == R_32I ? -3.0 : 1.5;
                coef.set(0, k);
                coef.upload();
                for (unsigned mode = 0; mode < 4; ++mode) {
                    for (int act = 0; act < 4; ++act) {
                        SCOPED_TRACE(testing::Message() << name_of(T) << " bias " << name_of(B) << " coef "
                                                        << name_of(A) << " mode " << mode << " act " << act);
                        Matrix C(T, L, 11);
                        kEntries[act](C.data.ptr(), L.m, L.n, T, L.ld, L.stride, L.batches, bias.ptr(), B, biasStride,
                                      ldbias, mode, coef.ptr(), A, stream);
                        sync();
                        C.expect([&](int batch, long i, long j) {
                            const double term = mode == 1 ? b[0]
                                                : mode == 2 ? b[size_t(batch * biasStride + i)]
                                                            : b[size_t(j * ldbias + i)];
                            return element(T, B, A, int(mode), act, C.x(batch, i, j), term, k);
                        });
                        if (HasFailure())
                            return;
                    }
                }
            }
        }
    }
}

TEST_F(FlexibleBiasTest, CodesPickTheInstanceAndTheGeometry)
{
    struct Case {
        tovaDataType_t T, B, A;
        unsigned mode;
        int act;
        long m, n;
        dim3 grid;
    };
    const Case cases[] = {
        {R_16BF, R_16F, R_32F, 2, 2, 100, 70, dim3(2, 2, 1)},
        {R_32I, R_16F, R_16BF, 2, 1, 64, 1, dim3(1, 1, 1)},
        {R_16F, R_32I, R_32F, 0, 1, 65, 64, dim3(2, 1, 1)},
        {R_64F, R_64F, R_64F, 3, 3, 1, 65, dim3(1, 2, 1)},
    };
    DeviceArray C(R_64F, 100 * 70), bias(R_64F, 100 * 70);
    for (const Case& c : cases) {
        zqtest::LaunchTrace trace;
        kEntries[c.act](C.ptr(), c.m, c.n, c.T, c.m, 0, 3, bias.ptr(), c.B, 0, c.m, c.mode, nullptr, c.A, stream);
        sync();
        const auto launches = trace.records();
        ASSERT_EQ(launches.size(), 1u);  // one launch for every batch
        EXPECT_EQ(launches[0].name, "add_flexible_bias_act_fwd_kernel<" + cxx_name(c.T) + ", " + cxx_name(c.B) + ", " +
                                        cxx_name(c.A) + ", " + std::to_string(c.mode) + ", " +
                                        std::to_string(c.act) + ">");
        EXPECT_EQ(launches[0].grid.x, c.grid.x);
        EXPECT_EQ(launches[0].grid.y, c.grid.y);
        EXPECT_EQ(launches[0].grid.z, 1u);
        EXPECT_EQ(launches[0].block.x, 64u);
        EXPECT_EQ(launches[0].block.y, 8u);
        EXPECT_EQ(launches[0].args.size(), 80u);
    }
}

// A null coefficient scales by one (bf16: 0x3F80); the type code still has to be served.
TEST_F(FlexibleBiasTest, NullCoefficientIsOne)
{
    const Layout L{5, 3, 5, 15, 1};
    for (tovaDataType_t A : kTypes) {
        SCOPED_TRACE(name_of(A));
        Matrix C(R_32F, L, 3);
        DeviceArray bias(R_32F, 1);
        bias.set(0, 2.75);
        bias.upload();
        kEntries[0](C.data.ptr(), L.m, L.n, R_32F, L.ld, L.stride, 1, bias.ptr(), R_32F, 0, 0, 1, nullptr, A, stream);
        sync();
        // The bias converted to the coefficient's type, times one.
        const double term = convert(R_32F, A, 2.75);
        C.expect([&](int b, long i, long j) { return add_in(R_32F, C.x(b, i, j), convert(A, R_32F, term)); });
    }
}

// Worked values of the arithmetic: truncation before the integer product,
// half range on the way, ties to even in bf16, and the activations' edges.
TEST_F(FlexibleBiasTest, FixedValues)
{
    struct Case {
        tovaDataType_t T, B, A;
        int act;
        double c, b, k, want;
    };
    const Case cases[] = {
        {R_32I, R_32F, R_32I, 0, 10, 2.7, 3, 16},        // the bias truncates to 2 first
        {R_32I, R_32F, R_32I, 0, 10, -2.7, 3, 4},
        {R_32I, R_32F, R_32F, 0, 10, 2.5, 1, 12},        // the float product truncates
        {R_64F, R_32F, R_16F, 0, 1, 70000, 1, INFINITY},  // beyond half's range on the way
        {R_16BF, R_32F, R_32F, 0, 1, 0.00390625, 1, 1},  // a tie goes to even
        {R_32F, R_32F, R_32F, 1, -0.0, 0, 1, 0.0},       // ReLU: -0 becomes +0
        {R_32F, R_32F, R_32F, 1, NAN, 0, 1, 0.0},        // and NaN too
        {R_32I, R_32I, R_32I, 3, 2, 0, 1, 1},            // hardswish in integers
        {R_32I, R_32I, R_32I, 2, 6, 0, 1, 6},            // GELU saturates to the value
        {R_32I, R_32I, R_32I, 2, 2, 0, 1, 1},
        {R_32F, R_32F, R_32F, 3, -3, 0, 1, -0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << name_of(c.T) << " act " << c.act << " c " << c.c << " b " << c.b);
        const Layout L{1, 1, 1, 1, 1};
        Matrix C(c.T, L, std::vector<double>{c.c});
        DeviceArray bias(c.B, 1), coef(c.A, 1);
        bias.set(0, c.b);
        coef.set(0, c.k);
        bias.upload();
        coef.upload();
        kEntries[c.act](C.data.ptr(), 1, 1, c.T, 1, 1, 1, bias.ptr(), c.B, 0, 0, 1, coef.ptr(), c.A, stream);
        sync();
        C.expect([&](int, long, long) { return c.want; });
    }
}

TEST_F(FlexibleBiasTest, RequestsThatLaunchNothing)
{
    const Layout L{4, 2, 4, 8, 1};
    Matrix C(R_32F, L, 5);
    DeviceArray bias(R_32F, 8);
    struct Case {
        tovaDataType_t T, B, A;
        unsigned mode;
        const char* printed;
    };
    const Case cases[] = {
        {R_8I, R_32F, R_32F, 1, "type_c: 3 is not supported for AddFlexibleBiasForward\n"},
        {tovaDataType_t(-1), R_32F, R_32F, 1, "type_c: -1 is not supported for AddFlexibleBiasForward\n"},
        {R_32F, R_8I, R_32F, 1, ""},
        {R_32F, R_32F, tovaDataType_t(4), 1, ""},  // also with a null coefficient
        {R_32F, R_32F, R_32F, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.T) << " " << int(c.B) << " " << int(c.A) << " " << c.mode);
        zqtest::LaunchTrace trace;
        zqtest::LogCapture capture;
        testing::internal::CaptureStdout();
        kEntries[1](C.data.ptr(), L.m, L.n, c.T, L.ld, L.stride, 1, bias.ptr(), c.B, 0, 0, c.mode, nullptr, c.A,
                    stream);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        sync();
        EXPECT_TRUE(trace.records().empty());
        if (*c.printed != 0) {
            std::string line = c.printed;
            expect_logged(capture, line.c_str());
        } else {
            expect_logged(capture, nullptr);
        }
        C.expect_unchanged();
    }
}

// Mode 0 without an activation reads and writes nothing, but still launches.
TEST_F(FlexibleBiasTest, NoBiasNoActivationTouchesNothing)
{
    zqtest::LaunchTrace trace;
    kEntries[0](nullptr, 70, 9, R_16F, 70, 630, 2, nullptr, R_16F, 0, 0, 0, nullptr, R_16F, stream);
    sync();
    ASSERT_EQ(trace.records().size(), 1u);
    EXPECT_EQ(trace.records()[0].name, "add_flexible_bias_act_fwd_kernel<__half, __half, __half, 0, 0>");
}

}  // namespace
