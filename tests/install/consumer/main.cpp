// A user's program of the installed package, built as C++17: the header, the
// library and the package agree on one version, and a small product is right.
#include <cstdio>
#include <cstring>
#include <vector>

#include <zqblasLt.h>

#if __cplusplus >= 202002L
#error "built as C++17 to show that the installed headers serve it"
#endif

// Checks the version first and then one small product computed on the device. Each check goes
// through expect, which prints a message and counts the failure but does not stop, so a single run
// reports each mismatch and the exit status is 1 if there was at least one. The data goes from
// host vectors to device buffers, through zqblasLtSgemm, and back into C once the stream has
// finished.
int main()
{
    int failures = 0;
    const auto expect = [&failures](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "consumer: %s\n", what);
            ++failures;
        }
    };

    // Starting at -1 means that a part the library leaves unwritten cannot match the header.
    int major = -1, minor = -1, patch = -1;
    zqblasLtGetProperty(ZQBLASLT_MAJOR_VERSION, &major);
    zqblasLtGetProperty(ZQBLASLT_MINOR_VERSION, &minor);
    zqblasLtGetProperty(ZQBLASLT_PATCH_LEVEL, &patch);
    expect(zqblasLtGetVersion() == ZQBLASLT_VERSION, "zqblasLtGetVersion differs from the header's version");
    expect(major == ZQBLASLT_VER_MAJOR && minor == ZQBLASLT_VER_MINOR && patch == ZQBLASLT_VER_PATCH,
           "zqblasLtGetProperty differs from the header's version");
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d", major, minor, patch);
    expect(std::strcmp(text, ZQ_PACKAGE_VERSION) == 0, "the package's version differs from the library's");

    // C = A * B, 3 x 2 x 4 in float, small integers: exact in any order.
    const int m = 3, n = 2, k = 4;
    std::vector<float> A(m * k), B(k * n), C(m * n, -1.0f);
    for (int i = 0; i < m * k; ++i) A[i] = float(i % 5 - 2);
    for (int i = 0; i < k * n; ++i) B[i] = float(i % 3 - 1);
    zqblasLtHandle_t handle = nullptr;
    expect(zqblasLtCreate(&handle) == ZQBLAS_STATUS_SUCCESS, "zqblasLtCreate failed");
    float *dA = nullptr, *dB = nullptr, *dC = nullptr;
    zqMalloc(reinterpret_cast<void**>(&dA), A.size() * sizeof(float));
    zqMalloc(reinterpret_cast<void**>(&dB), B.size() * sizeof(float));
    zqMalloc(reinterpret_cast<void**>(&dC), C.size() * sizeof(float));
    zqMemcpy(dA, A.data(), A.size() * sizeof(float), zqMemcpyHostToDevice);
    zqMemcpy(dB, B.data(), B.size() * sizeof(float), zqMemcpyHostToDevice);
    // With beta 0 the old contents of dC do not enter the result, so dC is never filled before the
    // call.
    const float alpha = 1.0f, beta = 0.0f;
    expect(zqblasLtSgemm(handle, ZQBLAS_OP_N, ZQBLAS_OP_N, m, n, k, &alpha, dA, m, dB, k, &beta, dC, m) ==
               ZQBLAS_STATUS_SUCCESS,
           "zqblasLtSgemm failed");
    zqStreamSynchronize(nullptr);
    zqMemcpy(C.data(), dC, C.size() * sizeof(float), zqMemcpyDeviceToHost);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            // All matrices are column-major. For i = 1, j = 0 the sum is (-1)(-1) + 2*0 + 0*1 +
            // (-2)(-1) = 3, which float holds exactly, so == is the right comparison.
            double sum = 0.0;
            for (int p = 0; p < k; ++p) sum += double(A[i + p * m]) * double(B[p + j * k]);
            expect(double(C[i + j * m]) == sum, "the product differs from the host loop");
        }
    zqFree(dA);
    zqFree(dB);
    zqFree(dC);
    zqblasLtDestroy(handle);
    if (failures == 0)
        std::printf("consumer: zqblasLt %s, product right\n", text);
    return failures == 0 ? 0 : 1;
}
