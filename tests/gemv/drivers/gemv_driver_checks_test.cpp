// The GEMV driver's checks and quick returns: what each bad or empty request
// answers, with nothing launched and y untouched; the first log line; the
// device-scalar copy of the selector route and its failures.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "gemv/drivers/gemv_scalars.h"
#include "gemv/gemv_driver_harness.h"

namespace gemv_test {
namespace {

// One call's arguments, valid unless a row changes them.
template <class T>
struct Call {
    // The handle and the pointers have no default, so each Call has to be built with them.
    // Initializers go by position: handle, trans, m, n, lda, incx, incy, batch, alpha, beta, A, x,
    // y.
    zqblasLtContext* handle;
    int trans = ZQBLAS_OP_N;
    int m = 3, n = 2, lda = 3, incx = 1, incy = 1, batch = 1;
    const T* alpha;
    const T* beta;
    const T* A;
    const T* x;
    T* y;
};

// Passes all offsets and strides as 0, which suits the single entries used here. trans is cast
// only at this point, so a Call can carry values outside the enumeration.
template <class T>
zqblasStatus_t run(const Call<T>& c)
{
    return zqblaslt::zqblaslt_gemv_template<T, T, T, T>(c.handle, static_cast<zqblasOperation_t>(c.trans), c.m, c.n,
                                                        c.alpha, 0, c.A, 0, c.lda, 0, c.x, 0, c.incx, 0, c.beta, 0,
                                                        c.y, 0, c.incy, 0, c.batch);
}

// The alias gives the shared fixture a suite name of its own in this file.
template <class T>
using DriverChecks = Precision<T>;
TYPED_TEST_SUITE(DriverChecks, Precisions);

TYPED_TEST(DriverChecks, BadAndEmptyRequestsLaunchNothing)
{
    using T = TypeParam;
    Handle h;
    DeviceArray<T> A(16, T(1)), x(16, T(1)), y(16, T(7));
    // A beta one rounding step from 1: just below it for float, just above it for the other type.
    // Both must count as one when alpha is 0.
    const T one = 1, zero = 0, two = 2, nearOne = std::is_same_v<T, float> ? T(1.0f - 0x1p-24f) : T(1.0 + 0x1p-52);
    const T nan = std::numeric_limits<T>::quiet_NaN();
    struct Row {
        const char* what;
        // Edits a valid call in place, so each row states just what it breaks. The lambdas that
        // capture by reference point at the scalars above, which outlive the loop.
        std::function<void(Call<T>&)> change;
        zqblasStatus_t status;
    };
    // Several rows fix the order of the checks. The handle comes before all arguments; lda 0 is
    // refused even with m 0, so sizes are checked before the empty return; m 0 accepts a null
    // alpha, so that return precedes the scalar checks; and alpha 0 with beta 1 returns before y
    // is looked at.
    const Row kRows[] = {
        {"null handle", [](Call<T>& c) { c.handle = nullptr; }, ZQBLAS_STATUS_NOT_INITIALIZED},
        {"null handle, every argument invalid",
         [](Call<T>& c) { c.handle = nullptr, c.trans = 7, c.m = -1, c.lda = 0, c.alpha = nullptr; },
         ZQBLAS_STATUS_NOT_INITIALIZED},
        {"operation 3", [](Call<T>& c) { c.trans = 3; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"negative operation", [](Call<T>& c) { c.trans = -1; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"negative m", [](Call<T>& c) { c.m = -1; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"negative n", [](Call<T>& c) { c.n = -1; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"lda below m", [](Call<T>& c) { c.lda = 2; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"lda 0 with m 0", [](Call<T>& c) { c.m = 0, c.lda = 0; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"incx 0", [](Call<T>& c) { c.incx = 0; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"incy 0", [](Call<T>& c) { c.incy = 0; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"batch -1", [](Call<T>& c) { c.batch = -1; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"m 0, null alpha", [](Call<T>& c) { c.m = 0, c.lda = 1, c.alpha = nullptr; }, ZQBLAS_STATUS_SUCCESS},
        {"n 0", [](Call<T>& c) { c.n = 0; }, ZQBLAS_STATUS_SUCCESS},
        {"batch 0", [](Call<T>& c) { c.batch = 0; }, ZQBLAS_STATUS_SUCCESS},
        {"null alpha", [](Call<T>& c) { c.alpha = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"null beta", [](Call<T>& c) { c.beta = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"alpha 0, beta 1, null y", [&](Call<T>& c) { c.alpha = &zero, c.beta = &one, c.y = nullptr; },
         ZQBLAS_STATUS_SUCCESS},
        {"alpha 0, beta just off 1", [&](Call<T>& c) { c.alpha = &zero, c.beta = &nearOne; }, ZQBLAS_STATUS_SUCCESS},
        {"null y", [](Call<T>& c) { c.y = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"null A", [](Call<T>& c) { c.A = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"null x", [](Call<T>& c) { c.x = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"NaN alpha, null x", [&](Call<T>& c) { c.alpha = &nan, c.x = nullptr; }, ZQBLAS_STATUS_INVALID_VALUE},
        {"alpha 0, beta 2, null y", [&](Call<T>& c) { c.alpha = &zero, c.beta = &two, c.y = nullptr; },
         ZQBLAS_STATUS_INVALID_VALUE},
    };
    for (const Row& row : kRows)
        for (int trans : {ZQBLAS_OP_N, ZQBLAS_OP_T}) {
            SCOPED_TRACE(std::string(row.what) + (trans == ZQBLAS_OP_N ? " N" : " T"));
            // The base call is 3 x 2 with alpha 2 and beta 1, which would launch work if a row
            // left it unchanged.
            Call<T> c{h.ctx(), trans, 3, 2, 3, 1, 1, 1, &two, &one, A.data, x.data, y.data};
            c.incx = 2;  // keeps single precision on the built-in route
            // Comes after incx is set to 2, so that the row for incx 0 has the last word; likewise
            // the rows for bad operations replace the loop's trans.
            row.change(c);
            zqtest::LaunchTrace trace;
            EXPECT_EQ(run(c), row.status);
            h.sync();
            EXPECT_TRUE(trace.records().empty());
            // The whole buffer is compared, including elements that a 3 x 2 call would not
            // address.
            EXPECT_TRUE(same_values(std::vector<T>(16, T(7)), y.copy()));
        }
}

TYPED_TEST(DriverChecks, SizeQueryAnswersAtOnce)
{
    using T = TypeParam;
    Handle h;
    h.ctx()->is_size_query = true;
    const T one = 1;
    zqtest::LaunchTrace trace;
    // Operation 9, negative sizes, zero lda and increments and null operands would each be refused
    // in a normal call. Success shows that the size query is answered before these checks.
    EXPECT_EQ(run(Call<T>{h.ctx(), 9, -1, -1, 0, 0, 0, -1, &one, &one, nullptr, nullptr, nullptr}),
              ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(trace.records().empty());
    h.ctx()->is_size_query = false;
}

// Device scalars are not read on the host: alpha zero with null A and x is
// launched (the kernels read the scalars); a null y is refused all the same.
TYPED_TEST(DriverChecks, DeviceScalarsAreNotReadOnTheHost)
{
    using T = TypeParam;
    Handle h;
    // With alpha 0 and beta 3 every element of y goes from 2 to 6, which shows that the kernel
    // read both scalars from device memory.
    DeviceArray<T> alpha(1, T(0)), beta(1, T(3)), y(3, T(2));
    h.ctx()->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
    zqtest::LaunchTrace trace;
    // The incx of 2 keeps single precision on the built-in route here too.
    EXPECT_EQ(run(Call<T>{h.ctx(), ZQBLAS_OP_N, 3, 2, 3, 2, 1, 1, alpha.data, beta.data, nullptr, nullptr, y.data}),
              ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(run(Call<T>{h.ctx(), ZQBLAS_OP_N, 3, 2, 3, 2, 1, 1, alpha.data, beta.data, nullptr, nullptr, nullptr}),
              ZQBLAS_STATUS_INVALID_VALUE);
    h.ctx()->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
    h.sync();
    // Counts both calls together: one launch from the first and none from the refused one.
    EXPECT_EQ(trace.records().size(), 1u);
    EXPECT_TRUE(same_values(std::vector<T>(3, T(6)), y.copy()));
}

// Double precision accepts null A and x with alpha 0: y becomes beta * y.
TEST(DriverChecksDouble, AlphaZeroWithNullOperands)
{
    Handle h;
    DeviceArray<double> y(5, 1.5);
    const double alpha = 0, beta = 2;
    EXPECT_EQ((zqblaslt::zqblaslt_gemv_template<double, double, double, double>(h.ctx(), ZQBLAS_OP_N, 5, 4, &alpha, 0,
                                                                              nullptr, 0, 5, 0, nullptr, 0, 1, 0,
                                                                              &beta, 0, y.data, 0, 1, 0, 1)),
              ZQBLAS_STATUS_SUCCESS);
    h.sync();
    // 2 * 1.5 = 3 is exact in double, so equality is the right test.
    EXPECT_TRUE(same_values(std::vector<double>(5, 3.0), y.copy()));
}

// The first line comes before any check, 64-bit values as their low 32 bits.
TEST(DriverChecksLog, FirstLineComesBeforeTheHandleTest)
{
    zqtest::LogCapture capture(2);
    const float one = 1;
    // Every integer differs from its neighbours or is too wide for 32 bits, so a swapped or
    // wrongly cut field would show in the line.
    EXPECT_EQ((zqblaslt::zqblaslt_gemv_template<float, float, const float*, float* const>(
                  nullptr, ZQBLAS_OP_T, 4, 5, &one, 0, nullptr, 0x100000003LL, 6, 7, nullptr, -1, -2, 8, &one, 0,
                  nullptr, 9, 3, 0x200000010LL, 11)),
              ZQBLAS_STATUS_NOT_INITIALIZED);
    // The fields are trans, m, n, lda, incx, incy, batch, the two type names, the offsets of A, x
    // and y, then their strides. An incx of -2 appears as 2^32 - 2 = 4294967294, the offset
    // 0x100000003 as 3 and the stride 0x200000010 as 16.
    EXPECT_TRUE(capture.contains("zqblasGemvTemplate 1 4 5 6 4294967294 3 11 PKf Pf 3 4294967295 9 7 8 16\n"));
    EXPECT_EQ((zqblaslt::zqblaslt_gemv_template<double, double, double, double>(
                  nullptr, ZQBLAS_OP_N, 1, 1, nullptr, 0, nullptr, 0, 1, 0, nullptr, 0, 1, 0, nullptr, 0, nullptr,
                  0, 1, 0, 1)),
              ZQBLAS_STATUS_NOT_INITIALIZED);
    // In the strided form the type names are those of the elements themselves, d for double.
    EXPECT_TRUE(capture.contains("zqblasGemvTemplate 0 1 1 1 1 1 1 d d 0 0 0 0 0 0\n"));
}

// Alignment diagnostics are information only. (With alpha 0 the unaligned x
// is not read.)
TEST(DriverChecksLog, AlignmentDiagnostics)
{
    Handle h;
    DeviceArray<float> A(64, 1.0f), x(64, 1.0f), y(64, 0.0f);
    const float alpha = 0, beta = 2;
    zqtest::LogCapture capture(2);
    // Two bytes past the start of x, so the address is not a multiple of 4 if x itself is aligned.
    const auto* xOdd = reinterpret_cast<const float*>(reinterpret_cast<const char*>(x.data) + 2);
    EXPECT_EQ((zqblaslt::zqblaslt_gemv_template<float, float, float, float>(h.ctx(), ZQBLAS_OP_N, 4, 4, &alpha, 0,
                                                                          A.data, 0, 4, 0, xOdd, 0, 1, 0, &beta, 0,
                                                                          y.data, 0, 1, 0, 1)),
              ZQBLAS_STATUS_SUCCESS);
    h.sync();
    char line[128];
    // The expected text is built at run time because the addresses differ from run to run; the
    // casts keep their low 32 bits, as the driver's line does.
    std::snprintf(line, sizeof line, "Address is not 4byte aligned A:%u, x:%u, y:%u\n",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(A.data)),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(xOdd)),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(y.data)));
    EXPECT_TRUE(capture.contains(line));
    EXPECT_FALSE(capture.contains("Param is not 4byte aligned\n"));
    // Without this the address line of the first call would still be in the capture and fail the
    // last check.
    capture.clear();
    // Now x is aligned and the offset of y is 1, which swaps the two diagnostics: the parameter
    // line appears and the address line does not. The call succeeds either way.
    EXPECT_EQ((zqblaslt::zqblaslt_gemv_template<float, float, float, float>(h.ctx(), ZQBLAS_OP_N, 4, 4, &alpha, 0,
                                                                          A.data, 0, 4, 0, x.data, 0, 1, 0, &beta, 0,
                                                                          y.data, 1, 1, 0, 1)),
              ZQBLAS_STATUS_SUCCESS);
    h.sync();
    EXPECT_TRUE(capture.contains("Param is not 4byte aligned\n"));
    EXPECT_FALSE(zqtest::logged_prefix(capture, "Address is not"));
}

}  // namespace
}  // namespace gemv_test
