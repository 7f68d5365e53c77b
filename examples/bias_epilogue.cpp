// A half-precision matmul with the bias epilogue, in place (C and D are one
// buffer): D = alpha * A * B + beta * C + bias, where bias holds one value per
// row of D (m elements, D's type unless MATMUL_DESC_BIAS_DATA_TYPE says
// otherwise) and is added to every column.
#include <cmath>

#include "example_support.h"

using namespace example;

int main()
{
    const int m = 64, n = 32, k = 16;
    const float alpha = 1.0f, beta = 1.0f;
    const std::vector<float> A = small_values(size_t(m) * k, 1), B = small_values(size_t(k) * n, 2),
                             C = small_values(size_t(m) * n, 3), bias = small_values(size_t(m), 4);
    zqblasLtHandle_t handle = nullptr;
    if (zqblasLtCreate(&handle) != ZQBLAS_STATUS_SUCCESS)
        return 1;
    DeviceCopy<__half> dA(to_half(A)), dB(to_half(B)), dD(to_half(C)), dBias(to_half(bias));

    // The descriptor's part: epilogue and bias pointer (examples/example_support.h).
    const zqblasStatus_t status = matmul_bias_in_place(handle, ZQBLASLT_EPILOGUE_BIAS, R_16F, ZQBLAS_OP_N, m, n, k,
                                                       alpha, dA.ptr, dB.ptr, beta, dD.ptr, dBias.ptr);
    const std::vector<__half> D = dD.read();

    double worst = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            double sum = 0.0;
            for (int p = 0; p < k; ++p) sum += double(A[i + p * m]) * double(B[p + j * k]);
            const double expected = alpha * sum + beta * C[i + j * m] + bias[i];
            worst = std::fmax(worst, std::fabs(expected - zq::half_to_float(D[i + j * m])));
        }
    zqblasLtDestroy(handle);
    return report("half matmul with the bias epilogue, in place", status, worst);
}
