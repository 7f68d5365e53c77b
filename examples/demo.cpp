// The demo: what a user of the library sees on this machine. Three requests,
// each checked against a plain host loop: a float matmul with the bias + ReLU
// epilogue in place, a half GEMM and a GEMV.
#include <cmath>
#include <cstdio>
#include <vector>

#include "example_support.h"

namespace {

using namespace example;

// Lists the devices and the library version, then runs three small computations on one shared
// handle. Each check makes its inputs with small_values, copies them to the device, calls the
// library, reads the result back and hands report the status and the largest absolute difference
// from a double-precision host loop. main stops with 1 if the listing or the handle creation
// fails, and otherwise returns 1 when the checks' results do not add up to zero.
int print_devices()
{
    int count = 0;
    // A count of zero is treated like a failed query, so main gives up before it creates a handle.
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
    // The statuses of these queries are not checked; the zeros give the printout defined values if
    // a query writes nothing.
    int major = 0, minor = 0, patch = 0;
    zqblasLtGetProperty(ZQBLASLT_MAJOR_VERSION, &major);
    zqblasLtGetProperty(ZQBLASLT_MINOR_VERSION, &minor);
    zqblasLtGetProperty(ZQBLASLT_PATCH_LEVEL, &patch);
    std::printf("zqblasLt %d.%d.%d, runtime version %lld\n", major, minor, patch,
                static_cast<long long>(zqblasLtGetTovartVersion()));
    return 0;
}

// D = relu(alpha * A^T * B + beta * C + bias), float, with C and D one buffer.
int matmul_bias_relu(zqblasLtHandle_t handle)
{
    const int m = 6, n = 4, k = 5;
    const float alpha = 2.0f, beta = 1.0f;
    // A is stored as k x m (5 x 6), because the product uses its transpose, which is 6 x 5. bias
    // has one value per row of D.
    const std::vector<float> A = small_values(size_t(k) * m, 1), B = small_values(size_t(k) * n, 2),
                             C = small_values(size_t(m) * n, 3), bias = small_values(size_t(m), 4);
    // dD starts as C and is overwritten with D. The host vector C keeps the old values, which the
    // reference below still needs.
    DeviceCopy<float> dA(A), dB(B), dD(C), dBias(bias);

    const zqblasStatus_t status = matmul_bias_in_place(handle, ZQBLASLT_EPILOGUE_RELU_BIAS, R_32F, ZQBLAS_OP_T, m, n,
                                                       k, alpha, dA.ptr, dB.ptr, beta, dD.ptr, dBias.ptr);
    const std::vector<float> D = dD.read();
    double worst = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            double sum = 0.0;
            // Row i of A^T is column i of the stored A, hence the step of k: for i = 2 and p = 3
            // this reads A[3 + 2 * 5] = A[13].
            for (int p = 0; p < k; ++p) sum += double(A[p + i * k]) * double(B[p + j * k]);
            // The clamp comes last, after beta * C and the bias: with sum = -3, C = 1 and bias = 2
            // the value is 2 * -3 + 1 + 2 = -3, so 0 is expected.
            const double expected = std::fmax(alpha * sum + beta * C[i + j * m] + bias[i], 0.0);
            worst = std::fmax(worst, std::fabs(expected - D[i + j * m]));
        }
    return report("float matmul, bias + ReLU epilogue, in place", status, worst);
}

// C = A * B in half precision with float accumulation.
int half_gemm(zqblasLtHandle_t handle)
{
    const int m = 16, n = 8, k = 12;
    const std::vector<float> A = small_values(size_t(m) * k, 5), B = small_values(size_t(k) * n, 6);
    // The output starts at -1 although beta is 0, so old contents leaking into the result, or
    // elements never written, would show up as a difference.
    DeviceCopy<__half> dA(to_half(A)), dB(to_half(B)), dC(to_half(std::vector<float>(size_t(m) * n, -1.0f)));
    const float alpha = 1.0f, beta = 0.0f;
    // Only storage is half: the compute type is float, and alpha and beta are passed as floats to
    // match. The leading dimensions m, k and m are the row counts of A, B and C, which are packed
    // without padding.
    const zqblasStatus_t status =
        zqblasLtGemmEx(handle, ZQBLAS_OP_N, ZQBLAS_OP_N, m, n, k, &alpha, dA.ptr, R_16F, m, dB.ptr, R_16F, k, &beta,
                       dC.ptr, R_16F, m, ZQBLAS_COMPUTE_32F, ZQBLAS_GEMM_DEFAULT);
    const std::vector<__half> C = dC.read();
    double worst = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            double sum = 0.0;
            for (int p = 0; p < k; ++p) sum += double(A[i + p * m]) * double(B[p + j * k]);
            // The reference is not rounded to half, so worst includes the rounding of the stored
            // result.
            worst = std::fmax(worst, std::fabs(sum - zq::half_to_float(C[i + j * m])));
        }
    return report("half GEMM", status, worst);
}

// y = alpha * A * x + beta * y in float.
int gemv(zqblasLtHandle_t handle)
{
    const int m = 7, n = 9;
    const std::vector<float> A = small_values(size_t(m) * n, 7), x = small_values(size_t(n), 8),
                             y = small_values(size_t(m), 9);
    // dy is both input and output; the host y stays unchanged for the reference.
    DeviceCopy<float> dA(A), dx(x), dy(y);
    const float alpha = 3.0f, beta = -1.0f;
    const zqblasStatus_t status = zqblaslt_for_zqblas_gemv(handle, ZQBLAS_OP_N, m, n, &alpha, 0, dA.ptr, 0, m, 0,
                                                           dx.ptr, 0, 1, 0, &beta, 0, dy.ptr, 0, 1, 0, 1, 'S', 'S',
                                                           'S', 'S');
    const std::vector<float> out = dy.read();
    double worst = 0.0;
    for (int i = 0; i < m; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j) sum += double(A[i + j * m]) * double(x[j]);
        // beta = -1 subtracts the old y: with sum = 2 and y = 5 the expected value is 3 * 2 - 5 =
        // 1.
        worst = std::fmax(worst, std::fabs(alpha * sum + beta * y[i] - out[i]));
    }
    return report("float GEMV", status, worst);
}

}  // namespace

int main()
{
    if (print_devices() != 0)
        return 1;
    zqblasLtHandle_t handle = nullptr;
    if (zqblasLtCreate(&handle) != ZQBLAS_STATUS_SUCCESS) {
        std::fprintf(stderr, "creating a handle failed\n");
        return 1;
    }
    // Addition evaluates all three calls, so one failed check does not keep the others from
    // running. The language leaves their order open, so no check may rely on another having run
    // first.
    const int failed = matmul_bias_relu(handle) + half_gemm(handle) + gemv(handle);
    // The checks' device copies are local to them and already gone here, so the handle goes last.
    zqblasLtDestroy(handle);
    return failed == 0 ? 0 : 1;
}
