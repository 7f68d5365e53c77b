// The handle's pointer mode from a user's program: set and read back, and the
// entries that follow it (typed GEMM, sibling GEMV, the int8 framework entry)
// with their scalars in device memory, against host loops; zqblasLtMatmul
// follows its descriptor's mode whatever the handle's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <zqblasLt.h>

namespace {

// Owns a device copy of a host vector for one scope: the constructor allocates and uploads, read()
// downloads, the destructor frees. Copying is deleted because two owners of ptr would free it
// twice.
template <class T>
struct Device {
    T* ptr = nullptr;
    size_t count;
    explicit Device(const std::vector<T>& host) : count(host.size())
    {
        // EXPECT rather than ASSERT: gtest's fatal assertions return from the function, which a
        // constructor or a value-returning function such as read() cannot do. An empty vector
        // comes through here too (A when k is 0), so a zero-byte allocation and copy must also
        // answer success.
        EXPECT_EQ(zqMalloc(reinterpret_cast<void**>(&ptr), count * sizeof(T)), zqSuccess);
        EXPECT_EQ(zqMemcpy(ptr, host.data(), count * sizeof(T), zqMemcpyHostToDevice), zqSuccess);
    }
    ~Device() { zqFree(ptr); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    std::vector<T> read() const
    {
        // Waits for the work queued on the device, so the copy below sees the finished result of
        // the call under test.
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        std::vector<T> host(count);
        EXPECT_EQ(zqMemcpy(host.data(), ptr, count * sizeof(T), zqMemcpyDeviceToHost), zqSuccess);
        return host;
    }
};

// Small integers: every product and sum below stays exact in float.
template <class T>
std::vector<T> small_values(size_t count, int seed, int span = 5)
{
    std::vector<T> v(count);
    // With the default span of 5 the values run from -2 to 2. For seed 1, element 0 is 13 % 5 - 2
    // = 1 and element 1 is 20 % 5 - 2 = -2. The seed shifts the sequence, so operands of one test
    // differ from each other.
    for (size_t i = 0; i < count; ++i) v[i] = T(int((i * 7 + size_t(seed) * 13) % size_t(span)) - span / 2);
    return v;
}

// Ties a fresh handle to a test's scope, so it is destroyed even when an ASSERT leaves the test
// early. A new handle is in host pointer mode, so tests that need device mode set it first.
struct Handle {
    zqblasLtHandle_t h = nullptr;
    Handle() { EXPECT_EQ(zqblasLtCreate(&h), ZQBLAS_STATUS_SUCCESS); }
    ~Handle() { zqblasLtDestroy(h); }
};

TEST(PointerModeEndToEnd, SetAndGet)
{
    Handle handle;
    // Starts at the opposite of the expected default, so reading HOST below proves that the getter
    // wrote the value.
    zqblasPointerMode_t mode = ZQBLAS_POINTER_MODE_DEVICE;
    ASSERT_EQ(zqblasLtGetPointerMode(handle.h, &mode), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(mode, ZQBLAS_POINTER_MODE_HOST);
    ASSERT_EQ(zqblasLtSetPointerMode(handle.h, ZQBLAS_POINTER_MODE_DEVICE), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zqblasLtGetPointerMode(handle.h, &mode), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(mode, ZQBLAS_POINTER_MODE_DEVICE);

    // A refused mode leaves the handle's mode as it was.
    for (int bad : {-1, 2, 3, 4, 1 << 30}) {
        // The handle is in device mode when the loop starts, so a refused value that was stored,
        // or that reset the mode to host, would show in the read that follows.
        EXPECT_EQ(zqblasLtSetPointerMode(handle.h, static_cast<zqblasPointerMode_t>(bad)),
                  ZQBLAS_STATUS_INVALID_VALUE)
            << bad;
        ASSERT_EQ(zqblasLtGetPointerMode(handle.h, &mode), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(mode, ZQBLAS_POINTER_MODE_DEVICE) << bad;
    }
    EXPECT_EQ(zqblasLtGetPointerMode(handle.h, nullptr), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqblasLtSetPointerMode(nullptr, ZQBLAS_POINTER_MODE_HOST), ZQBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(zqblasLtGetPointerMode(nullptr, &mode), ZQBLAS_STATUS_NOT_INITIALIZED);
    // With both arguments null the handle decides: the answer is NOT_INITIALIZED, not the
    // INVALID_VALUE that a null output alone gets.
    EXPECT_EQ(zqblasLtGetPointerMode(nullptr, nullptr), ZQBLAS_STATUS_NOT_INITIALIZED);
}

// C = alpha * op(A) * op(B) + beta * C, column-major, in double.
std::vector<double> gemm_reference(bool transA, bool transB, int m, int n, int k, double alpha,
                                   const std::vector<float>& A, int lda, const std::vector<float>& B, int ldb,
                                   double beta, const std::vector<float>& C, int ldc)
{
    // Starting from a copy of C keeps the padding rows between m and ldc as they were, since the
    // loops write only rows below m.
    std::vector<double> out(C.begin(), C.end());
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            // A transposed operand is stored with its k side down the columns, so row and column
            // swap in the index: with lda 33, op(A)(2, 3) is A[3 + 2 * 33] = A[69]. When k is 0
            // the sum stays 0 and only beta * C remains.
            double sum = 0;
            for (int p = 0; p < k; ++p)
                sum += double(transA ? A[p + size_t(i) * lda] : A[i + size_t(p) * lda]) *
                       double(transB ? B[j + size_t(p) * ldb] : B[p + size_t(j) * ldb]);
            out[i + size_t(j) * ldc] = alpha * sum + beta * double(C[i + size_t(j) * ldc]);
        }
    return out;
}

TEST(PointerModeEndToEnd, TypedGemmReadsDeviceScalars)
{
    Handle handle;
    ASSERT_EQ(zqblasLtSetPointerMode(handle.h, ZQBLAS_POINTER_MODE_DEVICE), ZQBLAS_STATUS_SUCCESS);
    const float alpha = 0.5f, beta = -2.0f;
    // The device copies go to the library, while the host alpha and beta feed the reference. Both
    // scalars are only read, so one pair serves all the cases.
    const Device<float> dAlpha({alpha}), dBeta({beta});
    struct Case {
        zqblasOperation_t opA, opB;
        int m, n, k;
    };
    for (const Case& c : {Case{ZQBLAS_OP_N, ZQBLAS_OP_N, 33, 17, 20}, Case{ZQBLAS_OP_T, ZQBLAS_OP_N, 64, 40, 31},
                          Case{ZQBLAS_OP_N, ZQBLAS_OP_T, 5, 70, 9}}) {
        SCOPED_TRACE(testing::Message() << c.opA << c.opB << " " << c.m << "x" << c.n << "x" << c.k);
        const bool tA = c.opA != ZQBLAS_OP_N, tB = c.opB != ZQBLAS_OP_N;
        // Each leading dimension exceeds its minimum by a different amount, so mixing up a row
        // count and a stride changes the result. The first case gives lda 35, ldb 21 and ldc 36;
        // the second, with A transposed, gives lda 33, ldb 32 and ldc 67.
        const int lda = (tA ? c.k : c.m) + 2, ldb = (tB ? c.n : c.k) + 1, ldc = c.m + 3;
        const auto A = small_values<float>(size_t(lda) * (tA ? c.m : c.k), 1);
        const auto B = small_values<float>(size_t(ldb) * (tB ? c.k : c.n), 2);
        const auto C = small_values<float>(size_t(ldc) * c.n, 3);
        // Made anew for each case, because the call overwrites C in place; the host vector C keeps
        // the input for the reference.
        const Device<float> dA(A), dB(B), dC(C);
        ASSERT_EQ(zqblasLtSgemm(handle.h, c.opA, c.opB, c.m, c.n, c.k, dAlpha.ptr, dA.ptr, lda, dB.ptr, ldb,
                                dBeta.ptr, dC.ptr, ldc),
                  ZQBLAS_STATUS_SUCCESS);
        const auto want = gemm_reference(tA, tB, c.m, c.n, c.k, alpha, A, lda, B, ldb, beta, C, ldc);
        const auto got = dC.read();
        for (int j = 0; j < c.n; ++j)
            for (int i = 0; i < ldc; ++i) {
                const size_t at = i + size_t(j) * ldc;
                // Small integers times 0.5 and -2: exact. Rows past m are untouched.
                ASSERT_EQ(double(got[at]), i < c.m ? want[at] : double(C[at])) << i << "," << j;
            }
    }
}

// zqblasLtMatmul reads its scalars where its descriptor says, whatever the
// handle's mode; the handle's mode is left as it was.
TEST(PointerModeEndToEnd, MatmulFollowsItsDescriptorNotTheHandle)
{
    Handle handle;
    const int m = 24, n = 18, k = 13;
    const auto A = small_values<float>(size_t(m) * k, 4), B = small_values<float>(size_t(k) * n, 5),
               C = small_values<float>(size_t(m) * n, 6);
    const float alpha = 2.0f, beta = 0.5f;
    const Device<float> dAlpha({alpha}), dBeta({beta});
    const auto want = gemm_reference(false, false, m, n, k, alpha, A, m, B, k, beta, C, m);
    // Runs all four pairings of the two modes. The pairs that disagree show which one is followed;
    // the pairs that agree show that the plain use works too.
    for (zqblasPointerMode_t handleMode : {ZQBLAS_POINTER_MODE_HOST, ZQBLAS_POINTER_MODE_DEVICE})
        for (int32_t descMode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "handle mode " << handleMode << ", descriptor mode " << descMode);
            ASSERT_EQ(zqblasLtSetPointerMode(handle.h, handleMode), ZQBLAS_STATUS_SUCCESS);
            zqblasLtMatmulDesc_t desc = nullptr;
            ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F), ZQBLAS_STATUS_SUCCESS);
            // The attribute is passed by address and size, which is why descMode is an int32_t and
            // not the enum used for the handle.
            ASSERT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_POINTER_MODE, &descMode,
                                                     sizeof descMode),
                      ZQBLAS_STATUS_SUCCESS);
            zqblasLtMatrixLayout_t la = nullptr, lb = nullptr, lc = nullptr;
            zqblasLtMatrixLayoutCreate(&la, R_32F, m, k, m);
            zqblasLtMatrixLayoutCreate(&lb, R_32F, k, n, k);
            zqblasLtMatrixLayoutCreate(&lc, R_32F, m, n, m);
            // D is a buffer apart from C, so C stays an input only. The 99 fill is what remains in
            // D if the call reports success without writing.
            const Device<float> dA(A), dB(B), dC(C), dD(std::vector<float>(C.size(), 99.0f));
            // The scalar addresses follow descMode alone, never handleMode: 1 passes device
            // memory, 0 the address of the host variables.
            const void* a = descMode == 1 ? static_cast<const void*>(dAlpha.ptr) : &alpha;
            const void* b = descMode == 1 ? static_cast<const void*>(dBeta.ptr) : &beta;
            // C and D share the layout lc. The caller brings no workspace, and the stream is null.
            // The status is kept and not asserted here, because a failing ASSERT would return
            // before the layouts and the descriptor are destroyed.
            const zqblasStatus_t status = zqblasLtMatmul(handle.h, desc, a, dA.ptr, la, dB.ptr, lb, b, dC.ptr, lc,
                                                         dD.ptr, lc, nullptr, nullptr, 0, nullptr);
            zqblasLtMatrixLayoutDestroy(la);
            zqblasLtMatrixLayoutDestroy(lb);
            zqblasLtMatrixLayoutDestroy(lc);
            zqblasLtMatmulDescDestroy(desc);
            ASSERT_EQ(status, ZQBLAS_STATUS_SUCCESS);
            const auto got = dD.read();
            for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(double(got[i]), want[i]) << i;
            zqblasPointerMode_t after = ZQBLAS_POINTER_MODE_HOST;
            ASSERT_EQ(zqblasLtGetPointerMode(handle.h, &after), ZQBLAS_STATUS_SUCCESS);
            EXPECT_EQ(after, handleMode);
        }
}

// y = alpha * op(A) * x + beta * y through the sibling GEMV entry, one batch
// member after another with the scalars read from device memory.
template <class T>
void check_device_scalar_gemv(zqblasLtHandle_t handle, char code, zqblasOperation_t op, int m, int n, int batch)
{
    SCOPED_TRACE(testing::Message() << code << " op " << op << " " << m << "x" << n << " batch " << batch);
    const bool trans = op != ZQBLAS_OP_N;
    const int xLen = trans ? m : n, yLen = trans ? n : m, lda = m + 1;
    // A is m by n whatever op is, while x and y swap lengths when it is transposed. The gaps after
    // each member differ, so a wrong stride reads other data. For op N at 40x24: lda 41, strideA
    // 41 * 24 + 5 = 989, strideX 26, strideY 43.
    const long long strideA = (long long)lda * n + 5, strideX = xLen + 2, strideY = yLen + 3;
    const auto A = small_values<T>(size_t(strideA) * batch, 7), x = small_values<T>(size_t(strideX) * batch, 8);
    const auto y = small_values<T>(size_t(strideY) * batch, 9);
    // One alpha and beta per member, strideAlpha = strideBeta = 1 apart.
    std::vector<T> alpha(batch), beta(batch);
    for (int b = 0; b < batch; ++b) {
        // A batch of 3 gets alpha 0.5, 1, 1.5 and beta 1, 0, -1, so a member that used its
        // neighbour's scalars would compute with other factors. The halves keep the results exact.
        alpha[b] = T(b + 1) * T(0.5);
        beta[b] = T(1 - b);
    }
    const Device<T> dA(A), dx(x), dy(y), dAlpha(alpha), dBeta(beta);
    // The 1 after each scalar pointer is its stride in elements, the 0 after each array pointer
    // its offset, and x and y have increment 1. The code must match T: 'S' goes with float and 'D'
    // with double.
    ASSERT_EQ(zqblaslt_for_zqblas_gemv(handle, op, m, n, dAlpha.ptr, 1, dA.ptr, 0, lda, strideA, dx.ptr, 0, 1,
                                       strideX, dBeta.ptr, 1, dy.ptr, 0, 1, strideY, batch, code, code, code, code),
              ZQBLAS_STATUS_SUCCESS);
    const auto got = dy.read();
    for (int b = 0; b < batch; ++b)
        for (int i = 0; i < yLen; ++i) {
            double sum = 0;
            for (int p = 0; p < xLen; ++p) {
                const size_t at = trans ? p + size_t(i) * lda : i + size_t(p) * lda;
                sum += double(A[b * strideA + at]) * double(x[b * strideX + p]);
            }
            const size_t at = b * strideY + i;
            // The expected value uses the host y, which still holds the input; the device copy was
            // overwritten by the call.
            ASSERT_EQ(double(got[at]), double(alpha[b]) * sum + double(beta[b]) * double(y[at])) << b << "," << i;
        }
}

TEST(PointerModeEndToEnd, SiblingGemvReadsDeviceScalars)
{
    Handle handle;
    ASSERT_EQ(zqblasLtSetPointerMode(handle.h, ZQBLAS_POINTER_MODE_DEVICE), ZQBLAS_STATUS_SUCCESS);
    for (zqblasOperation_t op : {ZQBLAS_OP_N, ZQBLAS_OP_T})
        for (int batch : {1, 3}) {
            // One tall and one wide shape, each run with both ops, so swapping m and n gives wrong
            // lengths for x and y.
            check_device_scalar_gemv<float>(handle.h, 'S', op, 40, 24, batch);
            check_device_scalar_gemv<double>(handle.h, 'D', op, 17, 33, batch);
        }
}

// C = saturate(alpha_i * sum_p op(A)(i, p) op(B)(p, j) + bias(i, j)) in int8,
// truncated toward zero; the sums exact in integers, the scaling exact in
// double (alpha a multiple of 1/32, bias of 1/2).
TEST(PointerModeEndToEnd, FrameworkInt8EntryRunsInDevicePointerMode)
{
    Handle handle;
    struct Case {
        zqblasOperation_t opA, opB;
        int m, n, k, variant;
    };
    // TN with k a multiple of 16 takes the tile kernel, the others the full one;
    // variant 0 scales by alpha[0], variant 1 by one alpha per row.
    const Case cases[] = {{ZQBLAS_OP_T, ZQBLAS_OP_N, 37, 29, 48, 0}, {ZQBLAS_OP_T, ZQBLAS_OP_N, 70, 20, 32, 1},
                          {ZQBLAS_OP_N, ZQBLAS_OP_N, 21, 35, 19, 0}, {ZQBLAS_OP_N, ZQBLAS_OP_T, 30, 9, 40, 1},
                          {ZQBLAS_OP_N, ZQBLAS_OP_N, 6, 5, 0, 0}};
    ASSERT_EQ(zqblasLtSetPointerMode(handle.h, ZQBLAS_POINTER_MODE_DEVICE), ZQBLAS_STATUS_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opA << c.opB << " " << c.m << "x" << c.n << "x" << c.k << " variant "
                                        << c.variant);
        const bool tA = c.opA != ZQBLAS_OP_N, tB = c.opB != ZQBLAS_OP_N;
        // The max keeps a leading dimension at 1 or more when k is 0: the last case has lda 6 and
        // ldb 1, with an empty A. The extra row in ldc is a guard that the end of the loop checks.
        const int lda = std::max(1, tA ? c.k : c.m), ldb = std::max(1, tB ? c.n : c.k), ldc = c.m + 1;
        std::vector<signed char> A(size_t(lda) * (tA ? c.m : c.k)), B(size_t(ldb) * (tB ? c.k : c.n));
        // A spans -8 to 8 and B below spans -9 to 9, so a product is at most 72 in magnitude and a
        // sum over k = 48 at most 3456.
        for (size_t i = 0; i < A.size(); ++i) A[i] = static_cast<signed char>(int(i * 5 % 17) - 8);
        for (size_t i = 0; i < B.size(); ++i) B[i] = static_cast<signed char>(int(i * 3 % 19) - 9);
        std::vector<float> alpha(c.m), bias(size_t(ldc) * c.n);
        // The scales repeat every four rows as 1/32, 2/32, 3/32 and 4/32, so in variant 1 a row
        // scaled by its neighbour's alpha is off.
        for (int i = 0; i < c.m; ++i) alpha[i] = float(i % 4 + 1) / 32.0f;
        // Runs from -20 to 20 in steps of one half and repeats every 81 elements. It has the
        // layout of C, guard row included, so one index serves both.
        for (size_t i = 0; i < bias.size(); ++i) bias[i] = float(int(i % 81) - 40) / 2.0f;
        const std::vector<signed char> C0(size_t(ldc) * c.n, 55);
        const Device<signed char> dA(A), dB(B), dC(C0);
        const Device<float> dAlpha(alpha), dBias(bias);
        ASSERT_EQ(zqblasGemmEx_internal_int8_JRT(handle.h, c.opA, c.opB, c.m, c.n, c.k, dAlpha.ptr, dA.ptr, lda,
                                                 dB.ptr, ldb, dC.ptr, ldc, 0, c.variant, dBias.ptr),
                  ZQBLAS_STATUS_SUCCESS);
        const auto got = dC.read();
        for (int j = 0; j < c.n; ++j)
            for (int i = 0; i < c.m; ++i) {
                int64_t sum = 0;
                for (int p = 0; p < c.k; ++p)
                    sum += int64_t(tA ? A[p + size_t(i) * lda] : A[i + size_t(p) * lda]) *
                           int64_t(tB ? B[j + size_t(p) * ldb] : B[p + size_t(j) * ldb]);
                const size_t at = i + size_t(j) * ldc;
                const double a = c.variant == 0 ? alpha[0] : alpha[i];
                // Clamps to the int8 range first, then truncates below: 130.5 becomes 127 and -3.5
                // becomes -3. With k = 0 only the bias counts, so element 0 must be -20 and
                // element 1, with bias -19.5, must be -19.
                const double v = std::min(127.0, std::max(-128.0, a * double(sum) + bias[at]));
                ASSERT_EQ(int(got[at]), int(std::trunc(v))) << i << "," << j;
            }
        // The row past m is not written.
        for (int j = 0; j < c.n; ++j) ASSERT_EQ(got[c.m + size_t(j) * ldc], 55) << j;
    }

    // In host pointer mode the entry refuses: its alpha must be device memory.
    ASSERT_EQ(zqblasLtSetPointerMode(handle.h, ZQBLAS_POINTER_MODE_HOST), ZQBLAS_STATUS_SUCCESS);
    // Full 8x8 operands with leading dimension 8, and a single alpha because variant 0 reads only
    // the first.
    const Device<signed char> dA(std::vector<signed char>(64, 1)), dB(std::vector<signed char>(64, 1)),
        dC(std::vector<signed char>(64, 0));
    const Device<float> dAlpha({1.0f}), dBias(std::vector<float>(64, 0.0f));
    // The pointers are device memory here as well, so the refusal comes from the handle's mode and
    // not from where alpha lives.
    EXPECT_EQ(zqblasGemmEx_internal_int8_JRT(handle.h, ZQBLAS_OP_N, ZQBLAS_OP_N, 8, 8, 8, dAlpha.ptr, dA.ptr, 8,
                                             dB.ptr, 8, dC.ptr, 8, 0, 0, dBias.ptr),
              ZQBLAS_STATUS_NOT_SUPPORTED);
}

}  // namespace
