// Results of the built-in kernels that the single- and double-precision
// drivers start: for every configuration, in both batch forms, with host and
// per-entry device scalars and negative increments, against the exact result
// on small integers and bit for bit against a host model of the kernel's
// order of operations on values whose sums depend on that order.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "gemv/gemv_driver_harness.h"

namespace gemv_test {
namespace {

struct Case {
    const char* name;
    Shape shape;
    Kernel kernel;
    const char* instance;  // prefix of the launched instance's name
};

// Every case has a non-unit increment, so that single precision stays off the
// selector in the strided form too.
const Case kCases[] = {
    {"N tall 64x4", {ZQBLAS_OP_N, 4100, 2, 2, -1, 3}, Kernel::gemvn64x4, "gemvn_kernel<false, 64, 4, int"},
    {"N tiny 4x4", {ZQBLAS_OP_N, 5, 7, 3, 2, -1, 1, 1, 2, 3}, Kernel::gemvn4x4, "gemvn_kernel<false, 4, 4, int"},
    {"N 64x16 with tail", {ZQBLAS_OP_N, 300, 37, 2, -2, 1}, Kernel::gemvn64x16, "gemvn_kernel<false, 64, 16, int"},
    {"N 64x16 main and tail", {ZQBLAS_OP_N, 9, 133, 1, 1, -2}, Kernel::gemvn64x16, "gemvn_kernel<false, 64, 16, int"},
    {"T small m 64", {ZQBLAS_OP_T, 8, 8, 9, -1, 2}, Kernel::smallM, "gemvt_small_m_kernel<false, false, 64"},
    {"T small m 256", {ZQBLAS_OP_T, 60, 300, 10, 1, -1}, Kernel::smallM, "gemvt_small_m_kernel<false, false, 256"},
    {"C small m", {ZQBLAS_OP_C, 8, 8, 9, 2, 1}, Kernel::smallM, "gemvt_small_m_kernel<false, true, 256"},
    {"T small n", {ZQBLAS_OP_T, 4101, 2, 2, -1, 1}, Kernel::smallN, "gemvt_small_n_kernel<false, false, 256, 4, int"},
    {"C small n", {ZQBLAS_OP_C, 12289, 6, 1, 1, -1, 3}, Kernel::smallN,
     "gemvt_small_n_kernel<false, true, 256, 4, int"},
    {"T gemvt", {ZQBLAS_OP_T, 257, 5, 2, 3, -2}, Kernel::gemvt, "gemvt_kernel<false, false, 256"},
    {"C gemvt", {ZQBLAS_OP_C, 1, 3, 1, -1, -1}, Kernel::gemvt, "gemvt_kernel<false, true, 256"},
};

template <class T>
using DriverNumerics = Precision<T>;
TYPED_TEST_SUITE(DriverNumerics, Precisions);

TYPED_TEST(DriverNumerics, EveryConfigurationFormAndScalarMode)
{
    using T = TypeParam;
    Handle h;
    unsigned seed = 1;
    for (const Case& c : kCases)
        for (bool batched : {false, true})
            for (bool device : {false, true})
                for (Data data : {Data::exact, Data::orderSensitive}) {
                    SCOPED_TRACE(std::string(c.name) + (batched ? " batched" : " strided") +
                                 (device ? " device" : " host") + (data == Data::exact ? " exact" : " ordered"));
                    std::vector<T> alphas{T(2)}, betas{T(-1)};
                    if (device)
                        for (int b = 1; b < c.shape.batch; ++b) alphas.push_back(T(b + 2)), betas.push_back(T(b % 2));
                    DriverRun<T> run(c.shape, batched, device, data, seed++, alphas, betas);
                    zqtest::LaunchTrace trace;
                    ASSERT_EQ(run.run(h.ctx()), ZQBLAS_STATUS_SUCCESS);
                    EXPECT_NE(launched(trace).find(c.instance), std::string::npos) << launched(trace);

                    const std::vector<T> actual = run.y->copy();
                    EXPECT_TRUE(same_values(run.expected([&](const Entry<T>& e) { apply_model(c.kernel, e, false); }),
                                            actual));
                    if (data == Data::exact) {
                        const std::vector<T> aHost = run.A->copy(), xHost = run.x->copy();
                        std::vector<T> yHost = run.yBefore;
                        for (int b = 0; b < c.shape.batch; ++b) {
                            const Entry<T> before = run.entry(b, aHost, xHost, yHost);
                            const std::vector<double> exact = exact_result(before, c.shape.trans != ZQBLAS_OP_N);
                            std::vector<T> resultHost = actual;
                            const Entry<T> after = run.entry(b, aHost, xHost, resultHost);
                            for (size_t o = 0; o < exact.size(); ++o)
                                ASSERT_EQ(double(after.yv(o)), exact[o]) << "entry " << b << " output " << o;
                        }
                    }
                }
}

// Single precision under math mode 3: A and x are reduced to TF32 in every
// kernel, scalars and sums are not.
TEST(DriverNumericsTf32, EveryConfigurationReducesOperands)
{
    Handle h;
    h.ctx()->math_mode = ZQBLAS_TF32_TENSOR_OP_MATH;
    unsigned seed = 100;
    for (const Case& c : kCases)
        for (bool batched : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (batched ? " batched" : " strided"));
            DriverRun<float> run(c.shape, batched, false, Data::orderSensitive, seed++, {0.75f}, {0.5f});
            zqtest::LaunchTrace trace;
            ASSERT_EQ(run.run(h.ctx()), ZQBLAS_STATUS_SUCCESS);
            std::string instance = c.instance;
            instance.replace(instance.find("false"), 5, "true");
            EXPECT_NE(launched(trace).find(instance), std::string::npos) << launched(trace);
            EXPECT_TRUE(same_values(run.expected([&](const Entry<float>& e) { apply_model(c.kernel, e, true); }),
                                    run.y->copy()));
        }
}

// The reduction itself on single elements, through a 1 x 1 transposed product
// with x = 1.
TEST(DriverNumericsTf32, ReductionOfSingleElements)
{
    const float nanLowPayload = std::bit_cast<float>(0x7F800001u);
    const struct {
        float in, out;
    } kTable[] = {
        {1.0f + 0x1p-11f, 1.0f + 0x1p-10f},         // a tie rounds away from zero
        {-(1.0f + 0x1p-11f), -(1.0f + 0x1p-10f)},   //
        {1.0f + 3 * 0x1p-12f, 1.0f + 0x1p-10f},     //
        {1.0f + 0x1p-12f, 1.0f},                    //
        {std::nextafter(1.0f + 0x1p-11f, 0.0f), 1.0f},
        {std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity()},
        {nanLowPayload, std::numeric_limits<float>::infinity()},
    };
    Handle h;
    h.ctx()->math_mode = ZQBLAS_TF32_TENSOR_OP_MATH;
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.in);
        DeviceArray<float> A(1, row.in), x(1, 1.0f), y(1, 5.0f);
        const float alpha = 1.0f, beta = 0.0f;
        const zqblasStatus_t status = zqblaslt::zqblaslt_gemv_template<float, float, float, float>(
            h.ctx(), ZQBLAS_OP_T, 1, 1, &alpha, 0, A.data, 0, 1, 0, x.data, 0, 2, 0, &beta, 0, y.data, 0, 1, 0, 1);
        ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
        h.sync();
        EXPECT_TRUE(same_bits(y[0], row.out)) << y[0];
    }
}

// Host scalars: alpha zero with beta one (within the bound) launches nothing;
// beta zero writes y without reading it; NaNs count as non-zero.
template <class T>
struct ScalarRow {
    T alpha, beta;
    bool launches;
};

template <class T>
std::vector<ScalarRow<T>> scalar_rows();

template <>
std::vector<ScalarRow<float>> scalar_rows<float>()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {{0.0f, 1.0f, false},          {-0.0f, 1.0f, false},          {0.0f, 1.0f - 0x1p-24f, false},
            {0.0f, 1.0f + 0x1p-23f, true}, {0.0f, 1.0f - 0x1p-23f, true}, {0.0f, 0.0f, true},
            {0.0f, 2.0f, true},           {0.0f, -0.0f, true},            {nan, 1.0f, true},
            {0.0f, nan, true},            {3.0f, 0.0f, true},             {3.0f, nan, true}};
}

template <>
std::vector<ScalarRow<double>> scalar_rows<double>()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {{0.0, 1.0, false},         {0.0, 1.0 - 0x1p-53, false}, {0.0, 1.0 - 0x1p-52, false},
            {0.0, 1.0 + 0x1p-52, false}, {0.0, 1.0 + 0x1p-51, true},  {0.0, 0.0, true},
            {nan, 1.0, true},          {3.0, 0.0, true},            {0.0, -0.0, true}};
}

TYPED_TEST(DriverNumerics, ScalarEdges)
{
    using T = TypeParam;
    Handle h;
    const Case* configs[] = {&kCases[1], &kCases[2], &kCases[5], &kCases[7], &kCases[9]};
    for (const Case* c : configs)
        for (const ScalarRow<T>& row : scalar_rows<T>()) {
            SCOPED_TRACE(std::string(c->name) + " alpha " + std::to_string(double(row.alpha)) + " beta " +
                         std::to_string(double(row.beta)));
            DriverRun<T> run(c->shape, false, false, Data::orderSensitive, 7, {row.alpha}, {row.beta});
            // NaN in y must not survive a zero beta.
            for (size_t i = 0; i < run.y->count; i += 3) (*run.y)[i] = std::numeric_limits<T>::quiet_NaN();
            run.yBefore = run.y->copy();
            zqtest::LaunchTrace trace;
            ASSERT_EQ(run.run(h.ctx()), ZQBLAS_STATUS_SUCCESS);
            EXPECT_EQ(!trace.records().empty(), row.launches);
            const std::vector<T> expected =
                row.launches ? run.expected([&](const Entry<T>& e) { apply_model(c->kernel, e, false); })
                             : run.yBefore;
            EXPECT_TRUE(same_values(expected, run.y->copy()));
        }
}

// Device scalars are read per batch entry on the device: alpha zero and beta
// one still launch, and leave their entry's y as it was.
TYPED_TEST(DriverNumerics, DeviceScalarsPerEntry)
{
    using T = TypeParam;
    Handle h;
    Shape shape{ZQBLAS_OP_T, 257, 5, 3, -1, 1};
    DriverRun<T> run(shape, false, true, Data::orderSensitive, 11, {T(0), T(2), T(0)}, {T(1), T(0.5), T(0)});
    zqtest::LaunchTrace trace;
    ASSERT_EQ(run.run(h.ctx()), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(trace.records().size(), 1u);
    EXPECT_TRUE(same_values(run.expected([](const Entry<T>& e) { gemvt_model(e, 256, false, false); }), run.y->copy()));
}

}  // namespace
}  // namespace gemv_test
