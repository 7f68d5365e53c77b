// A strided batched typed GEMM: for b < batch,
//   C_b = alpha * A_b^T * B_b + beta * C_b   (in place, double precision),
// the members strideX elements apart in one buffer each, checked against a host loop.
#include <cmath>
#include <vector>

#include "example_support.h"

int main()
{
    const int m = 48, n = 40, k = 36, batch = 4;
    const int lda = k, ldb = k, ldc = m;  // A_b is stored k x m (it is transposed), B_b k x n, C_b m x n
    const long long strideA = (long long)lda * m, strideB = (long long)ldb * n, strideC = (long long)ldc * n;
    std::vector<double> A(size_t(strideA) * batch), B(size_t(strideB) * batch), C(size_t(strideC) * batch);
    for (size_t i = 0; i < A.size(); ++i) A[i] = std::sin(double(i));
    for (size_t i = 0; i < B.size(); ++i) B[i] = std::cos(double(i) * 0.5);
    for (size_t i = 0; i < C.size(); ++i) C[i] = double(i % 11) - 5.0;
    const double alpha = 1.25, beta = -0.5;

    example::DeviceCopy<double> dA(A), dB(B), dC(C);
    zqblasLtHandle_t handle;
    zqblasLtCreate(&handle);
    // The typed entries take no stream: they run on the handle's (here the default stream).
    const zqblasStatus_t status =
        zqblasLtDgemmStridedBatched(handle, ZQBLAS_OP_T, ZQBLAS_OP_N, m, n, k, &alpha, dA.ptr, lda, strideA, dB.ptr,
                                    ldb, strideB, &beta, dC.ptr, ldc, strideC, batch);
    const std::vector<double> got = dC.read();
    zqblasLtDestroy(handle);

    // Double sums in another order: the difference is bounded by k rounding
    // steps of the largest partial sum (|terms| <= 1, so k).
    double worst = 0;
    for (int b = 0; b < batch; ++b)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) {
                long double sum = 0;
                for (int p = 0; p < k; ++p)
                    sum += (long double)A[b * strideA + p + size_t(i) * lda] * B[b * strideB + p + size_t(j) * ldb];
                const size_t at = b * strideC + i + size_t(j) * ldc;
                const double want = double(alpha * sum + beta * (long double)C[at]);
                worst = std::fmax(worst, std::fabs(got[at] - want));
            }
    return example::report("strided batched DGEMM", status, worst, 4.0 * k * 2.3e-16 * k);
}
