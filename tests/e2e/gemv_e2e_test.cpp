// A user's view of the GEMV entries for the sibling library: single and double
// precision, strided and over pointer arrays, through the public header only,
// against the exact result on small integers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include <zqblasLt.h>

namespace {

template <class T>
struct Device {
    T* p = nullptr;
    explicit Device(const std::vector<T>& v)
    {
        EXPECT_EQ(zqMalloc(reinterpret_cast<void**>(&p), v.size() * sizeof(T)), zqSuccess);
        EXPECT_EQ(zqMemcpy(p, v.data(), v.size() * sizeof(T), zqMemcpyHostToDevice), zqSuccess);
    }
    ~Device() { zqFree(p); }
    std::vector<T> read(size_t n) const
    {
        std::vector<T> v(n);
        EXPECT_EQ(zqMemcpy(v.data(), p, n * sizeof(T), zqMemcpyDeviceToHost), zqSuccess);
        return v;
    }
};

struct Case {
    zqblasOperation_t trans;
    int m, n, batch, incx, incy;
};

template <class T>
void check(zqblasLtHandle_t handle, const Case& c, bool pointerArrays, char code)
{
    std::mt19937 rng(c.m * 131 + c.n);
    std::uniform_int_distribution<int> d(-3, 3);
    const int lenX = c.trans == ZQBLAS_OP_N ? c.n : c.m, lenY = c.trans == ZQBLAS_OP_N ? c.m : c.n;
    const int lda = c.m + 1;
    const int64_t strideA = int64_t(lda) * c.n, strideX = int64_t(lenX) * std::abs(c.incx),
                  strideY = int64_t(lenY) * std::abs(c.incy);
    std::vector<T> A(strideA * c.batch), x(strideX * c.batch), y(strideY * c.batch);
    for (T& v : A) v = T(d(rng));
    for (T& v : x) v = T(d(rng));
    for (T& v : y) v = T(d(rng));
    const T alpha = T(2), beta = T(-1);

    std::vector<T> expected = y;
    for (int b = 0; b < c.batch; ++b)
        for (int o = 0; o < lenY; ++o) {
            double s = 0;
            for (int r = 0; r < lenX; ++r) {
                const double a = c.trans == ZQBLAS_OP_N ? A[b * strideA + o + int64_t(r) * lda]
                                                        : A[b * strideA + r + int64_t(o) * lda];
                const int xi = c.incx > 0 ? r * c.incx : (lenX - 1 - r) * -c.incx;
                s += a * double(x[b * strideX + xi]);
            }
            const int yi = c.incy > 0 ? o * c.incy : (lenY - 1 - o) * -c.incy;
            T& out = expected[b * strideY + yi];
            out = T(double(alpha) * s + double(beta) * double(out));
        }

    Device<T> dA(A), dx(x), dy(y);
    zqblasStatus_t status;
    if (pointerArrays) {
        std::vector<const void*> As(c.batch), xs(c.batch);
        std::vector<void*> ys(c.batch);
        for (int b = 0; b < c.batch; ++b) As[b] = dA.p + b * strideA, xs[b] = dx.p + b * strideX, ys[b] = dy.p + b * strideY;
        Device<const void*> dAs(As), dxs(xs);
        Device<void*> dys(ys);
        status = zqblaslt_for_zqblas_gemv_batched(handle, c.trans, c.m, c.n, &alpha, 0, dAs.p, 0, lda, 0, dxs.p, 0,
                                                  c.incx, 0, &beta, 0, dys.p, 0, c.incy, 0, c.batch, code, code, code,
                                                  code);
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
    } else {
        status = zqblaslt_for_zqblas_gemv(handle, c.trans, c.m, c.n, &alpha, 0, dA.p, 0, lda, strideA, dx.p, 0,
                                          c.incx, strideX, &beta, 0, dy.p, 0, c.incy, strideY, c.batch, code, code,
                                          code, code);
    }
    ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(dy.read(y.size()), expected);
}

const Case kCases[] = {
    {ZQBLAS_OP_N, 300, 70, 2, 1, 1},  {ZQBLAS_OP_N, 4100, 2, 1, -1, 1}, {ZQBLAS_OP_N, 6, 5, 3, 1, -2},
    {ZQBLAS_OP_T, 70, 300, 2, 1, 1},  {ZQBLAS_OP_T, 40, 30, 10, 2, 1},  {ZQBLAS_OP_T, 5000, 2, 1, 1, -1},
    {ZQBLAS_OP_C, 129, 65, 1, 1, 1},  {ZQBLAS_OP_C, 9000, 3, 2, -1, 1},
};

TEST(GemvEndToEnd, SingleAndDoublePrecision)
{
    zqblasLtHandle_t handle = nullptr;
    ASSERT_EQ(zqblasLtCreateWithMem(&handle), ZQBLAS_STATUS_SUCCESS);
    for (const Case& c : kCases)
        for (bool pointerArrays : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.trans << " " << c.m << "x" << c.n << " batch " << c.batch
                                            << (pointerArrays ? " pointer arrays" : " strided"));
            check<float>(handle, c, pointerArrays, 'S');
            check<double>(handle, c, pointerArrays, 'D');
        }
    // Under TF32 arithmetic small integers stay exact.
    ASSERT_EQ(zqblasLtSetMathMode(handle, ZQBLAS_TF32_TENSOR_OP_MATH), ZQBLAS_STATUS_SUCCESS);
    for (const Case& c : kCases) check<float>(handle, c, false, 'S');
    EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
}

TEST(GemvEndToEnd, BadArgumentsAndEmptyRequests)
{
    zqblasLtHandle_t handle = nullptr;
    ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
    const float one = 1;
    float y = 5;
    EXPECT_EQ(zqblaslt_for_zqblas_gemv(nullptr, ZQBLAS_OP_N, 1, 1, &one, 0, &one, 0, 1, 0, &one, 0, 1, 0, &one, 0, &y,
                                       0, 1, 0, 1, 'S', 'S', 'S', 'S'),
              ZQBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(zqblaslt_for_zqblas_gemv(handle, ZQBLAS_OP_N, 2, 1, &one, 0, &one, 0, 1, 0, &one, 0, 1, 0, &one, 0, &y,
                                       0, 1, 0, 1, 'D', 'D', 'D', 'D'),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqblaslt_for_zqblas_gemv(handle, ZQBLAS_OP_T, 0, 1, nullptr, 0, nullptr, 0, 1, 0, nullptr, 0, 1, 0,
                                       nullptr, 0, nullptr, 0, 1, 0, 1, 'S', 'S', 'S', 'S'),
              ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(y, 5.0f);
    EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
}

}  // namespace
