// COMPUTE_32F_FAST_TF32 rounds the operands to tf32 (10 mantissa bits) on
// every road, whatever the handle's math mode, which the call leaves as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <zqblasLt.h>

namespace {

// 1 + 2^-12 is 1 in tf32 (below half a tf32 unit) but exact in single precision.
constexpr float kFine = 1.0f + 1.0f / 4096.0f;

// One matrix product: A is m x k, B is k x n and the result m x n, with batch copies packed back
// to back. inPlace decides whether the output is C itself or the separate buffer D.
struct Case {
    const char* what;
    int m, n, k, batch;
    bool inPlace;
};

TEST(Tf32Compute, OperandsAreRoundedOnEveryRoad)
{
    const Case cases[] = {
        {"GEMM", 16, 16, 8, 1, true},      {"GEMM out of place", 16, 16, 8, 1, false},
        {"GEMM batched", 16, 8, 8, 2, true}, {"GEMV shape n = 1", 64, 1, 32, 1, true},
        {"GEMV shape m = 1", 1, 64, 32, 1, false},
    };
    zqblasLtHandle_t handle = nullptr;
    ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
    // The mode is set explicitly, so the rounding seen below can come only from the descriptor's
    // compute type, and the check at the end of each case has a known value to compare with.
    ASSERT_EQ(zqblasLtSetMathMode(handle, ZQBLAS_DEFAULT_MATH), ZQBLAS_STATUS_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts are in elements over all batches. The first factor is widened before multiplying,
        // so the product is not formed in int.
        const size_t sizeA = size_t(c.m) * c.k * c.batch, sizeB = size_t(c.k) * c.n * c.batch;
        const size_t sizeD = size_t(c.m) * c.n * c.batch;
        float *A = nullptr, *B = nullptr, *C = nullptr, *D = nullptr;
        ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&A), sizeA * 4), zqSuccess);
        ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&B), sizeB * 4), zqSuccess);
        ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&C), sizeD * 4), zqSuccess);
        ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&D), sizeD * 4), zqSuccess);
        const std::vector<float> a(sizeA, kFine), b(sizeB, kFine), zero(sizeD, 0.0f);
        zqMemcpy(A, a.data(), sizeA * 4, zqMemcpyHostToDevice);
        zqMemcpy(B, b.data(), sizeB * 4, zqMemcpyHostToDevice);
        zqMemcpy(C, zero.data(), sizeD * 4, zqMemcpyHostToDevice);
        zqMemcpy(D, zero.data(), sizeD * 4, zqMemcpyHostToDevice);

        zqblasLtMatmulDesc_t desc = nullptr;
        ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F_FAST_TF32, R_32F), ZQBLAS_STATUS_SUCCESS);
        zqblasLtMatrixLayout_t la = nullptr, lb = nullptr, ld = nullptr;
        zqblasLtMatrixLayoutCreate(&la, R_32F, c.m, c.k, c.m);
        zqblasLtMatrixLayoutCreate(&lb, R_32F, c.k, c.n, c.k);
        zqblasLtMatrixLayoutCreate(&ld, R_32F, c.m, c.n, c.m);
        // Distances between batches in elements, in the order A, B, output that the loop below
        // walks with i. The batched case (m 16, n 8, k 8) gives 128, 64 and 128.
        const int64_t strides[3] = {int64_t(c.m) * c.k, int64_t(c.k) * c.n, int64_t(c.m) * c.n};
        int i = 0;
        for (auto* l : {la, lb, ld}) {
            zqblasLtMatrixLayoutSetAttribute(l, ZQBLASLT_MATRIX_LAYOUT_BATCH_COUNT, &c.batch, sizeof c.batch);
            zqblasLtMatrixLayoutSetAttribute(l, ZQBLASLT_MATRIX_LAYOUT_STRIDED_BATCH_OFFSET, &strides[i],
                                             sizeof strides[i]);
            ++i;
        }
        const float alpha = 1.0f, beta = 0.0f;
        float* out = c.inPlace ? C : D;
        // C and the output share the layout ld, as both are m x n. With beta 0 and C cleared, the
        // expected result is the bare product of A and B.
        ASSERT_EQ(zqblasLtMatmul(handle, desc, &alpha, A, la, B, lb, &beta, C, ld, out, ld, nullptr, nullptr, 0,
                                 nullptr),
                  ZQBLAS_STATUS_SUCCESS);
        // The product may still be queued when the call returns, so the test waits before it reads
        // the output and frees the buffers.
        ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
        std::vector<float> result(sizeD);
        zqMemcpy(result.data(), out, sizeD * 4, zqMemcpyDeviceToHost);
        // Each product of rounded operands is exactly 1, so every sum is exactly k;
        // in single precision it would be k (1 + 2^-11) to within rounding.
        for (size_t e = 0; e < sizeD; ++e) {
            // Exact comparison holds because small integers are exact in float. For k = 32
            // unrounded operands would give about 32.0156, which float tells apart from 32.
            ASSERT_EQ(result[e], float(c.k)) << "element " << e;
        }
        zqblasMath_t mode{};
        ASSERT_EQ(zqblasLtGetMathMode(handle, &mode), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(mode, ZQBLAS_DEFAULT_MATH);
        for (auto* l : {la, lb, ld})
            zqblasLtMatrixLayoutDestroy(l);
        zqblasLtMatmulDescDestroy(desc);
        for (float* p : {A, B, C, D})
            zqFree(p);
    }
    zqblasLtDestroy(handle);
}

}  // namespace
