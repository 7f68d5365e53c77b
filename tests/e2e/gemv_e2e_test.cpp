// A user's view of the GEMV entries for the sibling library: single and double
// precision, strided and over pointer arrays, through the public header only,
// against the exact result on small integers.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <type_traits>
#include <vector>

#include <zqblasLt.h>

namespace {

// Checks matrix-vector products with exact equality, by drawing small integers that the types hold
// without rounding. A check function fills A, x and y on the host, computes the expected y with a
// plain loop, uploads the inputs and calls the library through call_entry, in strided form or over
// arrays of pointers. Both forms address the same buffers, so one expected vector serves both. The
// comparison covers the whole y buffer, so writes into gaps between elements also fail. The first
// part handles float and double, the second complex and int8 elements.
template <class T>
struct Device {
    T* p = nullptr;
    explicit Device(const std::vector<T>& v)
    {
        EXPECT_EQ(zqMalloc(reinterpret_cast<void**>(&p), v.size() * sizeof(T)), zqSuccess);
        EXPECT_EQ(zqMemcpy(p, v.data(), v.size() * sizeof(T), zqMemcpyHostToDevice), zqSuccess);
    }
    ~Device() { zqFree(p); }
    // Fetches the first n elements; the caller passes the full length, since the object does not
    // store it.
    std::vector<T> read(size_t n) const
    {
        std::vector<T> v(n);
        EXPECT_EQ(zqMemcpy(v.data(), p, n * sizeof(T), zqMemcpyDeviceToHost), zqSuccess);
        return v;
    }
};

struct Case {
    // Here m and n are the stored dimensions of A whatever trans says, so x and y swap lengths
    // when A is transposed. A negative increment walks the vector from its far end.
    zqblasOperation_t trans;
    int m, n, batch, incx, incy;
};

// One request through the public entry, scalar strides 0: strided,
// or over pointer arrays built from the strides.
template <class E, class T>
zqblasStatus_t call_entry(zqblasLtHandle_t handle, const Case& c, bool pointerArrays, const void* alpha,
                          const void* beta, int lda, const E* A, int64_t strideA, const E* x, int64_t strideX, T* y,
                          int64_t strideY, const char* code)
{
    if (!pointerArrays)
        return zqblaslt_for_zqblas_gemv(handle, c.trans, c.m, c.n, alpha, 0, A, 0, lda, strideA, x, 0, c.incx, strideX,
                                        beta, 0, y, 0, c.incy, strideY, c.batch, code[0], code[1], code[2], code[3]);
    std::vector<const void*> As(c.batch), xs(c.batch);
    std::vector<void*> ys(c.batch);
    // Turns the strides into member addresses, so the pointer form reaches exactly the elements
    // that the strided form would.
    for (int b = 0; b < c.batch; ++b) As[b] = A + b * strideA, xs[b] = x + b * strideX, ys[b] = y + b * strideY;
    Device<const void*> dAs(As), dxs(xs);
    Device<void*> dys(ys);
    const zqblasStatus_t status =
        zqblaslt_for_zqblas_gemv_batched(handle, c.trans, c.m, c.n, alpha, 0, dAs.p, 0, lda, 0, dxs.p, 0, c.incx, 0,
                                         beta, 0, dys.p, 0, c.incy, 0, c.batch, code[0], code[1], code[2], code[3]);
    // The pointer arrays are freed when this function returns, so the device must have finished
    // reading them first.
    EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
    return status;
}

template <class T>
void check(zqblasLtHandle_t handle, const Case& c, bool pointerArrays, char code)
{
    // The seed depends only on the sizes, so the strided and pointer-array runs of a case get
    // identical data and a difference points to the entry.
    std::mt19937 rng(c.m * 131 + c.n);
    std::uniform_int_distribution<int> d(-3, 3);
    // op(A) is lenY x lenX. For op T with 40 x 30, x has 40 elements and y has 30.
    const int lenX = c.trans == ZQBLAS_OP_N ? c.n : c.m, lenY = c.trans == ZQBLAS_OP_N ? c.m : c.n;
    const int lda = c.m + 1;
    // The absolute increment is used because a negative one still spans the same storage: 40
    // elements with increment 2 take 80 slots.
    const int64_t strideA = int64_t(lda) * c.n, strideX = int64_t(lenX) * std::abs(c.incx),
                  strideY = int64_t(lenY) * std::abs(c.incy);
    std::vector<T> A(strideA * c.batch), x(strideX * c.batch), y(strideY * c.batch);
    for (T& v : A) v = T(d(rng));
    for (T& v : x) v = T(d(rng));
    for (T& v : y) v = T(d(rng));
    // Whole-number scalars keep the arithmetic exact. The longest sum has 9000 terms of at most 9,
    // so results stay below 162004, well under the 2^24 up to which float holds every integer.
    const T alpha = T(2), beta = T(-1);

    // Starts as a copy of y, so slots skipped by an increment of 2 must come back unchanged.
    std::vector<T> expected = y;
    for (int b = 0; b < c.batch; ++b)
        for (int o = 0; o < lenY; ++o) {
            double s = 0;
            for (int r = 0; r < lenX; ++r) {
                // Without transposition the sum runs along row o, stepping by lda; otherwise it
                // runs down column o. Op C needs no case of its own because the elements are real.
                const double a = c.trans == ZQBLAS_OP_N ? A[b * strideA + o + int64_t(r) * lda]
                                                        : A[b * strideA + r + int64_t(o) * lda];
                // With a negative increment the first logical element lies last in storage: for
                // lenX = 2 and incx = -1, element 0 is at index 1.
                const int xi = c.incx > 0 ? r * c.incx : (lenX - 1 - r) * -c.incx;
                s += a * double(x[b * strideX + xi]);
            }
            // The same rule for the output: with lenY = 6 and incy = -2, element 0 is written at
            // index 10 and element 5 at index 0.
            const int yi = c.incy > 0 ? o * c.incy : (lenY - 1 - o) * -c.incy;
            T& out = expected[b * strideY + yi];
            out = T(double(alpha) * s + double(beta) * double(out));
        }

    Device<T> dA(A), dx(x), dy(y);
    const char codes[4] = {code, code, code, code};
    const zqblasStatus_t status =
        call_entry(handle, c, pointerArrays, &alpha, &beta, lda, dA.p, strideA, dx.p, strideX, dy.p, strideY, codes);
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
    // Comes last because the math mode stays on the handle, which is destroyed right after, so the
    // earlier runs are not affected.
    for (const Case& c : kCases) check<float>(handle, c, false, 'S');
    EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
}

TEST(GemvEndToEnd, BadArgumentsAndEmptyRequests)
{
    zqblasLtHandle_t handle = nullptr;
    ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
    const float one = 1;
    // A host variable that the two failing calls receive as output. They have to return before any
    // work starts, and the check at the end confirms that the value is still 5.
    float y = 5;
    EXPECT_EQ(zqblaslt_for_zqblas_gemv(nullptr, ZQBLAS_OP_N, 1, 1, &one, 0, &one, 0, 1, 0, &one, 0, 1, 0, &one, 0, &y,
                                       0, 1, 0, 1, 'S', 'S', 'S', 'S'),
              ZQBLAS_STATUS_NOT_INITIALIZED);
    // A has 2 rows but a leading dimension of 1, which cannot hold a column.
    EXPECT_EQ(zqblaslt_for_zqblas_gemv(handle, ZQBLAS_OP_N, 2, 1, &one, 0, &one, 0, 1, 0, &one, 0, 1, 0, &one, 0, &y,
                                       0, 1, 0, 1, 'D', 'D', 'D', 'D'),
              ZQBLAS_STATUS_INVALID_VALUE);
    // With m = 0 there is nothing to multiply, so null scalars, matrix and vectors must be
    // accepted and the call must succeed.
    EXPECT_EQ(zqblaslt_for_zqblas_gemv(handle, ZQBLAS_OP_T, 0, 1, nullptr, 0, nullptr, 0, 1, 0, nullptr, 0, 1, 0,
                                       nullptr, 0, nullptr, 0, 1, 0, 1, 'S', 'S', 'S', 'S'),
              ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(y, 5.0f);
    EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
}

}  // namespace

namespace {

// Complex, int8 and complex int8 combinations through the public entries:
// elements as (re, im) pairs or plain values, checked exactly on small
// integers against a complex double loop.
struct Pair32 {
    float re, im;
};
struct Pair64 {
    double re, im;
};
struct PairI8 {
    int8_t re, im;
};

// Maps real and paired elements to one complex type, with a zero imaginary part for real ones, so
// a single reference loop serves all combinations.
template <class V>
std::complex<double> value_of(V v)
{
    if constexpr (std::is_arithmetic_v<V>) {
        return {double(v), 0.0};
    } else {
        return {double(v.re), double(v.im)};
    }
}

template <class V>
V make(std::complex<double> c)
{
    // The inverse of value_of; for a real type the imaginary part is dropped, so callers keep it
    // zero there.
    if constexpr (std::is_arithmetic_v<V>) {
        return V(c.real());
    } else {
        // The explicit casts are needed because brace initialisation does not allow narrowing from
        // double to float or int8_t.
        return V{decltype(V{}.re)(c.real()), decltype(V{}.re)(c.imag())};
    }
}

// Follows the same course as check, with E for the elements of A and x and T for y and the
// scalars.
template <class T, class E>
void check_mixed(zqblasLtHandle_t handle, const Case& c, bool pointerArrays, const char* code)
{
    std::mt19937 rng(c.m * 7 + c.n);
    std::uniform_int_distribution<int> d(-3, 3);
    // Whether an imaginary part is drawn depends on T, so a real T must be paired with a real E.
    auto draw = [&]() { return std::complex<double>(d(rng), std::is_arithmetic_v<T> ? 0 : d(rng)); };
    const int lenX = c.trans == ZQBLAS_OP_N ? c.n : c.m, lenY = c.trans == ZQBLAS_OP_N ? c.m : c.n;
    // The next multiple of 4 strictly above m, so there is always at least one padding row: 300
    // gives 304, 129 gives 132.
    const int lda = c.m + 4 - c.m % 4;
    // The four extra slots separate the vectors of a batch. They hold random values in y, so a
    // write past the end of a member is noticed.
    const int64_t strideA = int64_t(lda) * c.n, strideX = int64_t(lenX) * std::abs(c.incx) + 4,
                  strideY = int64_t(lenY) * std::abs(c.incy) + 4;
    std::vector<E> A(strideA * c.batch), x(strideX * c.batch);
    std::vector<T> y(strideY * c.batch);
    for (E& v : A) v = make<E>(draw());
    for (E& v : x) v = make<E>(draw());
    for (T& v : y) v = make<T>(draw());
    // A complex alpha of 2 + i makes the scalar multiplication mix real and imaginary parts; a
    // real T gets plain 2.
    const T alpha = make<T>({2, std::is_arithmetic_v<T> ? 0.0 : 1.0}), beta = make<T>({-1, 0});
    std::vector<T> expected = y;
    for (int b = 0; b < c.batch; ++b)
        for (int o = 0; o < lenY; ++o) {
            std::complex<double> s = 0;
            for (int r = 0; r < lenX; ++r) {
                auto a = value_of(c.trans == ZQBLAS_OP_N ? A[b * strideA + o + int64_t(r) * lda]
                                                         : A[b * strideA + r + int64_t(o) * lda]);
                // Only the matrix is conjugated, never x. For real elements this leaves the value
                // as it is.
                if (c.trans == ZQBLAS_OP_C) a = std::conj(a);
                const int xi = c.incx > 0 ? r * c.incx : (lenX - 1 - r) * -c.incx;
                s += a * value_of(x[b * strideX + xi]);
            }
            const int yi = c.incy > 0 ? o * c.incy : (lenY - 1 - o) * -c.incy;
            T& out = expected[b * strideY + yi];
            out = make<T>(value_of(alpha) * s + value_of(beta) * value_of(out));
        }
    Device<E> dA(A), dx(x);
    Device<T> dy(y);
    const zqblasStatus_t status =
        call_entry(handle, c, pointerArrays, &alpha, &beta, lda, dA.p, strideA, dx.p, strideX, dy.p, strideY, code);
    ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
    const std::vector<T> got = dy.read(y.size());
    // Compares through value_of because the pair types define no equality. The index printed is a
    // position in the whole buffer, gaps included.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(value_of(got[i]), value_of(expected[i])) << code << " element " << i;
}

TEST(GemvEndToEnd, ComplexAndInt8Combinations)
{
    zqblasLtHandle_t handle = nullptr;
    ASSERT_EQ(zqblasLtCreateWithMem(&handle), ZQBLAS_STATUS_SUCCESS);
    // The aligned int8 cases (unit increments, sizes in fours) run on the
    // optimised int8 kernels, the others on the drivers' generic kernels.
    const Case cases[] = {
        {ZQBLAS_OP_N, 300, 72, 2, 1, 1},  {ZQBLAS_OP_N, 512, 2048, 1, 1, 1}, {ZQBLAS_OP_N, 6, 5, 3, 1, -2},
        {ZQBLAS_OP_T, 256, 320, 2, 1, 1}, {ZQBLAS_OP_T, 40, 30, 10, 2, 1},   {ZQBLAS_OP_C, 4100, 2, 1, -1, 1},
        {ZQBLAS_OP_C, 129, 65, 1, 1, 1},
    };
    for (const Case& c : cases)
        for (bool pointerArrays : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.trans << " " << c.m << "x" << c.n << " batch " << c.batch
                                            << (pointerArrays ? " pointer arrays" : " strided"));
            check_mixed<Pair32, Pair32>(handle, c, pointerArrays, "CCCC");
            // The template arguments and the letters have to be changed together: the scalars
            // travel as untyped pointers, so the compiler would not notice a mismatch.
            check_mixed<Pair64, Pair64>(handle, c, pointerArrays, "ZZZZ");
            check_mixed<float, int8_t>(handle, c, pointerArrays, "SSIS");
            check_mixed<int32_t, int8_t>(handle, c, pointerArrays, "IIBI");
            check_mixed<Pair32, PairI8>(handle, c, pointerArrays, "CCAC");
        }
    EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
}

}  // namespace
