// A user's view of the 16-bit GEMV entries through the public header only:
// bfloat16 A and x with float scalars and sums and a bfloat16 or float y, and
// the four half members (HHHH, SHHH, SSHH, SSHS), strided and over pointer
// arrays, on the tuned and on the built-in kernels. Small integers keep every
// sum exact (for half sums, integers of magnitude 1 keep them within the half
// integers), so a float y equals the exact result and a 16-bit y its one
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
float value(__half v)
{
    return zq::half_to_float(v);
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
    } else if constexpr (std::is_same_v<Y, __half>) {
        return zq::float_to_half(v);
    } else {
        return v;
    }
}

// The entry's type character of an element or scalar type.
template <class T>
constexpr char code()
{
    return std::is_same_v<T, bf16> ? 'T' : std::is_same_v<T, __half> ? 'H' : 'S';
}

struct Case {
    zqblasOperation_t trans;
    int m, n, batch, incx, incy;
};

// Te, Ts, Ti, Y: the accumulation, scalar, A and x, and y types of the entry.
template <class Ti, class Y, class Ts = float, class Te = float>
void check(zqblasLtHandle_t handle, const Case& c, bool pointerArrays)
{
    std::mt19937 rng(c.m * 131 + c.n);
    const int range = std::is_same_v<Ti, bf16> ? 3 : 1;
    std::uniform_int_distribution<int> d(-range, range);
    const int lenX = c.trans == ZQBLAS_OP_N ? c.n : c.m, lenY = c.trans == ZQBLAS_OP_N ? c.m : c.n;
    const int lda = c.m + 2;
    const int64_t strideA = int64_t(lda) * c.n, strideX = int64_t(lenX) * std::abs(c.incx),
                  strideY = int64_t(lenY) * std::abs(c.incy);
    std::vector<Ti> A(strideA * c.batch), x(strideX * c.batch);
    std::vector<Y> y(strideY * c.batch);
    for (Ti& v : A) v = make<Ti>(float(d(rng)));
    for (Ti& v : x) v = make<Ti>(float(d(rng)));
    for (Y& v : y) v = make<Y>(float(d(rng)));
    const Ts alpha = make<Ts>(2), beta = make<Ts>(-1);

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
            out = make<Y>(float(double(value(alpha)) * s + double(value(beta)) * double(value(out))));
        }

    Device<Ti> dA(A), dx(x);
    Device<Y> dy(y);
    const Ts* pa = &alpha;
    const Ts* pb = &beta;
    const char codes[4] = {code<Te>(), code<Ts>(), code<Ti>(), code<Y>()};
    zqblasStatus_t status;
    if (pointerArrays) {
        std::vector<const void*> As(c.batch), xs(c.batch);
        std::vector<void*> ys(c.batch);
        for (int b = 0; b < c.batch; ++b) As[b] = dA.p + b * strideA, xs[b] = dx.p + b * strideX, ys[b] = dy.p + b * strideY;
        Device<const void*> dAs(As), dxs(xs);
        Device<void*> dys(ys);
        status = zqblaslt_for_zqblas_gemv_batched(handle, c.trans, c.m, c.n, pa, 0, dAs.p, 0, lda, 0, dxs.p, 0, c.incx,
                                                  0, pb, 0, dys.p, 0, c.incy, 0, c.batch, codes[0], codes[1], codes[2],
                                                  codes[3]);
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
    } else {
        status = zqblaslt_for_zqblas_gemv(handle, c.trans, c.m, c.n, pa, 0, dA.p, 0, lda, strideA, dx.p, 0, c.incx,
                                          strideX, pb, 0, dy.p, 0, c.incy, strideY, c.batch, codes[0], codes[1],
                                          codes[2], codes[3]);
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

// Every case in both forms: `checks(c, pointerArrays)`.
template <class Checks>
void each_case(Checks checks)
{
    for (const Case& c : kCases)
        for (bool pointerArrays : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.trans << " " << c.m << "x" << c.n << " batch " << c.batch << " inc "
                                            << c.incx << "," << c.incy
                                            << (pointerArrays ? " pointer arrays" : " strided"));
            checks(c, pointerArrays);
        }
}

TEST(Bf16GemvEndToEnd, BothOutputsAndForms)
{
    zqblasLtHandle_t handle = nullptr;
    ASSERT_EQ(zqblasLtCreateWithMem(&handle), ZQBLAS_STATUS_SUCCESS);
    each_case([&](const Case& c, bool pointerArrays) {
        check<bf16, bf16>(handle, c, pointerArrays);
        check<bf16, float>(handle, c, pointerArrays);
    });
    // TF32 arithmetic changes nothing for bfloat16 operands.
    ASSERT_EQ(zqblasLtSetMathMode(handle, ZQBLAS_TF32_TENSOR_OP_MATH), ZQBLAS_STATUS_SUCCESS);
    for (const Case& c : kCases) check<bf16, bf16>(handle, c, false);
    EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
}

// HHHH, SHHH, SSHH and SSHS; under math mode 3 the float-sum members run
// their TF32 instances, which change nothing for half operands.
TEST(HalfGemvEndToEnd, FourMembersBothForms)
{
    zqblasLtHandle_t handle = nullptr;
    ASSERT_EQ(zqblasLtCreateWithMem(&handle), ZQBLAS_STATUS_SUCCESS);
    const auto four = [&](const Case& c, bool pointerArrays) {
        check<__half, __half, __half, __half>(handle, c, pointerArrays);
        check<__half, __half, __half, float>(handle, c, pointerArrays);
        check<__half, __half>(handle, c, pointerArrays);
        check<__half, float>(handle, c, pointerArrays);
    };
    each_case(four);
    ASSERT_EQ(zqblasLtSetMathMode(handle, ZQBLAS_TF32_TENSOR_OP_MATH), ZQBLAS_STATUS_SUCCESS);
    for (const Case& c : kCases) four(c, false);
    EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
}

}  // namespace
