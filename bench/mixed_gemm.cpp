// Mixed-precision products as a user calls them: zqblasLtMatmul with half,
// bf16 (compute 32F, 16-bit output) and int8 into int32 operands at
// m = n = k = 2048, beside cblas_sgemm at 2048 in the same run; prints the
// device profile (ZQ_PLATFORM_DEVICE) and each ratio to the sgemm figure.
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <zq_types.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zqblasLt.h>

#include "gflops_report.h"
#include "square_matmul.h"

namespace {

constexpr int kN = 2048;

template <class T>
std::vector<T> random_matrix(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<T> v(static_cast<size_t>(kN) * kN);
    for (auto& x : v) {
        // Chosen at compile time, so each instantiation compiles only the conversion that fits its
        // element type.
        if constexpr (std::is_same_v<T, __half>)
            x = zq::float_to_half(u(rng));
        else if constexpr (std::is_same_v<T, __tova_bfloat16>)
            x = zq::float_to_bf16(u(rng));
        else if constexpr (std::is_same_v<T, signed char>)
            x = static_cast<signed char>(127 * u(rng));
        else if constexpr (std::is_same_v<T, int>)
            x = 0;
        else
            x = u(rng);
    }
    return v;
}

// For kN = 2048 this counts 2 * 2048^3, about 17.18 billion operations per iteration, so an
// iteration of 0.1 s reports about 171.8 GFLOPS.
void set_rate(benchmark::State& state)
{
    set_gflops(state, kN);
}

// Ti and To set the element types of the host matrices, while ab and cd name the types to the
// library, so each pair must agree, as signed char with R_8I and int with R_32I do.
template <class Ti, class To, class Tc>
void BM_matmul(benchmark::State& state, tovaDataType_t ab, tovaDataType_t cd, zqblasComputeType_t compute,
               tovaDataType_t scale)
{
    SquareMatmul<Ti, To, Tc> product(kN, {ab, cd, compute, scale}, random_matrix<Ti>(1), random_matrix<Ti>(2),
                                     random_matrix<To>(3));
    // This untimed call checks the status, which the timed loop ignores, and keeps first-call
    // costs out of the rate. After SkipWithError the loop body does not run.
    if (product.run() != ZQBLAS_STATUS_SUCCESS)
        state.SkipWithError("zqblasLtMatmul failed");
    for (auto _ : state)
        product.run();
    set_rate(state);
}

void BM_openblas(benchmark::State& state)
{
    const auto a = random_matrix<float>(1), b = random_matrix<float>(2);
    auto c = random_matrix<float>(3);
    for (auto _ : state)
        cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, kN, kN, kN, 1.0f, a.data(), kN, b.data(), kN, 0.0f,
                    c.data(), kN);
    set_rate(state);
}


}  // namespace

int main(int argc, char** argv)
{
    // These strings are both registration names and lookup keys; UseRealTime appends "/real_time"
    // to them in the reported names.
    const char* names[] = {"matmul/half 2048", "matmul/bf16 2048", "matmul/int8 to int32 2048"};
    benchmark::RegisterBenchmark(names[0], BM_matmul<__half, __half, float>, R_16F, R_16F, ZQBLAS_COMPUTE_32F, R_32F)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(names[1], BM_matmul<__tova_bfloat16, __tova_bfloat16, float>, R_16BF, R_16BF,
                                 ZQBLAS_COMPUTE_32F, R_32F)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(names[2], BM_matmul<signed char, int, int>, R_8I, R_32I, ZQBLAS_COMPUTE_32I, R_32I)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("openblas/sgemm 2048", BM_openblas)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    const char* profile = std::getenv("ZQ_PLATFORM_DEVICE");
    std::printf("profile %s, OpenBLAS core %s, %d OpenBLAS threads, %u hardware threads\n",
                profile ? profile : "kelp1000 (default)", openblas_get_corename(), openblas_get_num_threads(),
                std::thread::hardware_concurrency());
    CounterReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A run left out by a benchmark filter has no entry, so operator[] yields 0 and the test below
    // skips its ratio instead of dividing by zero.
    const double peer = reporter.values["openblas/sgemm 2048/real_time"];
    for (const char* name : names) {
        const double ours = reporter.values[std::string(name) + "/real_time"];
        if (ours > 0 && peer > 0)
            std::printf("%s: %.1f GFLOPS, cblas_sgemm %.1f GFLOPS, ratio %.3f\n", name, ours, peer, ours / peer);
    }
    benchmark::Shutdown();
    return 0;
}
