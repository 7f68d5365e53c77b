// y = alpha * A^T * x + beta * y through the sibling library's GEMV entry, in
// single precision ("SSSS": execution, scalar, A and x, y all float), for two
// batch members stored strideX elements apart; checked against a host loop.
#include <cmath>
#include <vector>

#include "example_support.h"

int main()
{
    const int m = 300, n = 120, lda = m, batch = 2;  // A is m x n; A^T x has n elements
    const long long strideA = (long long)lda * n, stridex = m, stridey = n;
    const std::vector<float> A = example::small_values(size_t(strideA) * batch, 1);
    const std::vector<float> x = example::small_values(size_t(stridex) * batch, 2);
    const std::vector<float> y = example::small_values(size_t(stridey) * batch, 3);
    const float alpha = 0.5f, beta = -1.0f;

    example::DeviceCopy<float> dA(A), dx(x), dy(y);
    zqblasLtHandle_t handle;
    zqblasLtCreate(&handle);
    // Host scalars (the handle's default pointer mode) serve every member: strideAlpha
    // and strideBeta are read only in device pointer mode. Offsets count elements.
    const zqblasStatus_t status =
        zqblaslt_for_zqblas_gemv(handle, ZQBLAS_OP_T, m, n, &alpha, 0, dA.ptr, 0, lda, strideA, dx.ptr, 0, 1,
                                 stridex, &beta, 0, dy.ptr, 0, 1, stridey, batch, 'S', 'S', 'S', 'S');
    const std::vector<float> got = dy.read();
    zqblasLtDestroy(handle);

    // Small integers: the float sums are exact.
    double worst = 0;
    for (int b = 0; b < batch; ++b)
        for (int j = 0; j < n; ++j) {
            double sum = 0;
            for (int i = 0; i < m; ++i) sum += double(A[b * strideA + i + size_t(j) * lda]) * x[b * stridex + i];
            const size_t at = b * stridey + j;
            worst = std::fmax(worst, std::fabs(got[at] - (alpha * sum + beta * y[at])));
        }
    return example::report("SSSS GEMV", status, worst);
}
