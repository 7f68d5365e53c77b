// The demo: what a user of the library sees on this machine.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <zqblasLt.h>

namespace {

int print_devices()
{
    int count = 0;
    if (zqGetDeviceCount(&count) != zqSuccess || count < 1) {
        std::fprintf(stderr, "no kelp device\n");
        return 1;
    }
    for (int d = 0; d < count; ++d) {
        zqDeviceProp_t prop{};
        if (zqGetDeviceProperties(&prop, d) != zqSuccess) {
            std::fprintf(stderr, "device %d: properties unavailable\n", d);
            return 1;
        }
        std::printf("device %d: %s (arch %s), compute capability %d.%d, %d compute units\n", d, prop.name,
                    prop.archName, prop.major, prop.minor, prop.multiProcessorCount);
    }
    return 0;
}

void print_library()
{
    int major = 0, minor = 0, patch = 0;
    zqblasLtGetProperty(ZQBLASLT_MAJOR_VERSION, &major);
    zqblasLtGetProperty(ZQBLASLT_MINOR_VERSION, &minor);
    zqblasLtGetProperty(ZQBLASLT_PATCH_LEVEL, &patch);
    std::printf("zqblasLt version %zu (%d.%d.%d), runtime version %lld\n", zqblasLtGetVersion(), major, minor, patch,
                static_cast<long long>(zqblasLtGetTovartVersion()));
}

// D = alpha * A^T * B + beta * C for a small single-precision product, checked
// against a plain host loop.
int run_matmul()
{
    const int m = 4, n = 3, k = 5;
    const float alpha = 2.0f, beta = 0.5f;
    std::vector<float> A(k * m), B(k * n), C(m * n), D(m * n, 0.0f);
    for (int i = 0; i < k * m; ++i) A[i] = float(i % 7) - 3.0f;
    for (int i = 0; i < k * n; ++i) B[i] = float(i % 5) - 2.0f;
    for (int i = 0; i < m * n; ++i) C[i] = float(i);

    zqblasLtHandle_t handle = nullptr;
    if (zqblasLtCreate(&handle) != ZQBLAS_STATUS_SUCCESS) {
        std::fprintf(stderr, "creating a handle failed\n");
        return 1;
    }
    float *dA = nullptr, *dB = nullptr, *dC = nullptr, *dD = nullptr;
    zqMalloc(reinterpret_cast<void**>(&dA), A.size() * sizeof(float));
    zqMalloc(reinterpret_cast<void**>(&dB), B.size() * sizeof(float));
    zqMalloc(reinterpret_cast<void**>(&dC), C.size() * sizeof(float));
    zqMalloc(reinterpret_cast<void**>(&dD), D.size() * sizeof(float));
    zqMemcpy(dA, A.data(), A.size() * sizeof(float), zqMemcpyHostToDevice);
    zqMemcpy(dB, B.data(), B.size() * sizeof(float), zqMemcpyHostToDevice);
    zqMemcpy(dC, C.data(), C.size() * sizeof(float), zqMemcpyHostToDevice);

    zqblasLtMatmulDesc_t desc = nullptr;
    zqblasLtMatrixLayout_t la = nullptr, lb = nullptr, lc = nullptr;
    zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F);
    const zqblasOperation_t opT = ZQBLAS_OP_T;
    zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_TRANSA, &opT, sizeof opT);
    zqblasLtMatrixLayoutCreate(&la, R_32F, k, m, k);
    zqblasLtMatrixLayoutCreate(&lb, R_32F, k, n, k);
    zqblasLtMatrixLayoutCreate(&lc, R_32F, m, n, m);
    const zqblasStatus_t status = zqblasLtMatmul(handle, desc, &alpha, dA, la, dB, lb, &beta, dC, lc, dD, lc,
                                                 nullptr, nullptr, 0, nullptr);
    zqStreamSynchronize(nullptr);
    zqMemcpy(D.data(), dD, D.size() * sizeof(float), zqMemcpyDeviceToHost);

    int result = 0;
    if (status != ZQBLAS_STATUS_SUCCESS) {
        std::printf("zqblasLtMatmul (float, %dx%dx%d): %s\n", m, n, k, zqblasLtGetStatusName(status));
    } else {
        double worst = 0.0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) {
                double sum = 0.0;
                for (int p = 0; p < k; ++p) sum += double(A[i * k + p]) * double(B[j * k + p]);
                worst = std::fmax(worst, std::fabs(alpha * sum + beta * C[j * m + i] - D[j * m + i]));
            }
        std::printf("zqblasLtMatmul (float, %dx%dx%d): D(0,0) = %g, largest error against a host loop %g\n", m, n,
                    k, double(D[0]), worst);
        result = worst == 0.0 ? 0 : 1;
    }
    zqblasLtMatrixLayoutDestroy(la);
    zqblasLtMatrixLayoutDestroy(lb);
    zqblasLtMatrixLayoutDestroy(lc);
    zqblasLtMatmulDescDestroy(desc);
    zqFree(dA);
    zqFree(dB);
    zqFree(dC);
    zqFree(dD);
    zqblasLtDestroy(handle);
    return result;
}

}  // namespace

int main()
{
    if (print_devices() != 0)
        return 1;
    print_library();
    return run_matmul();
}
