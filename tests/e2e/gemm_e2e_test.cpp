// A user's products through the public header only: zqblasLtMatmul with the
// default epilogue, and the typed and GemmEx entries, against a reference
// computed in double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include <zqblasLt.h>

#include "support/gemm_reference.h"

namespace {

using namespace gemm_reference;

// Runs matrix products on the device and compares the output with a reference worked out on the
// host in higher precision, and also checks a few expected error codes. A test draws host vectors,
// uploads them through Device, describes them with Shape and MatrixLayout, issues the call and
// reads the output back. The host vectors are not touched by the call, so they still feed the
// reference after C has been overwritten in place. One Shape drives the buffer size, the library
// layout and the reference indexing, so these three have to change together. The fixture gives
// each test a fresh handle.
template <class T>
tovaDataType_t type_code()
{
    // The last branch takes whatever is left, which is how double2 gets C_64F. A new element type
    // needs its own branch, or its buffers would be described to the library as C_64F.
    if constexpr (std::is_same_v<T, float>)
        return R_32F;
    else if constexpr (std::is_same_v<T, double>)
        return R_64F;
    else if constexpr (std::is_same_v<T, float2>)
        return C_32F;
    else if constexpr (std::is_same_v<T, __half>)
        return R_16F;
    else if constexpr (std::is_same_v<T, __tova_bfloat16>)
        return R_16BF;
    else if constexpr (std::is_same_v<T, signed char>)
        return R_8I;
    else if constexpr (std::is_same_v<T, int>)
        return R_32I;
    else if constexpr (std::is_same_v<T, __tova_fp8_e4m3>)
        return R_8F_E4M3;
    else
        return C_64F;
}

// Owns one device buffer filled from a host vector. The element count is fixed by that vector, and
// the destructor frees the memory, so copying is deleted to keep two objects from freeing the same
// pointer.
template <class T>
struct Device {
    // Keeps the uploaded values and, through its size, tells read() how much to fetch. It is not
    // refreshed after a call, so results come from read() and not from here.
    std::vector<T> host;
    T* ptr = nullptr;
    explicit Device(std::vector<T> values) : host(std::move(values))
    {
        EXPECT_EQ(zqMalloc(reinterpret_cast<void**>(&ptr), host.size() * sizeof(T)), zqSuccess);
        EXPECT_EQ(zqMemcpy(ptr, host.data(), host.size() * sizeof(T), zqMemcpyHostToDevice), zqSuccess);
    }
    ~Device() { zqFree(ptr); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    // Waits for the device first, since a product may still be running when the call that started
    // it returns. It then fetches the whole buffer, padding rows and gaps between members
    // included, so the caller can index it with the same Shape.
    std::vector<T> read() const
    {
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        std::vector<T> out(host.size());
        EXPECT_EQ(zqMemcpy(out.data(), ptr, out.size() * sizeof(T), zqMemcpyDeviceToHost), zqSuccess);
        return out;
    }
};

// A column-major batch as stored: rows, columns, leading dimension and the
// elements between members.
struct Shape {
    // Dimensions as stored, that is before op is applied: for a transposed operand these are the
    // swapped dimensions of op(X).
    int rows, cols, ld;
    // Zero for a single member, and also for an operand that the members of a batch share.
    long long stride;
    gemm_reference::Layout layout() const { return {ld, stride, 0}; }
};

// op(X) of r x c.
Shape shape_of(zqblasOperation_t op, int r, int c, int batch)
{
    // Undoes op to get the stored dimensions. With op T, an op(A) of 37 x 41 is stored as 41 rows
    // by 37 columns; op C swaps in the same way.
    const int rows = op == ZQBLAS_OP_N ? r : c, cols = op == ZQBLAS_OP_N ? c : r;
    // One padding row per column and three spare elements between members make a kernel that
    // assumes dense storage read wrong values. For 16 x 9 and a batch of 3, ld is 17 and the
    // stride 17 * 9 + 3 = 156.
    return {rows, cols, rows + 1, batch > 1 ? static_cast<long long>(rows + 1) * cols + 3 : 0};
}

// Adapts the Shape-based callers to expect_product: shapes become layouts and the scalars are
// widened like the elements. D is read with its own shape ds, which may have another leading
// dimension than C.
template <class T>
void expect_result(const std::vector<T>& D, const Shape& ds, zqblasOperation_t opA, zqblasOperation_t opB, int m,
                   int n, int k, int batch, T alpha, const std::vector<T>& A, const Shape& as, const std::vector<T>& B,
                   const Shape& bs, T beta, const std::vector<T>& C, const Shape& cs)
{
    expect_product(D, ds.layout(), opA, opB, m, n, k, batch, widen(alpha), A, as.layout(), B, bs.layout(),
                   widen(beta), C, cs.layout());
}

// Holds a library layout object for the life of a test scope. The batch count and stride are set
// for single matrices too, as 1 and 0, so one constructor serves both kinds.
struct MatrixLayout {
    zqblasLtMatrixLayout_t layout = nullptr;
    MatrixLayout(tovaDataType_t type, const Shape& s, int batch)
    {
        EXPECT_EQ(zqblasLtMatrixLayoutCreate(&layout, type, s.rows, s.cols, s.ld), ZQBLAS_STATUS_SUCCESS);
        // The attribute setter takes an address and a byte count, so the values go through locals
        // of exactly the width passed: 32 bits for the count, 64 for the stride.
        const int32_t count = batch;
        const int64_t stride = s.stride;
        EXPECT_EQ(zqblasLtMatrixLayoutSetAttribute(layout, ZQBLASLT_MATRIX_LAYOUT_BATCH_COUNT, &count, sizeof count),
                  ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(zqblasLtMatrixLayoutSetAttribute(layout, ZQBLASLT_MATRIX_LAYOUT_STRIDED_BATCH_OFFSET, &stride,
                                                   sizeof stride),
                  ZQBLAS_STATUS_SUCCESS);
    }
    ~MatrixLayout() { zqblasLtMatrixLayoutDestroy(layout); }
};

// The sizes are those of the product: op(A) is m x k, op(B) is k x n, and C and D are m x n.
// shape_of turns them into stored sizes.
struct Case {
    zqblasOperation_t opA, opB;
    int m, n, k, batch;
    bool inPlace;
};

// Carries one case from random operands to the checked result, with operands, output and scalars
// all of type T. It returns void because the ASSERT macros leave the function with a plain return.
template <class T>
void matmul_case(zqblasLtHandle_t handle, const Case& c, zqblasComputeType_t compute)
{
    SCOPED_TRACE(testing::Message() << "ops " << c.opA << c.opB << " " << c.m << "x" << c.n << "x" << c.k
                                    << " batch " << c.batch << (c.inPlace ? " in place" : ""));
    const Shape as = shape_of(c.opA, c.m, c.k, c.batch), bs = shape_of(c.opB, c.k, c.n, c.batch);
    const Shape cs = shape_of(ZQBLAS_OP_N, c.m, c.n, c.batch);
    // In place, D must have exactly C's shape because both names refer to one buffer. Otherwise D
    // gets a different leading dimension, so using C's layout for D shows up: for 16 x 12 and a
    // batch of 3, C has ld 17 and stride 207, D has ld 20 and stride 240.
    const Shape ds = c.inPlace ? cs : Shape{c.m, c.n, c.m + 4, c.batch > 1 ? (c.m + 4LL) * c.n : 0};
    // The extra ld * cols covers a single matrix, whose stride is 0. With a batch it leaves spare
    // room: stride 156, three members and 17 * 9 elements give 621, while the last member ends at
    // 465.
    const auto A = random_values<T>(as.stride * c.batch + as.ld * as.cols, 1);
    const auto B = random_values<T>(bs.stride * c.batch + bs.ld * bs.cols, 2);
    const auto C = random_values<T>(cs.stride * c.batch + cs.ld * cs.cols, 3);
    Device<T> dA(A), dB(B), dC(C), dD(std::vector<T>(ds.stride * c.batch + ds.ld * ds.cols));
    const T alpha = from_double<T>(cd(1.25, 0.5)), beta = from_double<T>(cd(-0.5, 0.25));
    zqblasLtMatmulDesc_t desc = nullptr;
    // The descriptor is given the type of alpha and beta, which must match what the two scalar
    // pointers in the call point to.
    ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, compute, type_code<T>()), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_TRANSA, &c.opA, sizeof c.opA), 0);
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_TRANSB, &c.opB, sizeof c.opB), 0);
    MatrixLayout la(type_code<T>(), as, c.batch), lb(type_code<T>(), bs, c.batch), lc(type_code<T>(), cs, c.batch),
        ld(type_code<T>(), ds, c.batch);
    // For an in-place case C and D are the same pointer, and lc and ld were built from equal
    // shapes. dD then stays unused.
    T* D = c.inPlace ? dC.ptr : dD.ptr;
    ASSERT_EQ(zqblasLtMatmul(handle, desc, &alpha, dA.ptr, la.layout, dB.ptr, lb.layout, &beta, dC.ptr, lc.layout, D,
                             ld.layout, nullptr, nullptr, 0, nullptr),
              ZQBLAS_STATUS_SUCCESS);
    // The reference starts from the host vectors A, B and C, so it sees C as it was before the
    // call even when the device copy has been overwritten.
    expect_result(c.inPlace ? dC.read() : dD.read(), ds, c.opA, c.opB, c.m, c.n, c.k, c.batch, alpha, A, as, B, bs,
                  beta, C, cs);
    zqblasLtMatmulDescDestroy(desc);
}

struct GemmEndToEnd : ::testing::Test {
    // A fatal failure here makes googletest skip the test body, so the tests use the handle
    // without checking it again.
    void SetUp() override { ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS); }
    void TearDown() override { EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS); }
    zqblasLtHandle_t handle = nullptr;
};

// Short names for the case tables. A template parameter T or a local vector C hides the constant
// of the same name, so such scopes have to spell out the full enumerator.
constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T, C = ZQBLAS_OP_C;

TEST_F(GemmEndToEnd, MatmulSinglePrecision)
{
    // Rows read opA, opB, m, n, k, batch, inPlace. The two 20x33x7 rows differ only in the last
    // flag, so the same product is checked with a shared and with a separate output.
    const Case cases[] = {
        {N, N, 37, 29, 41, 1, true},  {T, N, 37, 29, 41, 1, false}, {N, T, 20, 33, 7, 1, true},
        {N, T, 20, 33, 7, 1, false},  {N, N, 16, 12, 9, 3, false},  {T, N, 16, 12, 9, 4, true},
        {N, N, 1, 24, 9, 1, false},  // one row, out of place: the selector
    };
    for (const Case& c : cases)
        matmul_case<float>(handle, c, ZQBLAS_COMPUTE_32F);
}

TEST_F(GemmEndToEnd, MatmulDoubleAndComplex)
{
    // Conjugation changes nothing for real types, so op C is exercised on the complex rows below,
    // once on each side and once together with a plain transpose.
    matmul_case<double>(handle, {N, T, 23, 17, 13, 2, false}, ZQBLAS_COMPUTE_64F);
    matmul_case<float2>(handle, {C, N, 19, 11, 8, 1, false}, ZQBLAS_COMPUTE_32F);
    matmul_case<float2>(handle, {N, C, 19, 11, 8, 2, true}, ZQBLAS_COMPUTE_32F);
    matmul_case<double2>(handle, {C, T, 9, 14, 6, 1, true}, ZQBLAS_COMPUTE_64F);
    matmul_case<double2>(handle, {T, N, 9, 14, 6, 3, false}, ZQBLAS_COMPUTE_64F_PEDANTIC);
}

// The bias epilogue with beta zero: D = alpha * A * B plus the bias in every column.
TEST_F(GemmEndToEnd, BiasWithZeroBeta)
{
    const int m = 13, n = 6, k = 5;
    const Shape as = shape_of(N, m, k, 1), bs = shape_of(N, k, n, 1), ds = shape_of(N, m, n, 1);
    const auto A = random_values<float>(as.ld * k, 11), B = random_values<float>(bs.ld * n, 12), bias = random_values<float>(m, 13);
    // D starts at 9 and is also passed as C. With beta zero none of that may reach the result, so
    // a call that added the old contents would miss the reference.
    Device<float> dA(A), dB(B), dBias(bias), dD(std::vector<float>(ds.ld * n, 9.0f));
    zqblasLtMatmulDesc_t desc = nullptr;
    ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F), ZQBLAS_STATUS_SUCCESS);
    const zqblasLtEpilogue_t epilogue = ZQBLASLT_EPILOGUE_BIAS;
    // The attribute's value is the device pointer itself, so the setter receives the address of
    // this variable and the size of a pointer, not the bias data.
    const void* biasPointer = dBias.ptr;
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_EPILOGUE, &epilogue, sizeof epilogue), 0);
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_BIAS_POINTER, &biasPointer,
                                             sizeof biasPointer),
              0);
    MatrixLayout la(R_32F, as, 1), lb(R_32F, bs, 1), ld(R_32F, ds, 1);
    const float alpha = 2.0f, beta = 0.0f;
    ASSERT_EQ(zqblasLtMatmul(handle, desc, &alpha, dA.ptr, la.layout, dB.ptr, lb.layout, &beta, dD.ptr, ld.layout,
                             dD.ptr, ld.layout, nullptr, nullptr, 0, nullptr),
              ZQBLAS_STATUS_SUCCESS);
    // The reference has no bias term, so the bias is written as a C matrix that repeats it in each
    // column. With the reference's beta set to 1, alpha * A * B + C then equals the expected
    // output.
    std::vector<float> biasAsC(ds.ld * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
            biasAsC[ds.layout().at(0, i, j)] = bias[i];
    expect_result(dD.read(), ds, N, N, m, n, k, 1, alpha, A, as, B, bs, 1.0f, biasAsC, ds);
    zqblasLtMatmulDescDestroy(desc);
}

// COMPUTE_16F_PEDANTIC with an activation, in place: a request of the fused
// kernels' shape (NN half operands, m and k multiples of 4 on this device)
// answers ZQBLAS_STATUS_INTERNAL_ERROR with D as it was; any other is
// computed on the generic path.
TEST_F(GemmEndToEnd, PedanticHalfActivations)
{
    // Hides the outer Case within this test. The status is part of the expected result, and it
    // selects which check runs after the call.
    struct Case {
        zqblasLtEpilogue_t epilogue;
        int m, n, k;
        zqblasStatus_t status;
    };
    // The first two rows have m = 37, which is no multiple of 4, and so take the generic path. The
    // last two have m and k in fours and expect the error.
    const Case cases[] = {
        {ZQBLASLT_EPILOGUE_GELU, 37, 29, 23, ZQBLAS_STATUS_SUCCESS},
        {ZQBLASLT_EPILOGUE_RELU_BIAS, 37, 29, 23, ZQBLAS_STATUS_SUCCESS},
        {ZQBLASLT_EPILOGUE_GELU, 64, 64, 64, ZQBLAS_STATUS_INTERNAL_ERROR},
        {ZQBLASLT_EPILOGUE_RELU, 32, 16, 8, ZQBLAS_STATUS_INTERNAL_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "epilogue " << c.epilogue << " " << c.m << "x" << c.n << "x" << c.k);
        const int m = c.m, n = c.n, k = c.k;
        // Quarters: every product and sum is exact in half precision.
        const auto quarters = [](size_t count, int step) {
            // Values run from -1 to 1 in steps of a quarter: for step 7 and i = 2, 14 % 9 - 4 = 1
            // gives 0.25. The steps used share no factor with 9, so all nine values occur. Sums
            // are multiples of 1/16 and stay below 32, where half precision still resolves 1/64.
            std::vector<__half> v(count);
            for (size_t i = 0; i < count; ++i)
                v[i] = zq::float_to_half(float(int(i * step % 9) - 4) / 4);
            return v;
        };
        const std::vector<__half> A = quarters(size_t(m) * k, 7), B = quarters(size_t(k) * n, 5),
                                  C = quarters(size_t(m) * n, 2), bias = quarters(m, 4);
        Device<__half> dA(A), dB(B), dC(C), dBias(bias);
        zqblasLtMatmulDesc_t desc = nullptr;
        ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_16F_PEDANTIC, R_16F), ZQBLAS_STATUS_SUCCESS);
        const void* biasPointer = dBias.ptr;
        EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_EPILOGUE, &c.epilogue, sizeof c.epilogue),
                  0);
        // The pointer is set for the rows without a bias epilogue as well. There the reference
        // leaves the bias out, so a bias added by mistake would fail the comparison.
        EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_BIAS_POINTER, &biasPointer,
                                                 sizeof biasPointer),
                  0);
        // Dense single matrices: the leading dimension equals the row count, which is what the i +
        // j * m indexing further down relies on.
        MatrixLayout la(R_16F, {m, k, m, 0}, 1), lb(R_16F, {k, n, k, 0}, 1), lc(R_16F, {m, n, m, 0}, 1);
        const __half alpha = zq::float_to_half(1.0f), beta = zq::float_to_half(0.5f);
        // Uses EXPECT and not ASSERT so that the descriptor is still destroyed, and D still
        // inspected, when the status differs from the expected one.
        EXPECT_EQ(zqblasLtMatmul(handle, desc, &alpha, dA.ptr, la.layout, dB.ptr, lb.layout, &beta, dC.ptr, lc.layout,
                                 dC.ptr, lc.layout, nullptr, nullptr, 0, nullptr),
                  c.status);
        zqblasLtMatmulDescDestroy(desc);
        const std::vector<__half> D = dC.read();
        if (c.status != ZQBLAS_STATUS_SUCCESS) {
            // Compares bytes with the host copy of C, so even a partial write before the error was
            // returned fails the test.
            EXPECT_EQ(std::memcmp(D.data(), C.data(), D.size() * sizeof(__half)), 0);
            continue;
        }
        const bool withBias = c.epilogue == ZQBLASLT_EPILOGUE_RELU_BIAS;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) {
                // Builds the value before activation, with beta = 0.5 and alpha = 1. The bias goes
                // in before the activation, not after it, so the order matters for RELU_BIAS.
                double x = 0.5 * widen(C[i + j * m]).real() + (withBias ? widen(bias[i]).real() : 0.0);
                for (int p = 0; p < k; ++p)
                    x += widen(A[i + p * m]).real() * widen(B[p + j * k]).real();
                // GELU is taken in its tanh form, so the exact erf form would not be the matching
                // reference here. For x = 1 it gives about 0.841; the ReLU row simply clamps
                // negative sums to 0.
                const double want = withBias ? std::max(x, 0.0)
                                             : 0.5 * x * (1 + std::tanh(std::sqrt(2 / M_PI) * (x + 0.044715 * x * x * x)));
                // Allows two half-precision unit roundoffs, 2 * 2^-11, relative to the result. The
                // absolute 2^-20 covers results at or near zero, such as GELU of a large negative
                // sum, where a relative bound would shrink to nothing.
                ASSERT_NEAR(widen(D[i + j * m]).real(), want, std::fabs(want) * 0x1p-10 + 0x1p-20) << i << ", " << j;
            }
    }
}

// Compute 77: single precision computed as tf32 (operands rounded to 10
// mantissa bits) whatever the handle's math mode, which the call leaves as it was.
TEST_F(GemmEndToEnd, Tf32ComputeWhateverTheMathMode)
{
    // The value lies halfway between two tf32 neighbours, so the test also fixes which way the tie
    // goes. Plain single precision would keep it and give 2 + 2^-10 in place of the expected 2 +
    // 2^-9.
    const float x = 1.0f + 0x1p-11f;  // rounds to 1 + 2^-10 in tf32
    Device<float> A(std::vector<float>(4, x)), B(std::vector<float>(4, 1.0f)), D(std::vector<float>(4, 0.0f));
    zqblasLtMatmulDesc_t desc = nullptr;
    ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F_FAST_TF32, R_32F), ZQBLAS_STATUS_SUCCESS);
    zqblasLtMatrixLayout_t l = nullptr;
    ASSERT_EQ(zqblasLtMatrixLayoutCreate(&l, R_32F, 2, 2, 2), ZQBLAS_STATUS_SUCCESS);
    const float alpha = 1.0f, beta = 0.0f;
    // Both modes run on one handle and one descriptor. The default mode comes second, so the tf32
    // result there must come from the compute type and not from the mode.
    for (zqblasMath_t mode : {ZQBLAS_TF32_TENSOR_OP_MATH, ZQBLAS_DEFAULT_MATH}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(zqblasLtSetMathMode(handle, mode), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqblasLtMatmul(handle, desc, &alpha, A.ptr, l, B.ptr, l, &beta, D.ptr, l, D.ptr, l, nullptr, nullptr,
                                 0, nullptr),
                  ZQBLAS_STATUS_SUCCESS);
        const float one = 1.0f + 0x1p-10f;
        // Each element of the 2 x 2 product is x * 1 + x * 1, and doubling the rounded operand is
        // exact, so equality needs no tolerance.
        for (float v : D.read())
            EXPECT_EQ(v, 2 * one);
        // Reads the mode back after the product to catch a call that switches the handle to tf32
        // and does not restore it.
        zqblasMath_t after;
        ASSERT_EQ(zqblasLtGetMathMode(handle, &after), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(after, mode);
    }
    zqblasLtMatrixLayoutDestroy(l);
    zqblasLtMatmulDescDestroy(desc);
}

// The typed and GemmEx entries compute C = alpha * op(A) * op(B) + beta * C in place.
TEST_F(GemmEndToEnd, TypedAndGemmExEntries)
{
    const int m = 21, n = 10, k = 7, batch = 3;
    const Shape as = shape_of(N, m, k, batch), bs = shape_of(T, k, n, batch), cs = shape_of(N, m, n, batch);
    // The batch is 3, so the strides are not zero and stride * batch covers all members. With a
    // batch of 1 this expression would be 0.
    const auto A = random_values<double>(as.stride * batch, 4), B = random_values<double>(bs.stride * batch, 5);
    const auto C = random_values<double>(cs.stride * batch, 6);
    Device<double> dA(A), dB(B);
    const double alpha = 0.75, beta = 1.5;
    {
        // Each block uploads C afresh, because the call overwrites it and the next entry must
        // start from the same input.
        Device<double> dC(C);
        ASSERT_EQ(zqblasLtDgemmStridedBatched(handle, N, T, m, n, k, &alpha, dA.ptr, as.ld, as.stride, dB.ptr, bs.ld,
                                              bs.stride, &beta, dC.ptr, cs.ld, cs.stride, batch),
                  ZQBLAS_STATUS_SUCCESS);
        expect_result(dC.read(), cs, N, T, m, n, k, batch, alpha, A, as, B, bs, beta, C, cs);
    }
    {
        Device<double> dC(C);
        ASSERT_EQ(zqblasLtGemmStridedBatchedEx(handle, N, T, m, n, k, &alpha, dA.ptr, R_64F, as.ld, as.stride, dB.ptr,
                                               R_64F, bs.ld, bs.stride, &beta, dC.ptr, R_64F, cs.ld, cs.stride, batch,
                                               ZQBLAS_COMPUTE_64F, ZQBLAS_GEMM_DEFAULT),
                  ZQBLAS_STATUS_SUCCESS);
        expect_result(dC.read(), cs, N, T, m, n, k, batch, alpha, A, as, B, bs, beta, C, cs);
    }
    {
        Device<double> dC(C);
        std::vector<const void*> pa, pb;
        std::vector<void*> pc;
        for (int b = 0; b < batch; ++b) {
            // The member pointers follow the strides of the packed buffers, so the pointer-array
            // entry works on the same elements and the strided reference still applies.
            pa.push_back(dA.ptr + b * as.stride), pb.push_back(dB.ptr + b * bs.stride);
            pc.push_back(dC.ptr + b * cs.stride);
        }
        // The arrays of pointers are uploaded too: the entry gets device memory that holds device
        // addresses. These buffers have to outlive the product, and read() below waits for it
        // before they go out of scope.
        Device<const void*> arraysA(pa), arraysB(pb);
        Device<void*> arraysC(pc);
        ASSERT_EQ(zqblasLtGemmBatchedEx(handle, N, T, m, n, k, &alpha, arraysA.ptr, R_64F, as.ld, arraysB.ptr, R_64F,
                                        bs.ld, &beta, arraysC.ptr, R_64F, cs.ld, batch, ZQBLAS_COMPUTE_64F,
                                        ZQBLAS_GEMM_DEFAULT),
                  ZQBLAS_STATUS_SUCCESS);
        expect_result(dC.read(), cs, N, T, m, n, k, batch, alpha, A, as, B, bs, beta, C, cs);
    }
    {
        // One member only, so ld times the column count is enough and the strides held in the
        // shapes play no part. B is stored n x k, hence k columns.
        const auto Cf = random_values<float2>(cs.ld * n, 7), Af = random_values<float2>(as.ld * k, 8);
        const auto Bf = random_values<float2>(bs.ld * k, 9);
        Device<float2> fA(Af), fB(Bf), fC(Cf);
        const float2 fa{1, -1}, fb{0, 0.5f};
        // The enumerator is written in full because the local vector C hides the short constant. B
        // keeps the shape made for op T, as a conjugate transpose is stored the same way.
        ASSERT_EQ(zqblasLtGemmEx(handle, N, ZQBLAS_OP_C, m, n, k, &fa, fA.ptr, C_32F, as.ld, fB.ptr, C_32F, bs.ld, &fb, fC.ptr,
                                 C_32F, cs.ld, ZQBLAS_COMPUTE_32F_FAST_16F, ZQBLAS_GEMM_DEFAULT),
                  ZQBLAS_STATUS_SUCCESS);
        expect_result(fC.read(), cs, N, ZQBLAS_OP_C, m, n, k, 1, fa, Af, as, Bf, bs, fb, Cf, cs);
    }
    // Double operands combined with a single precision compute type must be refused. The sizes and
    // leading dimensions are otherwise consistent, which leaves the type combination as the thing
    // under test.
    EXPECT_EQ(zqblasLtGemmEx(handle, N, N, m, n, k, &alpha, dA.ptr, R_64F, as.ld, dB.ptr, R_64F, bs.ld, &beta, dA.ptr,
                             R_64F, cs.ld, ZQBLAS_COMPUTE_32F, ZQBLAS_GEMM_DEFAULT),
              ZQBLAS_STATUS_NOT_SUPPORTED);
}

// ---------------------------------------------------------------- mixed precision
// Half, bf16 and int8 operands (and fp8 with block scales) through
// zqblasLtMatmul on the device profile of the process: the default profile
// runs these tests in the suite, the kelp1500 and kelp1600 profiles in
// processes of their own.

// A request of the mixed-precision tests: `folded` gives A a batch stride of 0
// and B, C and D dense members, so that the batch runs as one wide product.
struct MixedCase {
    zqblasOperation_t opA, opB;
    int m, n, k, batch;
    bool inPlace, folded;
};

struct MixedShapes {
    Shape a, b, c, d;
};

MixedShapes mixed_shapes(const MixedCase& c)
{
    MixedShapes s{shape_of(c.opA, c.m, c.k, c.batch), shape_of(c.opB, c.k, c.n, c.batch),
                  shape_of(ZQBLAS_OP_N, c.m, c.n, c.batch), {}};
    // Same rule as in matmul_case: D shares C's shape in place, and otherwise gets its own leading
    // dimension and dense members.
    s.d = c.inPlace ? s.c : Shape{c.m, c.n, c.m + 4, c.batch > 1 ? (c.m + 4LL) * c.n : 0};
    // Runs after D's shape is set, so C and D are changed alike and stay equal in place. For the
    // 24x12x40 case with a batch of 4, B has ld 41 and stride 492, so its members line up as one
    // matrix of 48 columns.
    if (c.folded) {
        s.a.stride = 0;
        for (Shape* x : {&s.b, &s.c, &s.d})
            x->stride = static_cast<long long>(x->ld) * x->cols;
    }
    return s;
}

// Counts the stride for all members but the last, which needs only its own columns. A stride of 0
// therefore yields the size of one matrix, as for the shared A of a folded batch.
long long elements(const Shape& s, int batch) { return s.stride * (batch - 1) + static_cast<long long>(s.ld) * s.cols; }

template <class Tc>
Tc scalar(double v)
{
    // Converts by a plain cast that cuts off fractions, so callers have to pass whole numbers for
    // int scalars.
    if constexpr (std::is_same_v<Tc, int>)
        return static_cast<int>(v);
    else
        return from_double<Tc>(v);
}

// One product of A and B of Ti into C and D of To with scalars of Tc and the
// given compute type, against the double (or exact integer) reference.
template <class Ti, class To, class Tc>
void mixed_case(zqblasLtHandle_t handle, const MixedCase& c, zqblasComputeType_t compute)
{
    SCOPED_TRACE(testing::Message() << "ops " << c.opA << c.opB << " " << c.m << "x" << c.n << "x" << c.k
                                    << " batch " << c.batch << (c.inPlace ? " in place" : "")
                                    << (c.folded ? " folded" : ""));
    const MixedShapes s = mixed_shapes(c);
    const auto A = random_values<Ti>(elements(s.a, c.batch), 21);
    const auto B = random_values<Ti>(elements(s.b, c.batch), 22);
    const auto C = random_values<To>(elements(s.c, c.batch), 23);
    Device<Ti> dA(A), dB(B);
    Device<To> dC(C), dD(std::vector<To>(elements(s.d, c.batch)));
    // Integer scalars become 3 and -2, the others 1.25 and -0.5. A beta of -0.5 cast to int would
    // be 0 and would drop C from the check.
    const Tc alpha = scalar<Tc>(std::is_same_v<Tc, int> ? 3 : 1.25), beta = scalar<Tc>(-0.5 * (std::is_same_v<Tc, int> ? 4 : 1));
    zqblasLtMatmulDesc_t desc = nullptr;
    // Three types meet here: the descriptor takes the scalar type Tc, while the layouts below take
    // Ti for the operands and To for C and D.
    ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, compute, type_code<Tc>()), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_TRANSA, &c.opA, sizeof c.opA), 0);
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_TRANSB, &c.opB, sizeof c.opB), 0);
    MatrixLayout la(type_code<Ti>(), s.a, c.batch), lb(type_code<Ti>(), s.b, c.batch),
        lc(type_code<To>(), s.c, c.batch), ld(type_code<To>(), s.d, c.batch);
    To* D = c.inPlace ? dC.ptr : dD.ptr;
    ASSERT_EQ(zqblasLtMatmul(handle, desc, &alpha, dA.ptr, la.layout, dB.ptr, lb.layout, &beta, dC.ptr, lc.layout, D,
                             ld.layout, nullptr, nullptr, 0, nullptr),
              ZQBLAS_STATUS_SUCCESS);
    // Half scalars compute in half; the other rows sum in float or exactly in int32.
    const ProductRounding rounding = std::is_same_v<Tc, __half> ? ProductRounding{unit_roundoff<__half>(), 0.0}
                                                                : mixed_rounding<Ti, To>();
    // The rounding argument widens or narrows the accepted error to suit the arithmetic that Tc
    // implies. Ti and To are named explicitly because operands and output may differ.
    expect_product<Ti, To>(c.inPlace ? dC.read() : dD.read(), s.d.layout(), c.opA, c.opB, c.m, c.n, c.k, c.batch,
                           widen(alpha), A, s.a.layout(), B, s.b.layout(), widen(beta), C, s.c.layout(), rounding);
    zqblasLtMatmulDescDestroy(desc);
}

// In and out of place, every pair of operations, folded and unfolded batches,
// and a deep product with odd sizes (the built-in kernels split along k).
const MixedCase kMixedCases[] = {
    {N, N, 37, 29, 41, 1, true, false},  {T, N, 37, 29, 41, 1, false, false}, {N, T, 20, 33, 70, 1, true, false},
    {T, T, 16, 12, 9, 3, false, false},  {N, N, 18, 10, 12, 2, true, false},  {T, N, 24, 12, 40, 4, true, true},
    {T, N, 16, 8, 33, 3, false, true},   {N, N, 63, 30, 4100, 1, true, false},
};

// Adds no members; the separate name gives these tests their own googletest suite, which a filter
// can select apart from the others.
struct MixedGemmEndToEnd : GemmEndToEnd {};

TEST_F(MixedGemmEndToEnd, HalfOperands)
{
    for (const MixedCase& c : kMixedCases) {
        mixed_case<__half, __half, float>(handle, c, ZQBLAS_COMPUTE_32F);
        mixed_case<__half, float, float>(handle, c, ZQBLAS_COMPUTE_32F);
    }
    // With a scalar type of half the product is also summed in half, so these two calls use
    // moderate depths and the coarser tolerance chosen in mixed_case.
    mixed_case<__half, __half, __half>(handle, {N, T, 20, 33, 30, 1, true, false}, ZQBLAS_COMPUTE_16F);
    mixed_case<__half, __half, __half>(handle, {T, N, 20, 33, 30, 2, false, false}, ZQBLAS_COMPUTE_16F);
}

TEST_F(MixedGemmEndToEnd, Bfloat16Operands)
{
    for (const MixedCase& c : kMixedCases) {
        mixed_case<__tova_bfloat16, __tova_bfloat16, float>(handle, c, ZQBLAS_COMPUTE_32F);
        mixed_case<__tova_bfloat16, float, float>(handle, c, ZQBLAS_COMPUTE_32F);
    }
}

TEST_F(MixedGemmEndToEnd, Int8Operands)
{
    for (const MixedCase& c : kMixedCases) {
        if (c.k > 1000)
            continue;  // the deep product is the 16-bit rows' built-in split
        // The int output takes the integer scalars of mixed_case, while the float output runs the
        // same operands with fractional ones.
        mixed_case<signed char, int, int>(handle, c, ZQBLAS_COMPUTE_32I);
        mixed_case<signed char, float, float>(handle, c, ZQBLAS_COMPUTE_32F);
    }
}

// fp8: A transposed and B, both in blocks of 128 values of k with float
// factors, D = alpha * sum over blocks of sA * sB * (block product) + beta * C.
struct Fp8Case {
    int m, n, k, batch;
    bool inPlace, folded;
    zqblasLtMatmulMatrixScale_t scaleA;
};

template <class To>
void fp8_case(zqblasLtHandle_t handle, const Fp8Case& f)
{
    SCOPED_TRACE(testing::Message() << f.m << "x" << f.n << "x" << f.k << " batch " << f.batch
                                    << (f.inPlace ? " in place" : "") << (f.folded ? " folded" : "") << " scale A "
                                    << f.scaleA);
    // T and N are the constants here, not type names, since this template's parameter is called
    // To. A is therefore stored k x m.
    const MixedCase c{T, N, f.m, f.n, f.k, f.batch, f.inPlace, f.folded};
    const MixedShapes s = mixed_shapes(c);
    const auto A = random_values<__tova_fp8_e4m3>(elements(s.a, f.batch), 31);
    const auto B = random_values<__tova_fp8_e4m3>(elements(s.b, f.batch), 32);
    const auto C = random_values<To>(elements(s.c, f.batch), 33);
    // The kernel sees n * batch columns when the batch is folded.
    const int columns = f.folded ? f.n * f.batch : f.n;
    // Rounds k up to whole blocks of 128, then the block count up to a multiple of 4. For k = 144
    // that is 2 blocks and a row length of 4 in the blocked scale table of A.
    const int blocks = (f.k + 127) / 128, blocks4 = 4 * ((blocks + 3) / 4);
    const bool rowBlocks = f.scaleA == ZQBLASLT_MATMUL_MATRIX_SCALE_BLK128x128_32F;
    // With 128x128 blocks, A has one row of blocks4 factors per 128 rows: m = 132 and k = 256 need
    // 2 * 4 = 8. Otherwise it has one factor per row and block, so m = 36 and k = 144 need 72.
    std::vector<float> sA(rowBlocks ? ((f.m + 127) / 128) * blocks4 : blocks * f.m), sB(blocks * columns);
    std::mt19937 rng(34);
    std::uniform_real_distribution<float> u(0.25f, 2.0f);
    for (float& x : sA) x = u(rng);
    for (float& x : sB) x = u(rng);
    Device<__tova_fp8_e4m3> dA(A), dB(B);
    Device<float> dSA(sA), dSB(sB);
    Device<To> dC(C), dD(std::vector<To>(elements(s.d, f.batch)));
    const float alpha = 0.75f, beta = -1.5f;
    zqblasLtMatmulDesc_t desc = nullptr;
    ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F), ZQBLAS_STATUS_SUCCESS);
    const zqblasLtMatmulMatrixScale_t scaleB = ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F;
    const void* pa = dSA.ptr;
    const void* pb = dSB.ptr;
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_TRANSA, &c.opA, sizeof c.opA), 0);
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_TRANSB, &c.opB, sizeof c.opB), 0);
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_A_SCALE_MODE, &f.scaleA, sizeof f.scaleA), 0);
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_B_SCALE_MODE, &scaleB, sizeof scaleB), 0);
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_A_SCALE_POINTER, &pa, sizeof pa), 0);
    EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_B_SCALE_POINTER, &pb, sizeof pb), 0);
    MatrixLayout la(R_8F_E4M3, s.a, f.batch), lb(R_8F_E4M3, s.b, f.batch), lc(type_code<To>(), s.c, f.batch),
        ld(type_code<To>(), s.d, f.batch);
    To* D = f.inPlace ? dC.ptr : dD.ptr;
    ASSERT_EQ(zqblasLtMatmul(handle, desc, &alpha, dA.ptr, la.layout, dB.ptr, lb.layout, &beta, dC.ptr, lc.layout, D,
                             ld.layout, nullptr, nullptr, 0, nullptr),
              ZQBLAS_STATUS_SUCCESS);
    const std::vector<To> got = f.inPlace ? dC.read() : dD.read();
    // Extra allowance for storing the result, used when To is coarser than float. Otherwise it is
    // 0 and the summation bound below has to suffice.
    const double out = unit_roundoff<To>() > 0x1p-24 ? unit_roundoff<To>() : 0.0;
    int failures = 0;
    for (int b = 0; b < f.batch; ++b)
        for (int j = 0; j < f.n; ++j)
            for (int i = 0; i < f.m; ++i) {
                // In a folded batch, column j of member b is column b * n + j of the wide product:
                // with n = 8, b = 2 and j = 3 it is 19. Without folding, the members share the
                // same factors.
                const int column = f.folded ? b * f.n + j : j;
                double sum = 0, magnitude = 0;
                for (int kb = 0; kb < blocks; ++kb) {
                    // Picks A's factor by row block or by single row. In the blocked table, row
                    // 130 and block 1 read entry (130 / 128) * 4 + 1 = 5; the padding entries of
                    // each row are never used here.
                    const double factor = double(rowBlocks ? sA[(i / 128) * blocks4 + kb] : sA[kb * f.m + i]) *
                                          sB[kb * columns + column];
                    // The last block may be short: for k = 144 the second one covers only 128 to
                    // 143.
                    for (int p = kb * 128; p < std::min(f.k, kb * 128 + 128); ++p) {
                        const double term = factor * widen(A[s.a.layout().at(b, p, i)]).real() *
                                            widen(B[s.b.layout().at(b, p, j)]).real();
                        sum += term;
                        magnitude += std::abs(term);
                    }
                }
                const double c0 = widen(C[s.c.layout().at(b, i, j)]).real();
                const double want = alpha * sum + beta * c0;
                // Scales with the sum of absolute terms, not with the result, because terms of
                // opposite sign can cancel while their rounding errors remain. For k = 144 the
                // factor is 148 * 2^-24, about 8.8e-6.
                const double tolerance = (f.k + 4) * 0x1p-24 * (std::abs(alpha) * magnitude + std::abs(beta * c0)) +
                                         out * std::abs(want) + 1e-30;
                const double value = widen(got[s.d.layout().at(b, i, j)]).real();
                // Written as a negated comparison so that a NaN counts as a failure. Mismatches
                // are all counted, but only the first five are printed.
                if (!(std::abs(value - want) <= tolerance) && failures++ < 5)
                    ADD_FAILURE() << "member " << b << " (" << i << ", " << j << "): got " << value << ", want "
                                  << want << " +- " << tolerance;
            }
    EXPECT_EQ(failures, 0);
    zqblasLtMatmulDescDestroy(desc);
}

TEST_F(MixedGemmEndToEnd, Fp8BlockScaled)
{
    constexpr auto rows = ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F;
    constexpr auto blocks = ZQBLASLT_MATMUL_MATRIX_SCALE_BLK128x128_32F;
    // Rows read m, n, k, batch, inPlace, folded, scaleA. The row with m = 132 passes the 128-row
    // limit and so reaches the second row of A's blocked factors; k = 144 and 256 need two blocks
    // along k.
    const Fp8Case cases[] = {
        {36, 20, 144, 1, false, false, rows}, {36, 20, 144, 1, true, false, blocks},
        {132, 8, 256, 1, false, false, blocks}, {12, 8, 48, 3, false, true, rows},
        {12, 8, 64, 2, true, false, rows},    {8, 4, 40, 1, false, false, rows},
    };
    for (const Fp8Case& f : cases) {
        fp8_case<float>(handle, f);
        fp8_case<__tova_bfloat16>(handle, f);
    }
}

}  // namespace
