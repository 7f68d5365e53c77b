// The fused and collective functions under their exported names: each adapter
// reaches its service with every argument in place (results against double
// loops and exact integers), opens a call with the handle, and answers a null
// handle instead of following it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zq_runtime.h>
#include <zq_types.h>

#include "api/comm_exports.h"
#include "api/fused_exports.h"
#include "context/matmul_desc.h"

namespace {

// Device memory holding `host`, read back after the default stream drains.
template <class T>
struct Device {
    T* ptr = nullptr;
    size_t count;
    explicit Device(const std::vector<T>& host) : count(host.size())
    {
        EXPECT_EQ(zqMalloc(reinterpret_cast<void**>(&ptr), count * sizeof(T)), zqSuccess);
        std::memcpy(ptr, host.data(), count * sizeof(T));
    }
    ~Device() { zqFree(ptr); }
    Device(const Device&) = delete;
    std::vector<T> read() const
    {
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        return std::vector<T>(ptr, ptr + count);
    }
    void write(const std::vector<T>& host)
    {
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        std::memcpy(ptr, host.data(), count * sizeof(T));
    }
};

// Small integers: products and sums stay exact in half and float.
std::vector<float> values(size_t count, int seed, int spread = 5)
{
    std::vector<float> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = float(int((i * 7 + size_t(seed) * 3) % size_t(spread)) - spread / 2);
    return v;
}
std::vector<__half> halves(const std::vector<float>& v)
{
    std::vector<__half> h;
    for (float x : v) h.push_back(zq::float_to_half(x));
    return h;
}

class ExportedAdapters : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zqblasLtCreate(&handle_), ZQBLAS_STATUS_SUCCESS); }
    void TearDown() override { EXPECT_EQ(zqblasLtDestroy(handle_), ZQBLAS_STATUS_SUCCESS); }
    zqblasLtHandle_t handle_ = nullptr;
};

// D = relu(A * B + C + bias), half NN on the default kelp1000 device: the
// dispatcher and the major-10 variant run the fused kernel; float is refused
// with D untouched; a null handle is answered.
TEST_F(ExportedAdapters, ReluGeluBiasReachesTheFusedKernel)
{
    const int m = 64, n = 32, k = 16;
    const std::vector<float> A = values(size_t(m) * k, 1), B = values(size_t(k) * n, 2), C = values(size_t(m) * n, 3),
                             bias = values(size_t(m), 4);
    const float one = 1.0f;
    using Entry = decltype(&zqblaslt_matmul_relu_gelu_bias);
    const struct {
        const char* name;
        Entry entry;
        tovaDataType_t type;
        zqblasStatus_t expected;
    } cases[] = {
        {"dispatcher", zqblaslt_matmul_relu_gelu_bias, R_16F, ZQBLAS_STATUS_SUCCESS},
        {"major 10", zqblaslt_matmul_relu_gelu_bias_Kelp10, R_16F, ZQBLAS_STATUS_SUCCESS},
        {"float", zqblaslt_matmul_relu_gelu_bias, R_32F, ZQBLAS_STATUS_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device<__half> dA(halves(A)), dB(halves(B)), dC(halves(C)), dBias(halves(bias));
        Device<__half> dD(halves(std::vector<float>(size_t(m) * n, -7.0f)));
        EXPECT_EQ(c.entry(handle_, ZQBLAS_OP_N, ZQBLAS_OP_N, m, n, k, &one, dA.ptr, c.type, m, 0, dB.ptr, c.type, k, 0,
                          &one, dC.ptr, c.type, m, 0, dD.ptr, m, 0, dBias.ptr, 0, 1, ZQBLAS_COMPUTE_32F,
                          ZQBLASLT_EPILOGUE_RELU_BIAS, false),
                  c.expected);
        const std::vector<__half> D = dD.read();
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) {
                double sum = C[size_t(i + j * m)] + bias[size_t(i)];
                for (int p = 0; p < k; ++p) sum += double(A[size_t(i + p * m)]) * B[size_t(p + j * k)];
                const double expected = c.expected == ZQBLAS_STATUS_SUCCESS ? std::fmax(sum, 0.0) : -7.0;
                ASSERT_EQ(zq::half_to_float(D[size_t(i + j * m)]), expected) << i << ", " << j;
            }
    }
    zqblasLtContext* none = nullptr;
    EXPECT_EQ(zqblaslt_matmul_relu_gelu_bias_Kelp15(none, ZQBLAS_OP_N, ZQBLAS_OP_N, m, n, k, &one, nullptr, R_16F, m,
                                                    0, nullptr, R_16F, k, 0, &one, nullptr, R_16F, m, 0, nullptr, m, 0,
                                                    nullptr, 0, 1, ZQBLAS_COMPUTE_32F, ZQBLASLT_EPILOGUE_RELU, false),
              ZQBLAS_STATUS_NOT_INITIALIZED);
}

// int8 A and B with alpha 0.5, a per-row bias and ReLU: the int8 result equals
// relu(0.5 * sum + bias_i) truncated toward zero, from exact integer sums.
// C must be D; a null handle is answered.
TEST_F(ExportedAdapters, Int8QuantReachesItsRoutes)
{
    const int m = 8, n = 4, k = 16;
    std::vector<int8_t> A(size_t(m) * k), B(size_t(k) * n);
    for (size_t i = 0; i < A.size(); ++i) A[i] = int8_t(int(i * 5 % 7) - 3);
    for (size_t i = 0; i < B.size(); ++i) B[i] = int8_t(int(i * 3 % 7) - 3);
    std::vector<float> bias(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) bias[size_t(i)] = 1.25f * float(i - 4);
    Device<int8_t> dA(A), dB(B);
    Device<float> dBias(bias);
    Device<int8_t> dC(std::vector<int8_t>(size_t(m) * n, 99));
    const float alpha = 0.5f, beta = 0.0f;
    zqblasLtContext* handle = handle_;
    EXPECT_EQ(zqblaslt_matmul_int8_quant(handle, ZQBLAS_OP_N, ZQBLAS_OP_N, m, n, k, &alpha, dA.ptr, R_8I, m, 0, dB.ptr,
                                         R_8I, k, 0, &beta, dC.ptr, R_32I, m, 0, dC.ptr, m, 0, dBias.ptr, 0,
                                         ZQBLASLT_BIAS_MODE_ROW, 0, false, 0, 1.0f, 1, ZQBLAS_COMPUTE_32I,
                                         ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS),
              ZQBLAS_STATUS_SUCCESS);
    const auto expect_quantised = [&](const std::vector<int8_t>& C) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) {
                int64_t sum = 0;
                for (int p = 0; p < k; ++p) sum += int64_t{A[size_t(i + p * m)]} * B[size_t(p + j * k)];
                const double expected = std::trunc(std::fmax(0.5 * double(sum) + bias[size_t(i)], 0.0));
                ASSERT_EQ(double(C[size_t(i + j * m)]), expected) << i << ", " << j;
            }
    };
    expect_quantised(dC.read());

    // Each route called alone computes the same bytes; a fused route refuses,
    // with C untouched, what its kernels do not serve (k not a multiple of 8 on
    // the transposed form of major 10, any transposed A on major 15).
    const auto run_route = [&](const char* route, zqblasOperation_t opA, int kk) {
        const int ldaRoute = opA == ZQBLAS_OP_N ? m : kk;
        if (std::string(route) == "default")
            return zqblaslt_matmul_int8_quant_default(handle, opA, ZQBLAS_OP_N, m, n, kk, &alpha, dA.ptr, R_8I,
                                                      ldaRoute, 0, dB.ptr, R_8I, k, 0, &beta, dC.ptr, R_32I, m, 0,
                                                      dC.ptr, m, 0, dBias.ptr, 0, ZQBLASLT_BIAS_MODE_ROW, 0, false, 0,
                                                      1.0f, 1, ZQBLAS_COMPUTE_32I,
                                                      ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS);
        const auto fused = std::string(route) == "Kelp10" ? zqblaslt_matmul_int8_quant_Kelp10
                                                           : zqblaslt_matmul_int8_quant_Kelp15;
        return fused(handle, opA, ZQBLAS_OP_N, m, n, kk, &alpha, dA.ptr, R_8I, ldaRoute, 0, dB.ptr, R_8I, k, 0, &beta,
                     dC.ptr, R_32I, m, 0, dC.ptr, m, 0, dBias.ptr, 0, ZQBLASLT_BIAS_MODE_ROW, 0, false, 1.0f, 1,
                     ZQBLAS_COMPUTE_32I, ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS);
    };
    for (const char* route : {"Kelp10", "Kelp15", "default"}) {
        SCOPED_TRACE(route);
        dC.write(std::vector<int8_t>(size_t(m) * n, 99));
        ASSERT_EQ(run_route(route, ZQBLAS_OP_N, k), ZQBLAS_STATUS_SUCCESS);
        expect_quantised(dC.read());
    }
    for (const char* route : {"Kelp10", "Kelp15"}) {
        SCOPED_TRACE(route);
        dC.write(std::vector<int8_t>(size_t(m) * n, 99));
        EXPECT_EQ(run_route(route, ZQBLAS_OP_T, 12), ZQBLAS_STATUS_NOT_SUPPORTED);
        EXPECT_EQ(dC.read(), std::vector<int8_t>(size_t(m) * n, 99));
    }
    Device<int8_t> other(std::vector<int8_t>(size_t(m) * n, 0));
    EXPECT_EQ(zqblaslt_matmul_int8_quant(handle, ZQBLAS_OP_N, ZQBLAS_OP_N, m, n, k, &alpha, dA.ptr, R_8I, m, 0, dB.ptr,
                                         R_8I, k, 0, &beta, dC.ptr, R_32I, m, 0, other.ptr, m, 0, dBias.ptr, 0,
                                         ZQBLASLT_BIAS_MODE_ROW, 0, false, 0, 1.0f, 1, ZQBLAS_COMPUTE_32I,
                                         ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS),
              ZQBLAS_STATUS_INVALID_VALUE);
    zqblasLtContext* none = nullptr;
    EXPECT_EQ(zqblaslt_matmul_int8_quant(none, ZQBLAS_OP_N, ZQBLAS_OP_N, m, n, k, &alpha, nullptr, R_8I, m, 0, nullptr,
                                         R_8I, k, 0, &beta, nullptr, R_32I, m, 0, nullptr, m, 0, nullptr, 0,
                                         ZQBLASLT_BIAS_MODE_ROW, 0, false, 0, 1.0f, 1, ZQBLAS_COMPUTE_32I,
                                         ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS),
              ZQBLAS_STATUS_NOT_INITIALIZED);
}

// The tuning door on one rank: an all-gather over a single rank whose record
// asks for the normal road is the plain product; the door's checks answer
// before anything runs, and the check function answers 1111 for the valid request.
TEST_F(ExportedAdapters, CommTuningDoorRunsTheRecordItIsGiven)
{
    const int m = 32, n = 16, k = 24;
    const std::vector<float> A = values(size_t(m) * k, 5), B = values(size_t(k) * n, 6);
    Device<__half> dA(halves(A)), dB(halves(B));
    Device<uint64_t> words(std::vector<uint64_t>(4, 0));
    void* bufferList[1] = {dB.ptr};
    void* wordList[1] = {words.ptr};
    zqblasLtMatmulDesc_t desc = nullptr;
    ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F), ZQBLAS_STATUS_SUCCESS);
    const auto set = [desc](zqblasLtMatmulDescAttributes_t attribute, const auto& value) {
        ASSERT_EQ(zqblasLtMatmulDescSetAttribute(desc, attribute, &value, sizeof value), ZQBLAS_STATUS_SUCCESS);
    };
    set(ZQBLASLT_MATMUL_DESC_COMM_TYPE, int32_t(2));
    set(ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_NUM, int32_t(1));
    set(ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_INDEX, int32_t(0));
    set(ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_B, static_cast<void*>(bufferList));
    set(ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_BARRIER, static_cast<void*>(wordList));
    set(ZQBLASLT_MATMUL_DESC_COMM_AG_BARRIER_VALUE, int64_t(1));
    zqblaslt::fuse_tune::CommFuseKernelDescSolution normal;
    normal.normalMode = true;
    const float alpha = 2.0f, zero = 0.0f, one = 1.0f;

    struct Case {
        const char* name;
        int m;
        const float* beta;
        zqblasStatus_t expected;
    };
    const Case cases[] = {
        {"valid", m, &zero, ZQBLAS_STATUS_SUCCESS},
        {"beta not zero", m, &one, ZQBLAS_STATUS_NOT_SUPPORTED},
        {"negative m", -1, &zero, ZQBLAS_STATUS_INVALID_VALUE},
    };
    // D holds alpha * A * B, or its fill of -3 where nothing was to be written.
    const auto expectD = [&](const Device<__half>& dD, bool written) {
        const std::vector<__half> D = dD.read();
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) {
                double sum = 0.0;
                for (int p = 0; p < k; ++p) sum += double(A[size_t(i + p * m)]) * B[size_t(p + j * k)];
                const double expected = written ? alpha * sum : -3.0;
                ASSERT_EQ(zq::half_to_float(D[size_t(i + j * m)]), expected) << i << ", " << j;
            }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device<__half> dD(halves(std::vector<float>(size_t(m) * n, -3.0f)));
        EXPECT_EQ(zqblaslt_gemm_comm_fuse_export(handle_, nullptr, ZQBLAS_OP_N, ZQBLAS_OP_N, c.m, n, k, &alpha, dA.ptr,
                                                 R_16F, m, dB.ptr, R_16F, k, c.beta, dD.ptr, R_16F, m,
                                                 ZQBLAS_COMPUTE_32F, desc, normal),
                  c.expected);
        expectD(dD, c.expected == ZQBLAS_STATUS_SUCCESS);
    }
    _zqblaslt_impl_matmul_desc* record = zqblaslt::impl(desc);
    // The mode choice: a normal-mode record runs the request on the normal road
    // and answers its status; the default record answers 1111 (go on to the
    // fused driver) with nothing run.
    for (const bool normalMode : {false, true}) {
        SCOPED_TRACE(normalMode);
        Device<__half> dD(halves(std::vector<float>(size_t(m) * n, -3.0f)));
        zqblaslt::fuse_tune::CommFuseKernelDescSolution solution;
        solution.normalMode = normalMode;
        EXPECT_EQ(CheckIfNormalMode(handle_, nullptr, ZQBLAS_OP_N, ZQBLAS_OP_N, m, n, k, &alpha, dA.ptr, R_16F, m,
                                    dB.ptr, R_16F, k, &zero, dD.ptr, R_16F, m, ZQBLAS_COMPUTE_32F, record, nullptr,
                                    solution),
                  normalMode ? int(ZQBLAS_STATUS_SUCCESS) : 1111);
        expectD(dD, normalMode);
    }
    EXPECT_EQ(zqblaslt_gemm_comm_fuse_valid_input(handle_, nullptr, ZQBLAS_OP_N, ZQBLAS_OP_N, m, n, k, &alpha, dA.ptr,
                                                  R_16F, m, dB.ptr, R_16F, k, &zero, dB.ptr, R_16F, m,
                                                  ZQBLAS_COMPUTE_32F, record),
              1111);
    zqblasLtContext* none = nullptr;
    EXPECT_EQ(zqblaslt_communication_fusion(none, nullptr, ZQBLAS_OP_N, ZQBLAS_OP_N, m, n, k, &alpha, dA.ptr, R_16F, m,
                                            dB.ptr, R_16F, k, &zero, dB.ptr, R_16F, m, ZQBLAS_COMPUTE_32F, record,
                                            ZQBLASLT_EPILOGUE_DEFAULT, nullptr, normal),
              ZQBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(zqblasLtMatmulDescDestroy(desc), ZQBLAS_STATUS_SUCCESS);
}

}  // namespace
