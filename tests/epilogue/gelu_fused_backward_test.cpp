// GeluFusedBackward: the gradient times the derivative over every type against
// the host model, the derivative against its double-precision form, the bias
// gradient with several blocks adding into one entry, and the fixed values.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <numbers>

#include "epilogue/epilogue_test_support.h"
#include "epilogue/launchers.h"

namespace {

using namespace ep;

// The derivative in single precision with its six-digit constants, operation
// by operation as the epilogue defines it.
float derivative_model(float x)
{
    // The constants are rounded from the c = sqrt(2 / pi) and 0.044715 of derivative_exact: c =
    // 0.797885, c * 0.044715 = 0.0356774, c / 2 = 0.398942 and 1.5 * 0.0356774 = 0.0535161. The
    // factor 4 / (exp(-u) + exp(u))^2 is 1 - tanh(u)^2 in another form. Keep the grouping as it
    // is, since another order of roundings can change the last bit.
    const float x3 = (x * x) * x, u = 0.797885f * x + 0.0356774f * x3;
    return (0.5f * std::tanh(u) + (0.398942f * x + 0.0535161f * x3) * (4.0f / std::pow(std::exp(-u) + std::exp(u), 2.0f))) +
           0.5f;
}

// Product rule on 0.5 * x * (1 + tanh(c * (x + 0.044715 * x^3))): the first term differentiates x,
// the second the tanh, whose derivative is 1 - t * t. With c unrounded, it checks the formula
// independently of the constants in derivative_model.
double derivative_exact(double x)
{
    const double c = std::sqrt(2.0 / std::numbers::pi);
    const double t = std::tanh(c * (x + 0.044715 * x * x * x));
    return 0.5 * (1 + t) + 0.5 * x * (1 - t * t) * c * (1 + 3 * 0.044715 * x * x);
}

// y times g in t, as the epilogue defines the product for each type.
double scaled(tovaDataType_t t, double y, float g)
{
    // The derivative is brought to the type before it multiplies, which decides integer results: y
    // = 7 and g = 0.5 give 7 * 0 = 0, where truncating the product 3.5 would give 3. The 16-bit
    // types likewise round g first and the product second.
    switch (t) {
    case R_32F: return float(y) * g;
    case R_64F: return y * double(g);
    case R_16F: return round_half(y * round_half(g));
    case R_16BF: return round_bf16(float(y) * float(round_bf16(g)));
    // The product is formed in 64 bits before wrap_int, as a signed 32-bit overflow on the host
    // would be undefined.
    default: return wrap_int(int64_t(y) * trunc_int(g));
    }
}

using Launcher = void (*)(void*, long, long, tovaDataType_t, long, long, int, void*, long, void*, long, long,
                          zqStream_t);

struct GeluFusedBackwardTest : StreamTest {};

TEST_F(GeluFusedBackwardTest, EveryTypeMatchesTheHostModel)
{
    // The two layouts agree in m, n and batches but differ in leading dimension and batch stride,
    // so a kernel that indexed one matrix with the other's steps would pair the wrong elements.
    const Layout L{70, 9, 71, 71 * 9 + 2, 2};
    const Layout E{70, 9, 74, 74 * 9 + 6, 2};
    for (tovaDataType_t t : kTypes) {
        SCOPED_TRACE(name_of(t));
        Matrix C(t, L, 71), aux(t, E, 72);
        GeluFusedBackward<false>(C.data.ptr(), L.m, L.n, t, L.ld, L.stride, L.batches, nullptr, 0, aux.data.ptr(),
                                 E.ld, E.stride, stream);
        sync();
        // C is updated in place, so the model starts from the gradient as it was before the
        // launch. The auxiliary value goes through R_32F even for R_64F, because the derivative is
        // evaluated in single precision.
        C.expect([&](int b, long i, long j) {
            return scaled(t, C.x(b, i, j), derivative_model(float(convert(t, R_32F, aux.x(b, i, j)))));
        });
        aux.expect_unchanged();
    }
}

TEST_F(GeluFusedBackwardTest, DerivativeCloseToTheDoublePrecisionForm)
{
    const int count = 2001;  // x from -10 to 10, gradient 1
    DeviceArray C(R_32F, count), aux(R_32F, count);
    // With a gradient of 1, C ends up holding the derivative itself. x is rounded to float before
    // it is stored, and the check reads it back from aux, so input rounding does not count against
    // the tolerance.
    for (int k = 0; k < count; ++k)
        C.set(size_t(k), 1.0), aux.set(size_t(k), double(float(-10.0 + 20.0 * k / (count - 1))));
    C.upload();
    aux.upload();
    GeluFusedBackward<false>(C.ptr(), count, 1, R_32F, count, count, 1, nullptr, 0, aux.ptr(), count, count, stream);
    sync();
    C.download();
    // The six-digit constants move the result by about 1e-6; the single
    // precision steps by a few ulps of terms below 2.
    for (int k = 0; k < count; ++k)
        EXPECT_NEAR(C.value(size_t(k)), derivative_exact(aux.value(size_t(k))), 1e-5) << aux.value(size_t(k));
}

TEST_F(GeluFusedBackwardTest, FixedValues)
{
    struct Case {
        tovaDataType_t t;
        double y, x;
        double want;    // NAN: any NaN
        double within;  // 0: exactly
    };
    // For x = 10, u is about 43.7 and tanh(u) rounds to 1; the middle term is below 1e-35 and is
    // lost against 0.5, so g is exactly 1. For 1e300 the conversion gives infinity, and the middle
    // term becomes infinity times 0, which is NaN.
    const Case cases[] = {
        {R_32F, 2.0, 0.0, 1.0, 0},          // g(0) = 0.5
        {R_32I, 7, 0.0, 0, 0},              // 0.5 truncates to 0
        {R_32F, 1.0, 1.0, 1.0830, 1e-4},
        {R_32I, 5, 1, 5, 0},                // g(1) truncates to 1
        {R_32F, 1.0, -1.0, -0.0830, 1e-4},
        {R_32I, 5, -1, 0, 0},
        {R_32F, 1.0, 0.75, 0.9989, 1e-4},
        {R_32F, 3.0, 10.0, 3.0, 0},         // g(10) = 1 exactly
        {R_32F, 3.0, -10.0, 0.0, 0},
        {R_64F, 1.0, 1e300, NAN, 0},        // beyond single precision: infinite, then NaN
        {R_32F, 1.0, NAN, NAN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.t) + " y " + std::to_string(c.y) + " x " + std::to_string(c.x));
        DeviceArray C(c.t, 1), aux(c.t, 1);
        C.set(0, c.y);
        aux.set(0, c.x);
        C.upload();
        aux.upload();
        GeluFusedBackward<false>(C.ptr(), 1, 1, c.t, 1, 1, 1, nullptr, 0, aux.ptr(), 1, 1, stream);
        sync();
        C.download();
        expect_value(c.t, C.bits(0), c.want, c.within);
    }
}

TEST_F(GeluFusedBackwardTest, BiasGradientIsTheRowSumOfEachBatch)
{
    // n = 140: three blocks add into every entry. Gradients -1..1 at x in
    // {0, 10, -10} (g = 0.5, 1, 0): every type holds the sums exactly, so the
    // order of the additions does not show.
    const Layout L{66, 140, 66, 66 * 140, 3};
    // Four entries longer than m = 66, so rows 66 to 69 of each batch are gaps that must stay
    // unwritten.
    const long biasStride = 70;
    const size_t count = size_t(L.m * L.n * L.batches);
    const std::vector<double> xs = [&] {
        std::vector<double> v = small_integers(count, 81, -1, 1);
        for (double& x : v)
            x *= 10;
        return v;
    }();
    for (tovaDataType_t t : kTypes) {
        SCOPED_TRACE(name_of(t));
        Matrix C(t, L, small_integers(count, 82, -1, 1)), aux(t, L, xs);
        // No starting values are stored here, yet the expected entries are the plain row sums: the
        // launcher has to clear the bias before its blocks add into it.
        DeviceArray bias(t, size_t(biasStride * 3));
        GeluFusedBackward<true>(C.data.ptr(), L.m, L.n, t, L.ld, L.stride, L.batches, bias.ptr(), biasStride,
                                aux.data.ptr(), L.ld, L.stride, stream);
        sync();
        const auto grad = [&](int b, long i, long j) {
            return scaled(t, C.x(b, i, j), derivative_model(float(aux.x(b, i, j))));
        };
        C.expect(grad);
        bias.download();
        for (int b = 0; b < 3; ++b)
            for (long r = 0; r < biasStride; ++r) {
                const size_t at = size_t(b * biasStride + r);
                if (r >= L.m) {
                    EXPECT_TRUE(bias.untouched(at));
                    continue;
                }
                // Adds the products after their conversion to the type, as the kernel does. For
                // R_32I the elements at x = 0 therefore contribute 0, not 0.5.
                double sum = 0;
                for (long j = 0; j < L.n; ++j)
                    sum += grad(b, r, j);
                EXPECT_EQ(bias.bits(at), bits_of(t, sum)) << "batch " << b << " row " << r;
            }
    }
}

TEST_F(GeluFusedBackwardTest, FloatBiasGradientAgainstDoubleSums)
{
    const Layout L{64, 200, 64, 64 * 200, 1};
    Matrix C(R_32F, L, small_integers(size_t(64 * 200), 91, -1000, 1000)),
        aux(R_32F, L, sample_values(R_32F, size_t(64 * 200), 92));
    DeviceArray bias(R_32F, 64);
    GeluFusedBackward<true>(C.data.ptr(), 64, 200, R_32F, 64, 64 * 200, 1, bias.ptr(), 0, aux.data.ptr(), 64,
                            64 * 200, stream);
    sync();
    // The reference sums are taken from the scaled gradient the device wrote, so this test
    // measures the error of the summation alone, not that of the derivative.
    C.data.download();
    bias.download();
    for (long r = 0; r < 64; ++r) {
        double exact = 0, absSum = 0;
        for (long j = 0; j < 200; ++j)
            exact += C.data.value(L.at(0, r, j)), absSum += std::fabs(C.data.value(L.at(0, r, j)));
        // Rows whose sum is infinite or NaN are skipped, since an error bound based on absSum has
        // no meaning there.
        if (std::isfinite(exact))
            expect_sum(R_32F, bias.bits(size_t(r)), exact, absSum, 200);
    }
}

TEST_F(GeluFusedBackwardTest, UnsupportedTypeLaunchesNothing)
{
    const Layout L{8, 8, 8, 64, 1};
    for (int code : {3, 11, 15, -1}) {
        SCOPED_TRACE(code);
        Matrix C(R_32F, L, 61), aux(R_32F, L, 62);
        DeviceArray bias(R_32F, 8);
        // The capture has to exist before the launch, or the message would be missed.
        zqtest::LogCapture capture;
        GeluFusedBackward<true>(C.data.ptr(), 8, 8, tovaDataType_t(code), 8, 64, 1, bias.ptr(), 8, aux.data.ptr(), 8,
                                64, stream);
        sync();
        C.expect_unchanged();
        bias.download();
        // The bias must keep its contents too, so the type has to be refused before the step that
        // clears the bias.
        for (size_t k = 0; k < 8; ++k)
            EXPECT_TRUE(bias.untouched(k));
        expect_logged(capture,
                      ("data type: " + std::to_string(code) + " is not supported for GeluFusedBackward\n").c_str());
    }
}

}  // namespace
