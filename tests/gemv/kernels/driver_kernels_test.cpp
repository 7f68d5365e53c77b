// Kernels launched directly: the warp-reduce kernel (the driver picks it only
// for m and n of 6000 and more), the block-size guard of gemvn_kernel, the
// tail slots of gemvn_kernel, and the split-k combine kernel.
#include <gtest/gtest.h>

#include <zq_launch.h>

#include <cmath>
#include <limits>
#include <random>

#include "gemv/gemv_driver_harness.h"
#include "gemv/kernels/driver_kernels.h"
#include "gemv/kernels/splitk_combine_kernel.h"

namespace gemv_test {
namespace {

template <class T>
using DirectKernels = Precision<T>;
TYPED_TEST_SUITE(DirectKernels, Precisions);

TYPED_TEST(DirectKernels, WarpReduceAgainstTheModel)
{
    using T = TypeParam;
    Handle h;
    for (int m : {1, 64, 1500, 2049})
        for (bool device : {false, true}) {
            SCOPED_TRACE(testing::Message() << "m " << m << (device ? " device" : " host"));
            const Shape s{ZQBLAS_OP_T, m, 7, 2, -2, 3};
            DriverRun<T> run(s, false, device, Data::orderSensitive, unsigned(m), {T(1.5), T(0)}, {T(-2), T(1)});
            const long long shiftx = s.shiftX + (m - 1LL) * 2;  // negative increment: element 0 at the far end
            const dim3 grid(7, 2, 1), block(1024, 1, 1);
            if (device) {
                zq::launch<&gemvt_warp_reduce_kernel<false, false, 1024, T, const T*, T, T>>(
                    grid, block, 0, h.ctx()->stream, m, 7, static_cast<const T*>(run.dAlpha->data), 1LL,
                    static_cast<const T*>(run.A->data), 0LL, run.lda, run.strideA, static_cast<const T*>(run.x->data),
                    shiftx, -2, run.strideX, static_cast<const T*>(run.dBeta->data), 1LL, run.y->data, 0LL, 3,
                    run.strideY);
            } else {
                zq::launch<&gemvt_warp_reduce_kernel<false, false, 1024, T, T, T, T>>(
                    grid, block, 0, h.ctx()->stream, m, 7, T(1.5), 0LL, static_cast<const T*>(run.A->data), 0LL,
                    run.lda, run.strideA, static_cast<const T*>(run.x->data), shiftx, -2, run.strideX, T(-2), 0LL,
                    run.y->data, 0LL, 3, run.strideY);
            }
            h.sync();
            EXPECT_TRUE(same_values(run.expected([](const Entry<T>& e) { gemvt_model(e, 1024, true, false); }),
                                    run.y->copy()));
        }
}

// Grids of many columns: a block takes over the columns of the blocks that
// follow it in its worker's run, and every element keeps its bits (one step
// and several, a partial step, a strided x).
TYPED_TEST(DirectKernels, GemvtManyColumnsAgainstTheModel)
{
    using T = TypeParam;
    Handle h;
    for (int m : {256, 700})
        for (int incx : {1, -3}) {
            SCOPED_TRACE(testing::Message() << "m " << m << " incx " << incx);
            const Shape s{ZQBLAS_OP_T, m, 301, 1, incx, 2};
            DriverRun<T> run(s, false, false, Data::orderSensitive, unsigned(m - incx), {T(1.5), T(0)},
                             {T(-2), T(1)});
            const long long shiftx = incx < 0 ? (m - 1LL) * -incx : 0;  // element 0 at the far end
            zq::launch<&gemvt_kernel<false, false, 256, T, T, T, T>>(
                dim3(s.n, 1, 1), dim3(256, 1, 1), 0, h.ctx()->stream, m, s.n, T(1.5), 0LL,
                static_cast<const T*>(run.A->data), 0LL, run.lda, run.strideA, static_cast<const T*>(run.x->data),
                shiftx, incx, run.strideX, T(-2), 0LL, run.y->data, 0LL, 2, run.strideY);
            h.sync();
            EXPECT_TRUE(
                same_values(run.expected([](const Entry<T>& e) { gemvt_model(e, 256, false, false); }), run.y->copy()));
        }
}

// Grids of many row blocks: a worker's run of neighbouring blocks may go as
// one strip of rows (the last block partial, tail slots past the last
// column, increments other than 1), and every element keeps its bits.
TYPED_TEST(DirectKernels, GemvnManyRowBlocksAgainstTheModel)
{
    using T = TypeParam;
    Handle h;
    for (int m : {16 * 300 + 5, 16 * 64})
        for (int incx : {1, -3}) {
            SCOPED_TRACE(testing::Message() << "m " << m << " incx " << incx);
            const Shape s{ZQBLAS_OP_N, m, 37, 2, incx, 2};
            DriverRun<T> run(s, false, false, Data::orderSensitive, unsigned(m + incx), {T(1.5), T(0)},
                             {T(-2), T(1)});
            const long long shiftx = incx < 0 ? (s.n - 1LL) * -incx : 0;  // element 0 at the far end
            zq::launch<&gemvn_kernel<false, 4, 4, int, T, T, T, T>>(
                dim3((m - 1) / 16 + 1, 2, 1), dim3(4, 4, 1), 0, h.ctx()->stream, m, s.n, T(1.5), 0LL,
                static_cast<const T*>(run.A->data), 0LL, run.lda, run.strideA, static_cast<const T*>(run.x->data),
                shiftx, incx, run.strideX, T(-2), 0LL, run.y->data, 0LL, 2, run.strideY);
            h.sync();
            EXPECT_TRUE(
                same_values(run.expected([](const Entry<T>& e) { gemvn_model(e, 4, 4, false); }), run.y->copy()));
        }
}

// A one-block grid spreads its block over the idle workers; where pieces of
// its rows would be short, by chain groups (each piece all rows of some
// groups): every element keeps its bits, the last group's columns partial.
TYPED_TEST(DirectKernels, GemvnOneBlockSpreadOverWorkers)
{
    using T = TypeParam;
    Handle h;
    for (int incx : {1, -3}) {
        SCOPED_TRACE(testing::Message() << "incx " << incx);
        const Shape s{ZQBLAS_OP_N, 250, 1000 + 37, 2, incx, 2};
        DriverRun<T> run(s, false, false, Data::orderSensitive, unsigned(7 + incx), {T(1.5), T(0)}, {T(-2), T(1)});
        const long long shiftx = incx < 0 ? (s.n - 1LL) * -incx : 0;
        zq::launch<&gemvn_kernel<false, 64, 16, int, T, T, T, T>>(
            dim3(1, 2, 1), dim3(64, 16, 1), 0, h.ctx()->stream, s.m, s.n, T(1.5), 0LL,
            static_cast<const T*>(run.A->data), 0LL, run.lda, run.strideA, static_cast<const T*>(run.x->data), shiftx,
            incx, run.strideX, T(-2), 0LL, run.y->data, 0LL, 2, run.strideY);
        h.sync();
        EXPECT_TRUE(
            same_values(run.expected([](const Entry<T>& e) { gemvn_model(e, 64, 16, false); }), run.y->copy()));
    }
}

// A block of another thread count does nothing; the same count in another
// shape passes the guard.
TYPED_TEST(DirectKernels, GemvnBlockGuard)
{
    using T = TypeParam;
    Handle h;
    DeviceArray<T> A(16, T(1)), x(4, T(1)), y(4, T(5));
    auto run = [&](auto kernel, dim3 block) {
        zq::launch<decltype(kernel)::value>(dim3(1), block, 0, h.ctx()->stream, 4, 4, T(1), 0LL, static_cast<const T*>(A.data), 0LL,
                           4, 0LL, static_cast<const T*>(x.data), 0LL, 1, 0LL, T(0), 0LL, y.data, 0LL, 1, 0LL);
        h.sync();
        return y.copy();
    };
    constexpr auto k64x4 = &gemvn_kernel<false, 64, 4, int, T, T, T, T>;
    constexpr auto k4x4 = &gemvn_kernel<false, 4, 4, int, T, T, T, T>;
    EXPECT_TRUE(same_values(std::vector<T>(4, T(5)), run(std::integral_constant<decltype(k64x4), k64x4>{}, dim3(64, 2, 1))));
    EXPECT_TRUE(same_values(std::vector<T>(4, T(5)), run(std::integral_constant<decltype(k4x4), k4x4>{}, dim3(64, 4, 1))));
    EXPECT_TRUE(same_values(std::vector<T>(4, T(4)), run(std::integral_constant<decltype(k4x4), k4x4>{}, dim3(16, 1, 1))));
}

// The tail slots past the last column multiply column 0 by a zero x: an
// infinite A(i, 0) makes row i NaN where the tail has such slots.
TYPED_TEST(DirectKernels, GemvnTailSlotsReadColumnZero)
{
    using T = TypeParam;
    Handle h;
    const T inf = std::numeric_limits<T>::infinity();
    // (m, n): the 4 x 4 tile steps 16 columns, the 64 x 16 tile 64.
    const struct {
        int m, n;
        bool tail;
    } kShapes[] = {{3, 5, true}, {9, 64, false}, {9, 65, true}};
    for (const auto& shape : kShapes) {
        SCOPED_TRACE(shape.n);
        DeviceArray<T> A(size_t(shape.m) * shape.n, T(1)), x(size_t(2) * shape.n, T(1)), y(shape.m, T(0));
        A[0] = inf;
        const T alpha = 1, beta = 0;
        ASSERT_EQ((zqblaslt::zqblaslt_gemv_template<T, T, T, T>(h.ctx(), ZQBLAS_OP_N, shape.m, shape.n, &alpha, 0,
                                                               A.data, 0, shape.m, 0, x.data, 0, 2, 0, &beta, 0,
                                                               y.data, 0, 1, 0, 1)),
                  ZQBLAS_STATUS_SUCCESS);
        h.sync();
        EXPECT_EQ(std::isnan(y[0]), shape.tail);
        EXPECT_EQ(std::isinf(y[0]), !shape.tail);
        EXPECT_EQ(y[1], T(shape.n));
    }
}

TEST(SplitkCombine, SlicesInOrderThenBeta)
{
    Handle h;
    const int rows = 70, splits = 5;
    std::mt19937 rng(8);
    const std::vector<float> parts = order_sensitive_values<float>(size_t(rows) * splits, rng);
    DeviceArray<float> partials(parts.size());
    std::copy(parts.begin(), parts.end(), partials.data);
    for (float beta : {0.0f, 1.0f, -0.25f}) {
        DeviceArray<float> y(rows + 3, std::numeric_limits<float>::quiet_NaN());
        for (int i = 0; i < rows; i += 2) y[3 + i] = float(i);
        const std::vector<float> before = y.copy();
        zq::launch<&b16gemvn_splitk_combine_kernel<float, float, float>>(
            dim3((rows - 1) / 32 + 1), dim3(32, 16, 1), 0, h.ctx()->stream, y.data,
            static_cast<const float*>(partials.data), splits, rows, beta, 0, 3LL, 0LL);
        h.sync();
        std::vector<float> expected = before;
        for (int i = 0; i < rows; ++i) {
            float sum = 0.0f;
            for (int s = 0; s < splits; ++s) sum = sum + parts[size_t(s) * rows + i];
            expected[3 + i] = beta == 0.0f ? sum : beta * before[3 + i] + sum;
        }
        EXPECT_TRUE(same_values(expected, y.copy())) << beta;
    }
}

}  // namespace
}  // namespace gemv_test
