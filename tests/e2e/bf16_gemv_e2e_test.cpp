// A user's view of the bfloat16 GEMV entries (A and x bfloat16, scalars and
// sums single precision, y bfloat16 or float) through the public header only:
// strided and over pointer arrays, on the tuned and on the built-in kernels. Small integers keep every sum exact in single
// precision, so a float y equals the exact result and a bfloat16 y its one
// rounding.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <type_traits>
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

using bf16 = __tova_bfloat16;

float value(bf16 v)
{
    return zq::bf16_to_float(v);
}
float value(float v)
{
    return v;
}
template <class Y>
Y make(float v)
{
    if constexpr (std::is_same_v<Y, bf16>) {
        return zq::float_to_bf16(v);
    } else {
        return v;
    }
}

struct Case {
    zqblasOperation_t trans;
    int m, n, batch, incx, incy;
};

template <class Y>
void check(zqblasLtHandle_t handle, const Case& c, bool pointerArrays)
{
    std::mt19937 rng(c.m * 131 + c.n);
    std::uniform_int_distribution<int> d(-3, 3);
    const int lenX = c.trans == ZQBLAS_OP_N ? c.n : c.m, lenY = c.trans == ZQBLAS_OP_N ? c.m : c.n;
    const int lda = c.m + 2;
    const int64_t strideA = int64_t(lda) * c.n, strideX = int64_t(lenX) * std::abs(c.incx),
                  strideY = int64_t(lenY) * std::abs(c.incy);
    std::vector<bf16> A(strideA * c.batch), x(strideX * c.batch);
    std::vector<Y> y(strideY * c.batch);
    for (bf16& v : A) v = zq::float_to_bf16(float(d(rng)));
    for (bf16& v : x) v = zq::float_to_bf16(float(d(rng)));
    for (Y& v : y) v = make<Y>(float(d(rng)));
    const float alpha = 2, beta = -1;

    std::vector<Y> expected = y;
    for (int b = 0; b < c.batch; ++b)
        for (int o = 0; o < lenY; ++o) {
            double s = 0;
            for (int r = 0; r < lenX; ++r) {
                const double a = value(c.trans == ZQBLAS_OP_N ? A[b * strideA + o + int64_t(r) * lda]
                                                              : A[b * strideA + r + int64_t(o) * lda]);
                const int xi = c.incx > 0 ? r * c.incx : (lenX - 1 - r) * -c.incx;
                s += a * double(value(x[b * strideX + xi]));
            }
            const int yi = c.incy > 0 ? o * c.incy : (lenY - 1 - o) * -c.incy;
            Y& out = expected[b * strideY + yi];
            out = make<Y>(float(double(alpha) * s + double(beta) * double(value(out))));
        }

    Device<bf16> dA(A), dx(x);
    Device<Y> dy(y);
    const float* pa = &alpha;
    const float* pb = &beta;
    const char yCode = std::is_same_v<Y, bf16> ? 'T' : 'S';
    zqblasStatus_t status;
    if (pointerArrays) {
        std::vector<const void*> As(c.batch), xs(c.batch);
        std::vector<void*> ys(c.batch);
        for (int b = 0; b < c.batch; ++b) As[b] = dA.p + b * strideA, xs[b] = dx.p + b * strideX, ys[b] = dy.p + b * strideY;
        Device<const void*> dAs(As), dxs(xs);
        Device<void*> dys(ys);
        status = zqblaslt_for_zqblas_gemv_batched(handle, c.trans, c.m, c.n, pa, 0, dAs.p, 0, lda, 0, dxs.p, 0, c.incx,
                                                  0, pb, 0, dys.p, 0, c.incy, 0, c.batch, 'S', 'S', 'T', yCode);
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
    } else {
        status = zqblaslt_for_zqblas_gemv(handle, c.trans, c.m, c.n, pa, 0, dA.p, 0, lda, strideA, dx.p, 0, c.incx,
                                          strideX, pb, 0, dy.p, 0, c.incy, strideY, c.batch, 'S', 'S', 'T', yCode);
    }
    ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
    const std::vector<Y> got = dy.read(y.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(value(got[i]), value(expected[i])) << "element " << i;
}

// Unit increments go to the tuned kernels, the others to the built-in ones.
const Case kCases[] = {
    {ZQBLAS_OP_N, 300, 70, 2, 1, 1},  {ZQBLAS_OP_N, 4100, 2, 1, -1, 1}, {ZQBLAS_OP_N, 6, 5, 3, 1, -2},
    {ZQBLAS_OP_N, 64, 64, 1, 1, 1},   {ZQBLAS_OP_T, 70, 300, 2, 1, 1},  {ZQBLAS_OP_T, 40, 30, 10, 2, 1},
    {ZQBLAS_OP_T, 5000, 2, 1, 1, -1}, {ZQBLAS_OP_T, 128, 33, 1, 1, 1},  {ZQBLAS_OP_C, 129, 65, 1, 1, 1},
    {ZQBLAS_OP_C, 9000, 3, 2, -1, 1},
};

TEST(Bf16GemvEndToEnd, BothOutputsAndForms)
{
    zqblasLtHandle_t handle = nullptr;
    ASSERT_EQ(zqblasLtCreateWithMem(&handle), ZQBLAS_STATUS_SUCCESS);
    for (const Case& c : kCases)
        for (bool pointerArrays : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.trans << " " << c.m << "x" << c.n << " batch " << c.batch << " inc "
                                            << c.incx << "," << c.incy
                                            << (pointerArrays ? " pointer arrays" : " strided"));
            check<bf16>(handle, c, pointerArrays);
            check<float>(handle, c, pointerArrays);
        }
    // TF32 arithmetic changes nothing for bfloat16 operands.
    ASSERT_EQ(zqblasLtSetMathMode(handle, ZQBLAS_TF32_TENSOR_OP_MATH), ZQBLAS_STATUS_SUCCESS);
    for (const Case& c : kCases) check<bf16>(handle, c, false);
    EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
}

}  // namespace
