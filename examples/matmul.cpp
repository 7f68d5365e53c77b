// A first program: D = alpha * A * B + beta * C in float with zqblasLtMatmul,
// a heuristic query and a workspace of its own, checked against a host loop.
// Build and run it against the package installed with `make install
// PREFIX=/some/dir`:
//   export PKG_CONFIG_PATH=/some/dir/lib/pkgconfig
//   c++ -std=c++17 matmul.cpp $(pkg-config --cflags --libs zqblasLt) -Wl,-rpath,$(pkg-config --variable=libdir zqblasLt) -o matmul
//   ./matmul
#include <zqblasLt.h>

#include <cmath>
#include <cstdio>
#include <vector>

int main()
{
    const int m = 96, n = 64, k = 80;  // A is m x k, B k x n, C and D m x n, column-major
    std::vector<float> A(size_t(m) * k), B(size_t(k) * n), C(size_t(m) * n);
    for (size_t i = 0; i < A.size(); ++i) A[i] = float(i % 7) - 3.0f;
    for (size_t i = 0; i < B.size(); ++i) B[i] = float(i % 5) - 2.0f;
    for (size_t i = 0; i < C.size(); ++i) C[i] = float(i % 3);
    const float alpha = 0.5f, beta = 2.0f;

    // Device memory comes from the runtime; a null stream is the default stream.
    float *dA, *dB, *dC, *dD;
    zqMalloc(reinterpret_cast<void**>(&dA), A.size() * sizeof(float));
    zqMalloc(reinterpret_cast<void**>(&dB), B.size() * sizeof(float));
    zqMalloc(reinterpret_cast<void**>(&dC), C.size() * sizeof(float));
    zqMalloc(reinterpret_cast<void**>(&dD), C.size() * sizeof(float));
    zqMemcpy(dA, A.data(), A.size() * sizeof(float), zqMemcpyHostToDevice);
    zqMemcpy(dB, B.data(), B.size() * sizeof(float), zqMemcpyHostToDevice);
    zqMemcpy(dC, C.data(), C.size() * sizeof(float), zqMemcpyHostToDevice);

    zqblasLtHandle_t handle;
    zqblasLtMatmulDesc_t desc;
    zqblasLtMatrixLayout_t la, lb, lc;
    zqblasLtMatmulPreference_t pref;
    zqblasLtCreate(&handle);
    // Float inputs and output: compute type COMPUTE_32F, float scalars (host
    // memory: the descriptor's pointer mode is 0 by default).
    zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F);
    // Each layout describes the matrix as stored: type, rows, columns, leading dimension.
    zqblasLtMatrixLayoutCreate(&la, R_32F, m, k, m);
    zqblasLtMatrixLayoutCreate(&lb, R_32F, k, n, k);
    zqblasLtMatrixLayoutCreate(&lc, R_32F, m, n, m);

    // Ask for an algorithm that fits in 32 MiB of workspace, and give the call that workspace.
    const uint64_t workspaceBytes = 32u << 20;
    zqblasLtMatmulPreferenceCreate(&pref);
    zqblasLtMatmulPreferenceSetAttribute(pref, ZQBLASLT_MATMUL_PREF_MAX_WORKSPACE_BYTES, &workspaceBytes,
                                         sizeof workspaceBytes);
    zqblasLtMatmulHeuristicResult_t result = {};
    int found = 0;
    zqblasStatus_t status =
        zqblasLtMatmulAlgoGetHeuristic(handle, desc, la, lb, lc, lc, pref, 1, &result, &found);
    void* workspace = nullptr;
    zqMalloc(&workspace, workspaceBytes);
    if (status == ZQBLAS_STATUS_SUCCESS && found > 0)
        status = zqblasLtMatmul(handle, desc, &alpha, dA, la, dB, lb, &beta, dC, lc, dD, lc, &result.algo,
                                workspace, workspaceBytes, nullptr);

    // The call only enqueues the work: wait for the stream before reading D.
    std::vector<float> D(C.size());
    zqStreamSynchronize(nullptr);
    zqMemcpy(D.data(), dD, D.size() * sizeof(float), zqMemcpyDeviceToHost);

    // Small integers times 0.5 and 2: every sum is exact, so D must equal the loop's result.
    double worst = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            double sum = 0;
            for (int p = 0; p < k; ++p) sum += double(A[i + size_t(p) * m]) * double(B[p + size_t(j) * k]);
            const double want = alpha * sum + beta * double(C[i + size_t(j) * m]);
            worst = std::fmax(worst, std::fabs(double(D[i + size_t(j) * m]) - want));
        }

    zqFree(workspace);
    zqblasLtMatmulPreferenceDestroy(pref);
    zqblasLtMatrixLayoutDestroy(la);
    zqblasLtMatrixLayoutDestroy(lb);
    zqblasLtMatrixLayoutDestroy(lc);
    zqblasLtMatmulDescDestroy(desc);
    zqblasLtDestroy(handle);
    zqFree(dA);
    zqFree(dB);
    zqFree(dC);
    zqFree(dD);

    if (status != ZQBLAS_STATUS_SUCCESS) {
        std::printf("matmul: %s\n", zqblasLtGetStatusName(status));
        return 1;
    }
    std::printf("matmul %dx%dx%d: largest difference from a host loop %g\n", m, n, k, worst);
    return worst == 0 ? 0 : 1;
}
