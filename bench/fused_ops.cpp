// The fused epilogues as a user calls them: zqblasLtMatmul with an epilogue
// beside OpenBLAS on float copies of the operands, the product by cblas_sgemm
// and the epilogue by a plain loop, in the same run. One row per case.
//   half EPILOGUE_RELU_BIAS at 2048^3: goal ratio >= 0.9
//   int8 EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS at 2048^3 (GOPS over the
//   peer's GFLOPS): goal ratio >= 1.0
// Prints the processor, the OpenBLAS core and its thread count.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zq_types.h>
#include <zqblasLt.h>

#include "device_array.h"
#include "gflops_report.h"
#include "random_values.h"
#include "square_matmul.h"

namespace {

constexpr int kN = 2048;

std::vector<__half> to_half(const std::vector<float>& v)
{
    std::vector<__half> h(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        h[i] = zq::float_to_half(v[i]);
    return h;
}

std::vector<int8_t> to_int8(const std::vector<float>& v)
{
    std::vector<int8_t> q(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        q[i] = static_cast<int8_t>(v[i] * 127.0f);
    return q;
}

// Times one product with its epilogue: the bias of D's type, set whether the
// epilogue reads it or not.
template <class Ti, class To>
void time_product(benchmark::State& state, SquareMatmul<Ti, To, float>& product, zqblasLtEpilogue_t epilogue,
                  const void* bias)
{
    zqblasLtMatmulDescSetAttribute(product.desc(), ZQBLASLT_MATMUL_DESC_EPILOGUE, &epilogue, sizeof epilogue);
    zqblasLtMatmulDescSetAttribute(product.desc(), ZQBLASLT_MATMUL_DESC_BIAS_POINTER, &bias, sizeof bias);
    if (product.run() != ZQBLAS_STATUS_SUCCESS)
        state.SkipWithError("zqblasLtMatmul failed");
    for (auto _ : state)
        product.run();
    set_gflops(state, kN);
}

void half_relu_bias(benchmark::State& state, zqblasLtEpilogue_t epilogue)
{
    SquareMatmul<__half, __half, float> product(kN, {R_16F, R_16F, ZQBLAS_COMPUTE_32F, R_32F},
                                                to_half(random_floats(size_t(kN) * kN, 1)),
                                                to_half(random_floats(size_t(kN) * kN, 2)),
                                                to_half(random_floats(size_t(kN) * kN, 3)));
    DeviceArray<__half> bias(to_half(random_floats(kN, 4)));
    time_product(state, product, epilogue, bias.get());
}

// int8 A and B, the int32 product quantised in place to int8 with ReLU and
// no bias term (bias mode none).
void int8_quant_relu(benchmark::State& state, zqblasLtEpilogue_t epilogue)
{
    SquareMatmul<int8_t, int32_t, float> product(kN, {R_8I, R_32I, ZQBLAS_COMPUTE_32I, R_32F},
                                                 to_int8(random_floats(size_t(kN) * kN, 1)),
                                                 to_int8(random_floats(size_t(kN) * kN, 2)),
                                                 std::vector<int32_t>(size_t(kN) * kN));
    DeviceArray<int32_t> bias{std::vector<int32_t>(kN)};
    time_product(state, product, epilogue, bias.get());
}

struct Case {
    const char* name;
    zqblasLtEpilogue_t epilogue;
    void (*run)(benchmark::State&, zqblasLtEpilogue_t);
    double goal;  // ours / peer
};
const Case kCases[] = {
    {"half relu_bias 2048", ZQBLASLT_EPILOGUE_RELU_BIAS, half_relu_bias, 0.9},
    {"int8 quant_relu 2048", ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS, int8_quant_relu, 1.0},
};

void BM_fused(benchmark::State& state, const Case& c)
{
    c.run(state, c.epilogue);
}

// The peer: the product in float, then D = max(D + bias, 0) column by column.
void BM_peer(benchmark::State& state, const Case&)
{
    const auto a = random_floats(size_t(kN) * kN, 1), b = random_floats(size_t(kN) * kN, 2);
    const auto bias = random_floats(kN, 4);
    auto d = random_floats(size_t(kN) * kN, 3);
    for (auto _ : state) {
        cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, kN, kN, kN, 1.0f, a.data(), kN, b.data(), kN, 0.0f,
                    d.data(), kN);
        for (int j = 0; j < kN; ++j)
            for (int i = 0; i < kN; ++i) {
                const float v = d[size_t(j) * kN + i] + bias[size_t(i)];
                d[size_t(j) * kN + i] = v > 0.0f ? v : 0.0f;
            }
    }
    set_gflops(state, kN);
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string("matmul/") + c.name).c_str(), BM_fused, c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("openblas/") + c.name).c_str(), BM_peer, c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    std::printf("%s; OpenBLAS core %s, %d OpenBLAS threads, %u hardware threads\n", processor().c_str(),
                openblas_get_corename(), openblas_get_num_threads(), std::thread::hardware_concurrency());
    CounterReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Case& c : kCases) {
        const double ours = reporter.values[std::string("matmul/") + c.name + "/real_time"];
        const double peer = reporter.values[std::string("openblas/") + c.name + "/real_time"];
        if (ours > 0 && peer > 0)
            std::printf("%s: zqblasLtMatmul / OpenBLAS + loop = %.1f / %.1f G(FL)OPS = %.3f (goal >= %.2f: %s)\n", c.name,
                        ours, peer, ours / peer, c.goal, ours / peer >= c.goal ? "met" : "not met");
    }
    benchmark::Shutdown();
    return 0;
}
