// alpha and beta in device memory: the handle's pointer mode set to device for
// a typed GEMM (zqblasLtSgemm), C = alpha * A * B + beta * C in place, checked
// against a host loop. zqblasLtMatmul does not read the handle's mode: it takes
// MATMUL_DESC_POINTER_MODE from its descriptor instead.
#include <cmath>
#include <vector>

#include "example_support.h"

int main()
{
    const int m = 64, n = 50, k = 40;
    const std::vector<float> A = example::small_values(size_t(m) * k, 1);
    const std::vector<float> B = example::small_values(size_t(k) * n, 2);
    const std::vector<float> C = example::small_values(size_t(m) * n, 3);
    const std::vector<float> scalars = {2.0f, 0.5f};  // alpha, beta, computed on the device say

    example::DeviceCopy<float> dA(A), dB(B), dC(C), dScalars(scalars);
    zqblasLtHandle_t handle;
    zqblasLtCreate(&handle);
    zqblasStatus_t status = zqblasLtSetPointerMode(handle, ZQBLAS_POINTER_MODE_DEVICE);
    if (status == ZQBLAS_STATUS_SUCCESS)
        status = zqblasLtSgemm(handle, ZQBLAS_OP_N, ZQBLAS_OP_N, m, n, k, dScalars.ptr, dA.ptr, m, dB.ptr, k,
                               dScalars.ptr + 1, dC.ptr, m);
    const std::vector<float> got = dC.read();
    zqblasLtDestroy(handle);

    // Small integers times 2 and 0.5: exact.
    double worst = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            double sum = 0;
            for (int p = 0; p < k; ++p) sum += double(A[i + size_t(p) * m]) * B[p + size_t(j) * k];
            const size_t at = i + size_t(j) * m;
            worst = std::fmax(worst, std::fabs(got[at] - (scalars[0] * sum + scalars[1] * C[at])));
        }
    return example::report("SGEMM with device scalars", status, worst);
}
