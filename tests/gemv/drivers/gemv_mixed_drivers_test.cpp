// The GEMV drivers of complex, int8 (generic kernels) and complex int8
// elements: kernel choice, numerics against an exact reference on small
// integers (every product and sum exact in the accumulation type), the
// conjugate of A only, both forms and both scalar modes, the scalar tests.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gemv/gemv.h"
#include "gemv/gemv_test_support.h"

namespace gemv_test {
namespace {

// Element traits: (scalar and y type T, element type E of A and x).
template <class T>
std::complex<double> as_complex(T v)
{
    // Values of these types, int32 included, convert to double without rounding, so comparing in
    // complex double loses nothing. Real types get a zero imaginary part, which makes a later
    // conjugation harmless for them.
    if constexpr (std::is_same_v<T, float2> || std::is_same_v<T, double2>) {
        return {double(v.x), double(v.y)};
    } else if constexpr (std::is_same_v<T, char2>) {
        return {double(v.x), double(v.y)};
    } else {
        return {double(v), 0.0};
    }
}

// Inverse of as_complex for values that fit T. Real types drop the imaginary part, which lets one
// pair of numbers describe a scalar for both real and complex combinations.
template <class T>
T from_complex(std::complex<double> v)
{
    if constexpr (std::is_same_v<T, float2>) {
        return float2{float(v.real()), float(v.imag())};
    } else if constexpr (std::is_same_v<T, double2>) {
        return double2{v.real(), v.imag()};
    } else if constexpr (std::is_same_v<T, char2>) {
        // The parts must lie between -128 and 127, since converting a larger floating value to
        // signed char is undefined. The tests stay within -3 to 3 and -128.
        return char2{static_cast<signed char>(v.real()), static_cast<signed char>(v.imag())};
    } else {
        return static_cast<T>(v.real());
    }
}

// Compares by value and not by bits, so 0 and -0 count as equal. That is wanted here, because the
// reference and a kernel may reach a zero with different signs.
template <class T>
bool equal_values(T a, T b)
{
    return as_complex(a) == as_complex(b);
}

// A typed test takes a single type parameter, so the scalar type and the element type are packed
// into one.
template <class T, class E>
struct Combo {
    using Scalar = T;
    using Element = E;
};

// One request through the driver template, strided or over pointer arrays,
// host or device scalars (per entry, stride 1, with device scalars).
template <class T, class E>
struct MixedRun {
    // The tests fill this aggregate by position, so the order of the members is part of its use.
    zqblasOperation_t trans;
    int m, n, batch, incx, incy;
    bool pointers, device;
    // Both lists need the same length, either one value or one per batch entry, because the stride
    // passed for both scalars is derived from the size of alphas.
    std::vector<T> alphas, betas;
    unsigned seed = 1;
    std::vector<std::complex<double>> aValues = {};  // A element values cycled instead of random ones

    // Builds the data, sends the request and compares y with a directly computed sum. It derives
    // everything from the members, so a test can change a member and call it again; with an
    // unchanged seed and shape the data is the same. A failed assertion ends this method but not
    // the calling test.
    void check(zqblasLtContext* handle, bool expectUntouched = false) const
    {
        const bool tr = trans != ZQBLAS_OP_N;
        // One spare row per column keeps lda different from m, so a kernel that confuses the two
        // reads wrong elements.
        const int lda = m + 1, lenX = tr ? m : n, lenY = tr ? n : m;
        // Each stride is one element longer than the data needs. For a transposed 40 x 30 request
        // with incx 2, lda is 41, strideA is 41 * 30 + 1 = 1231 and strideX is 40 * 2 + 1 = 81.
        const long long strideA = int64_t(lda) * n + 1, strideX = int64_t(lenX) * std::abs(incx) + 1,
                        strideY = int64_t(lenY) * std::abs(incy) + 1;
        std::mt19937 rng(seed);
        // The small range keeps float sums exact in any order. A product part is at most 18, so
        // 4100 terms reach 73800, and alpha (2, -1) raises that to at most 221400, well below
        // 2^24.
        std::uniform_int_distribution<int> d(-3, 3);
        auto value = [&]() { return std::complex<double>(d(rng), d(rng)); };
        auto fill = [&](auto& array, bool element) {
            for (size_t i = 0; i < array.count; ++i) {
                std::complex<double> v = value();
                // The random value is drawn even when it is replaced, so x and y receive the same
                // numbers with or without aValues.
                if (element && !aValues.empty()) v = aValues[i % aValues.size()];
                using V = std::remove_reference_t<decltype(array[0])>;
                if constexpr (!std::is_same_v<V, float2> && !std::is_same_v<V, double2> && !std::is_same_v<V, char2>)
                    v = v.real();
                array[i] = from_complex<V>(v);
            }
        };
        DeviceArray<E> A(size_t(strideA) * batch), x(size_t(strideX) * batch);
        DeviceArray<T> y(size_t(strideY) * batch);
        fill(A, true), fill(x, false), fill(y, false);
        // The driver overwrites y in place, so the old values that beta multiplies must be saved
        // before the request.
        const std::vector<T> before = y.copy();
        DeviceArray<T> dAlpha(alphas.size()), dBeta(betas.size());
        for (size_t i = 0; i < alphas.size(); ++i) dAlpha[i] = alphas[i];
        for (size_t i = 0; i < betas.size(); ++i) dBeta[i] = betas[i];
        // The pointers lead to the same blocks that the strided form reaches with its strides, so
        // one reference calculation below serves both forms.
        DeviceArray<const E*> As(batch), xs(batch);
        DeviceArray<T*> ys(batch);
        for (int b = 0; b < batch; ++b)
            As[b] = A.data + b * strideA, xs[b] = x.data + b * strideX, ys[b] = y.data + b * strideY;
        handle->pointer_mode = device ? ZQBLAS_POINTER_MODE_DEVICE : ZQBLAS_POINTER_MODE_HOST;
        const T* alpha = device ? dAlpha.data : alphas.data();
        const T* beta = device ? dBeta.data : betas.data();
        // With a single scalar the stride is 0 and the batch shares it; otherwise entry b reads
        // element b.
        const long long scalarStride = device && alphas.size() > 1 ? 1 : 0;
        zqblasStatus_t status;
        if (pointers) {
            // The entry strides are given as 3, which matches no distance in the data. The
            // expected values come from where the pointers lead, so the result must not depend on
            // these arguments.
            status = zqblaslt::zqblaslt_gemv_template<T, T, const E*, T* const>(
                handle, trans, m, n, alpha, scalarStride, As.data, 0, lda, 3, xs.data, 0, incx, 3, beta, scalarStride,
                ys.data, 0, incy, 3, batch);
        } else {
            status = zqblaslt::zqblaslt_gemv_template<T, T, E, T>(handle, trans, m, n, alpha, scalarStride, A.data, 0,
                                                                  lda, strideA, x.data, 0, incx, strideX, beta,
                                                                  scalarStride, y.data, 0, incy, strideY, batch);
        }
        // This comes before the assertions because a failing one returns at once, and the handle
        // is used again by the caller.
        handle->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
        ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
        // The arrays are local and are read on the host below, so the kernels must have finished
        // by now.
        ASSERT_EQ(zqStreamSynchronize(handle->stream), zqSuccess);
        const std::vector<T> after = y.copy();
        for (int b = 0; b < batch; ++b) {
            const auto al = as_complex(alphas[device && alphas.size() > 1 ? b : 0]);
            const auto be = as_complex(betas[device && betas.size() > 1 ? b : 0]);
            for (int o = 0; o < lenY; ++o) {
                std::complex<double> s = 0;
                for (int r = 0; r < lenX; ++r) {
                    // Output o uses column o of A when transposed and row o otherwise. The 64-bit
                    // factor keeps the product of column and lda from being computed in int.
                    std::complex<double> a = as_complex(A[b * strideA + (tr ? r + int64_t(o) * lda : o + int64_t(r) * lda)]);
                    if (trans == ZQBLAS_OP_C) a = std::conj(a);
                    // With a negative increment the vector runs backwards from its far end. For
                    // lenX 5 and incx -2, element 0 is at offset 8 and element 4 at offset 0.
                    const int xi = incx > 0 ? r * incx : (lenX - 1 - r) * -incx;
                    s += a * as_complex(x[b * strideX + xi]);
                }
                const int yi = b * strideY + (incy > 0 ? o * incy : (lenY - 1 - o) * -incy);
                // For the untouched case the old value is taken as it is, without passing through
                // the scalar arithmetic.
                const T expected = expectUntouched ? before[yi] : from_complex<T>(al * s + be * as_complex(before[yi]));
                ASSERT_TRUE(equal_values(expected, after[yi]))
                    << "entry " << b << " element " << o << ": expected " << as_complex(expected) << " got "
                    << as_complex(after[yi]);
            }
        }
    }
};

template <class C>
struct MixedDrivers : ::testing::Test {};
using Combos = ::testing::Types<Combo<float2, float2>, Combo<double2, double2>, Combo<float, int8_t>,
                                Combo<int32_t, int8_t>, Combo<float2, char2>>;
TYPED_TEST_SUITE(MixedDrivers, Combos);

// For real T the imaginary part vanishes, so scalar<T>(2, -1) is 2 for float and int32 but 2 - i
// for complex types.
template <class T>
T scalar(double re, double im)
{
    return from_complex<T>({re, im});
}

// Every kernel of the tree (the three non-transposed tiles, small m, small n,
// the plain transposed kernel) for T and C, strided and over pointer arrays,
// host and per-entry device scalars; x and y off the optimised int8 path.
TYPED_TEST(MixedDrivers, NumericsOfEveryKernel)
{
    using T = typename TypeParam::Scalar;
    using E = typename TypeParam::Element;
    Handle h;
    struct Shape {
        zqblasOperation_t trans;
        int m, n, batch, incx, incy;
    };
    // No row has both increments equal to 1; a new row has to keep that to stay on the generic
    // kernels. Batches of 9 and 10 reach small m, and 4100 x 2 and 2500 x 1 are tall enough for
    // small n.
    const Shape shapes[] = {
        {ZQBLAS_OP_N, 2048, 1, 2, 1, 2},   {ZQBLAS_OP_N, 7, 5, 3, -1, 1},    {ZQBLAS_OP_N, 300, 70, 2, 2, -1},
        {ZQBLAS_OP_T, 40, 30, 10, 2, 1},   {ZQBLAS_OP_C, 8, 8, 9, 1, 3},     {ZQBLAS_OP_T, 8, 6, 9, -2, 1},
        {ZQBLAS_OP_T, 4100, 2, 2, 1, -1},  {ZQBLAS_OP_C, 2500, 1, 1, -1, 2}, {ZQBLAS_OP_T, 70, 130, 2, 3, 1},
        {ZQBLAS_OP_C, 129, 65, 1, 1, 2},
    };
    // A new seed for each combination varies the data, while the fixed start keeps a failure
    // repeatable.
    unsigned seed = 1;
    for (const Shape& s : shapes)
        for (bool pointers : {false, true})
            for (bool device : {false, true}) {
                SCOPED_TRACE(testing::Message() << s.trans << " " << s.m << "x" << s.n << " batch " << s.batch
                                                << (pointers ? " arrays" : " strided") << (device ? " device" : ""));
                MixedRun<T, E> run{s.trans, s.m, s.n, s.batch, s.incx, s.incy, pointers, device,
                                   {scalar<T>(2, -1)}, {scalar<T>(-1, 2)}};
                run.seed = seed++;
                // Entry b gets alpha (b - 1, 1) and beta (b % 2, -1). For real types entry 0 has
                // alpha -1 and beta 0, and entry 1 has alpha 0 and beta 1, so overwriting and
                // leaving alone happen side by side in one batch. A batch of one ends up with a
                // single scalar and stride 0.
                if (device) {
                    run.alphas.clear(), run.betas.clear();
                    for (int b = 0; b < s.batch; ++b)
                        run.alphas.push_back(scalar<T>(b - 1, 1)), run.betas.push_back(scalar<T>(b % 2, -1));
                }
                run.check(h.ctx());
            }
}

// alpha zero with beta one leaves y as it is (exact for int scalars, and
// nothing read: A and x null arrays); alpha zero with beta zero writes zeros.
TYPED_TEST(MixedDrivers, ScalarTests)
{
    using T = typename TypeParam::Scalar;
    using E = typename TypeParam::Element;
    Handle h;
    for (bool device : {false, true}) {
        // The first check asks for y to be unchanged. The two after it swap beta and reuse the
        // same data, so y must become zero with beta 0 and double with beta 2.
        MixedRun<T, E> run{ZQBLAS_OP_T, 40, 30, 2, 1, 1, true, device, {scalar<T>(0, 0)}, {scalar<T>(1, 0)}};
        run.check(h.ctx(), true);
        run.betas = {scalar<T>(0, 0)};
        run.check(h.ctx());
        run.betas = {scalar<T>(2, 0)};
        run.check(h.ctx());
    }
    // Host scalars with alpha 0 and beta 1: nothing read, y untouched, 0.
    DeviceArray<T> y(4, scalar<T>(5, 1));
    const T zero = scalar<T>(0, 0), one = scalar<T>(1, 0);
    // The y array is null here too and the batch is 3, so success means that the scalar test
    // settles the request before a null pointer matters.
    EXPECT_EQ(
        (zqblaslt::zqblaslt_gemv_template<T, T, const E*, T* const>(h.ctx(), ZQBLAS_OP_N, 4, 4, &zero, 0, nullptr, 0, 4,
                                                                    0, nullptr, 0, 1, 0, &one, 0, nullptr, 0, 1, 0, 3)),
        ZQBLAS_STATUS_SUCCESS);
    // alpha not zero with a null A is refused.
    EXPECT_EQ((zqblaslt::zqblaslt_gemv_template<T, T, E, T>(h.ctx(), ZQBLAS_OP_N, 4, 4, &one, 0, nullptr, 0, 4, 0,
                                                            nullptr, 0, 1, 0, &one, 0, y.data, 0, 1, 0, 1)),
              ZQBLAS_STATUS_INVALID_VALUE);
    // Neither request may have written: the first was given no y and the second was refused, so y
    // still holds its initial value.
    h.sync();
    for (size_t i = 0; i < y.count; ++i) EXPECT_TRUE(equal_values(y[i], scalar<T>(5, 1)));
}

// Conjugation acts on A only; an imaginary part of -128 becomes +128.
TEST(MixedDriversConjugate, ComplexInt8MinusOneTwentyEight)
{
    // +128 does not fit a signed char, so the sign of the imaginary part can be changed only after
    // widening to float. Negating within int8 would give -128 again and turn (3, -128) into
    // itself.
    Handle h;
    for (bool pointers : {false, true}) {
        MixedRun<float2, char2> run{ZQBLAS_OP_C, 2500, 3, 1, 1, 1, pointers, false, {float2{1, 0}},
                                    {float2{0, 0}}};
        // The values repeat along the storage, not per column. With lda 2501, which leaves 2 when
        // divided by 3, the three columns start at different values of the cycle.
        run.aValues = {{3, -128}, {-128, 1}, {0, -128}};
        run.check(h.ctx());
        // check works out lda, lengths and strides from the members, so changing the shape here is
        // enough.
        run.m = 40, run.batch = 9;  // small-m kernel
        run.check(h.ctx());
    }
    // One element: A = (0, 1), x = (1, 0): trans T gives (0, 1), C gives (0, -1).
    for (zqblasOperation_t op : {ZQBLAS_OP_T, ZQBLAS_OP_C}) {
        // x is real, so conjugating it would change nothing; the sign of the result therefore
        // comes from A. The initial (9, 9) must disappear because beta is zero.
        DeviceArray<float2> A(1, float2{0, 1}), x(1, float2{1, 0}), y(1, float2{9, 9});
        const float2 alpha{1, 0}, beta{0, 0};
        ASSERT_EQ((zqblaslt::zqblaslt_gemv_template<float2, float2, float2, float2>(
                      h.ctx(), op, 1, 1, &alpha, 0, A.data, 0, 1, 0, x.data, 0, 1, 0, &beta, 0, y.data, 0, 1, 0, 1)),
                  ZQBLAS_STATUS_SUCCESS);
        h.sync();
        EXPECT_EQ(y[0].x, 0.0f);
        EXPECT_EQ(y[0].y, op == ZQBLAS_OP_T ? 1.0f : -1.0f);
    }
}

// int32 output: the float path truncates s * float(alpha) + float(beta) *
// float(y); the small-n pair reduces in wrapping int32 with the exact beta.
TEST(MixedDriversInt32, ScalarsThroughFloatAndTheExactReduction)
{
    Handle h;
    // 16777217 is 2^24 + 1, the first positive integer that float cannot hold; it rounds to
    // 16777216. The result thus reveals whether beta went through float.
    const int32_t alpha = 1, beta = 16777217;
    for (int m : {100, 4096}) {  // plain transposed kernel, then the small-n pair
        // x is zero, so the product adds nothing and y becomes beta * 1, while the non-zero alpha
        // keeps the request on the full path.
        DeviceArray<int8_t> A(m, 1), x(m, 0);
        DeviceArray<int32_t> y(1, 1);
        ASSERT_EQ(
            (zqblaslt::zqblaslt_gemv_template<int32_t, int32_t, int8_t, int32_t>(
                h.ctx(), ZQBLAS_OP_T, m, 1, &alpha, 0, A.data, 0, m, 0, x.data, 0, 1, 0, &beta, 0, y.data, 0, 1, 0, 1)),
            ZQBLAS_STATUS_SUCCESS);
        h.sync();
        EXPECT_EQ(y[0], m == 100 ? 16777216 : 16777217) << "m " << m;
    }
    // A = -128, x = -128, alpha 1, beta 0: 16384.
    DeviceArray<int8_t> A(1, -128), x(1, -128);
    // The product is far outside the int8 range, so it must be formed in a wider type. The initial
    // 77 shows that beta 0 overwrites y.
    DeviceArray<int32_t> y(1, 77);
    const int32_t zero = 0;
    ASSERT_EQ(
        (zqblaslt::zqblaslt_gemv_template<int32_t, int32_t, int8_t, int32_t>(
            h.ctx(), ZQBLAS_OP_N, 1, 1, &alpha, 0, A.data, 0, 1, 0, x.data, 0, 1, 0, &zero, 0, y.data, 0, 1, 0, 1)),
        ZQBLAS_STATUS_SUCCESS);
    h.sync();
    EXPECT_EQ(y[0], 16384);
}

// Choices of the tree for these types: the small-n column limits (64 for
// single complex, 16 for double complex, 256 for int8) and the names.
TEST(MixedDriversChoice, SmallNLimitsAndNames)
{
    // The first two arguments of run matter for their types; the second is also the zero from
    // which alpha and the initial y are made.
    Handle h;
    auto run = [&](auto element, auto scalarZero, int n, const char* expected) {
        using E = decltype(element);
        using T = decltype(scalarZero);
        // 2048 rows per column make the matrix tall enough for small n, so the column count alone
        // decides. For n = 63 this gives m = 129024.
        const int m = n << 11;
        DeviceArray<T> y(n, scalarZero);
        const T zero = scalarZero;
        T two = scalarZero;
        // The vector types cannot be converted from a plain number, so just the real part is set
        // and the imaginary part stays zero.
        if constexpr (std::is_same_v<T, float2> || std::is_same_v<T, double2>) {
            two.x = 2;
        } else {
            two = T(2);
        }
        // The trace spans both requests. Since the one with batch 0 must launch nothing, the first
        // record belongs to the second request.
        zqtest::LaunchTrace trace;
        ASSERT_EQ((zqblaslt::zqblaslt_gemv_template<T, T, const E*, T* const>(h.ctx(), ZQBLAS_OP_T, m, n, &zero, 0,
                                                                              nullptr, 0, m, 0, nullptr, 0, 1, 0, &two,
                                                                              0, nullptr, 0, 1, 0, 0)),
                  ZQBLAS_STATUS_SUCCESS);  // batch 0: nothing launched
        DeviceArray<T*> ys(1);
        ys[0] = y.data;
        ASSERT_EQ((zqblaslt::zqblaslt_gemv_template<T, T, const E*, T* const>(h.ctx(), ZQBLAS_OP_T, m, n, &zero, 0,
                                                                              nullptr, 0, m, 0, nullptr, 0, 2, 0, &two,
                                                                              0, ys.data, 0, 1, 0, 1)),
                  ZQBLAS_STATUS_SUCCESS);
        h.sync();
        const auto records = trace.records();
        // Guards the access to the first record. A small-n request launches a reduction as well,
        // so the number of records is not fixed and the choice is read from the first one.
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].name, expected);
    };
    // Neighbouring column counts show that the limit itself is excluded: 63 single complex columns
    // still take small n and 64 do not, and likewise 15 and 16 for double complex.
    run(float2{}, float2{}, 63, "gemvt_small_n_kernel<false, false, 256, 4, int, float2, float2, const float2*>");
    run(float2{}, float2{}, 64, "gemvt_kernel<false, false, 256, float2, float2, const float2*, float2* const>");
    run(double2{}, double2{}, 15,
        "gemvt_small_n_kernel<false, false, 256, 4, int, double2, double2, const double2*>");
    run(double2{}, double2{}, 16, "gemvt_kernel<false, false, 256, double2, double2, const double2*, double2* const>");
    // The int8 elements appear in the name as signed char and the int32 scalar and sum types as
    // int.
    run(int8_t{}, int32_t{}, 255, "gemvt_small_n_kernel<false, false, 256, 4, int, int, int, const signed char*>");
    run(char2{}, float2{}, 63, "gemvt_small_n_kernel<false, false, 256, 4, int, float2, float2, const char2*>");
}

// Under math mode 3 the int8 driver with float output names its TF32
// instances; the results do not change.
TEST(MixedDriversChoice, Tf32NamesForInt8WithFloatOutput)
{
    // The row count of 30 and column count of 20 select the 64 x 16 tile, the same one the float
    // request takes in the kernel choice table for 20 x 30.
    Handle h;
    h.ctx()->math_mode = ZQBLAS_TF32_TENSOR_OP_MATH;
    // x needs 40 elements because incx is 2. Each output is 20 * 2 * 3 + 1 = 121, and such small
    // integers are not changed by the TF32 reduction.
    DeviceArray<int8_t> A(30 * 20, 2), x(20 * 2, 3);
    DeviceArray<float> y(30, 1.0f);
    const float alpha = 1, beta = 1;
    zqtest::LogCapture capture(2);
    zqtest::LaunchTrace trace;
    ASSERT_EQ(
        (zqblaslt::zqblaslt_gemv_template<float, float, int8_t, float>(
            h.ctx(), ZQBLAS_OP_N, 30, 20, &alpha, 0, A.data, 0, 30, 0, x.data, 0, 2, 0, &beta, 0, y.data, 0, 1, 0, 1)),
        ZQBLAS_STATUS_SUCCESS);
    h.sync();
    h.ctx()->math_mode = ZQBLAS_DEFAULT_MATH;
    ASSERT_EQ(trace.records().size(), 1u);
    EXPECT_EQ(trace.records()[0].name, "gemvn_kernel<true, 64, 16, int, float, float, signed char, float>");
    EXPECT_TRUE(capture.contains("Kernel name: gemvn_kernel GEMVN_DIM_X 64, GEMVN_DIM_Y 16, IS_TF32 1 \n"));
    EXPECT_TRUE(same_values(std::vector<float>(30, 121.0f), y.copy()));
}

}  // namespace
}  // namespace gemv_test
