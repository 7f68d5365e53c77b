// What the examples share: device copies of host vectors and small test values.
#pragma once

#include <cstdio>
#include <vector>

#include <zqblasLt.h>

namespace example {

// A device copy of a host vector on the current device, freed with the object.
template <class T>
struct DeviceCopy {
    T* ptr = nullptr;
    size_t count;
    explicit DeviceCopy(const std::vector<T>& host) : count(host.size())
    {
        if (zqMalloc(reinterpret_cast<void**>(&ptr), count * sizeof(T)) == zqSuccess)
            zqMemcpy(ptr, host.data(), count * sizeof(T), zqMemcpyHostToDevice);
    }
    ~DeviceCopy() { zqFree(ptr); }
    DeviceCopy(const DeviceCopy&) = delete;
    DeviceCopy& operator=(const DeviceCopy&) = delete;
    // The contents once the work queued on `stream` is done.
    std::vector<T> read(zqStream_t stream = nullptr) const
    {
        zqStreamSynchronize(stream);
        std::vector<T> host(count);
        zqMemcpy(host.data(), ptr, count * sizeof(T), zqMemcpyDeviceToHost);
        return host;
    }
};

// Small integers in [-2, 2]: sums of their products stay exact in float and in
// half, so these results must equal a host loop's exactly.
inline std::vector<float> small_values(size_t count, int seed)
{
    std::vector<float> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = float(int((i * 7 + size_t(seed) * 3) % 5) - 2);
    return v;
}

inline std::vector<__half> to_half(const std::vector<float>& v)
{
    std::vector<__half> h;
    for (float x : v) h.push_back(zq::float_to_half(x));
    return h;
}

// D = act(alpha * op(A) * B + beta * D + bias) with a matmul descriptor for the
// bias epilogue `epilogue`, in place (D serves as C too): A is op(A)'s k x m
// (opA T) or m x k (opA N) matrix, B k x n, D m x n, all of element type
// `type`, column-major and dense, with float scalars and compute.
inline zqblasStatus_t matmul_bias_in_place(zqblasLtHandle_t handle, zqblasLtEpilogue_t epilogue,
                                           tovaDataType_t type, zqblasOperation_t opA, int m, int n, int k,
                                           float alpha, const void* A, const void* B, float beta, void* D,
                                           const void* bias)
{
    zqblasLtMatmulDesc_t desc = nullptr;
    zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F);
    zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_TRANSA, &opA, sizeof opA);
    zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_EPILOGUE, &epilogue, sizeof epilogue);
    zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_BIAS_POINTER, &bias, sizeof bias);
    const int rowsA = opA == ZQBLAS_OP_N ? m : k;
    zqblasLtMatrixLayout_t la = nullptr, lb = nullptr, ld = nullptr;
    zqblasLtMatrixLayoutCreate(&la, type, rowsA, opA == ZQBLAS_OP_N ? k : m, rowsA);
    zqblasLtMatrixLayoutCreate(&lb, type, k, n, k);
    zqblasLtMatrixLayoutCreate(&ld, type, m, n, m);
    const zqblasStatus_t status =
        zqblasLtMatmul(handle, desc, &alpha, A, la, B, lb, &beta, D, ld, D, ld, nullptr, nullptr, 0, nullptr);
    zqblasLtMatrixLayoutDestroy(la);
    zqblasLtMatrixLayoutDestroy(lb);
    zqblasLtMatrixLayoutDestroy(ld);
    zqblasLtMatmulDescDestroy(desc);
    return status;
}

// Prints the outcome; 0 when the call succeeded and the result matched.
inline int report(const char* what, zqblasStatus_t status, double worst, double tolerance = 0.0)
{
    if (status != ZQBLAS_STATUS_SUCCESS) {
        std::printf("%s: %s\n", what, zqblasLtGetStatusName(status));
        return 1;
    }
    std::printf("%s: largest difference from a host loop %g (allowed %g)\n", what, worst, tolerance);
    return worst <= tolerance ? 0 : 1;
}

}  // namespace example
