// The product as a user calls it: zqblasLtMatmul (default epilogue) in single
// precision at 2048^3 beside multi-threaded cblas_sgemm on the same machine in
// the same run (goal: ratio >= 0.95), and the latency of a tiny 8 x 8 x 8
// product and of a 64 x 64 GEMV, enqueue plus synchronisation (median
// microseconds, goal <= 5 us for the tiny product), and the processor time a
// process holding a handle and an idle stream uses over 2 s (goal < 1% of a
// core). Prints the OpenBLAS core and thread count.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <zqblasLt.h>

#include "square_matmul.h"
#include "gflops_report.h"
#include "random_values.h"

namespace {

constexpr int kN = 2048;

std::vector<float> random_matrix(int rows, int cols, unsigned seed)
{
    return random_floats(static_cast<size_t>(rows) * cols, seed);
}

// One square single-precision product D = A * B + 0 * D through the public API.
class Matmul : public SquareMatmul<float, float, float> {
public:
    explicit Matmul(int n)
        : SquareMatmul(n, {R_32F, R_32F, ZQBLAS_COMPUTE_32F, R_32F}, random_matrix(n, n, 1), random_matrix(n, n, 2),
                       random_matrix(n, n, 3))
    {
    }
};

void BM_matmul(benchmark::State& state)
{
    Matmul product(kN);
    if (product.run() != ZQBLAS_STATUS_SUCCESS)
        state.SkipWithError("zqblasLtMatmul failed");
    for (auto _ : state)
        product.run();
    state.counters["GFLOPS"] =
        benchmark::Counter(2.0 * kN * kN * double(kN) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_openblas(benchmark::State& state)
{
    const auto a = random_matrix(kN, kN, 1), b = random_matrix(kN, kN, 2);
    auto c = random_matrix(kN, kN, 3);
    for (auto _ : state)
        cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, kN, kN, kN, 1.0f, a.data(), kN, b.data(), kN, 0.0f,
                    c.data(), kN);
    state.counters["GFLOPS"] =
        benchmark::Counter(2.0 * kN * kN * double(kN) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// y = A x with A of 64 x 64, float, through zqblasLtMatmul (m = 64, n = 1).
class Gemv : public SquareMatmul<float, float, float> {
public:
    Gemv()
        : SquareMatmul(64, 1, 64, {R_32F, R_32F, ZQBLAS_COMPUTE_32F, R_32F}, random_matrix(64, 64, 4),
                       random_matrix(64, 1, 5), random_matrix(64, 1, 6))
    {
    }
};

// Each call timed alone; the median is what a user sees for a small product.
template <class Product>
void BM_latency(benchmark::State& state, std::unique_ptr<Product> product)
{
    if (product->run() != ZQBLAS_STATUS_SUCCESS)
        state.SkipWithError("zqblasLtMatmul failed");
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        product->run();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
}

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Processor time of the whole process over 2 s while a handle and a stream that
// has run a product sit idle, in percent of one core.
double idle_core_percent()
{
    Matmul product(8);
    product.run();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past every spin bound
    const double before = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return (cpu_seconds() - before) / 2.0 * 100.0;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("matmul/sgemm 2048", BM_matmul)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("openblas/sgemm 2048", BM_openblas)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("matmul/tiny 8x8x8", [](benchmark::State& state) {
        BM_latency(state, std::make_unique<Matmul>(8));
    })->Iterations(2000)->UseRealTime();
    benchmark::RegisterBenchmark("matmul/gemv 64x64", [](benchmark::State& state) {
        BM_latency(state, std::make_unique<Gemv>());
    })->Iterations(2000)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    std::printf("OpenBLAS core %s, %d OpenBLAS threads, %u hardware threads\n", openblas_get_corename(),
                openblas_get_num_threads(), std::thread::hardware_concurrency());
    CounterReporter reporter({"GFLOPS", "median_us"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.values["matmul/sgemm 2048/real_time"];
    const double peer = reporter.values["openblas/sgemm 2048/real_time"];
    if (ours > 0 && peer > 0)
        std::printf("zqblasLtMatmul / cblas_sgemm at 2048^3: %.1f / %.1f GFLOPS = %.3f (goal >= 0.95: %s)\n", ours,
                    peer, ours / peer, ours / peer >= 0.95 ? "met" : "not met");
    std::printf("tiny 8x8x8 matmul, enqueue and synchronise: median %.1f us\n",
                reporter.values["matmul/tiny 8x8x8/iterations:2000/real_time"]);
    std::printf("64 x 64 GEMV matmul, enqueue and synchronise: median %.1f us\n",
                reporter.values["matmul/gemv 64x64/iterations:2000/real_time"]);
    const double idle = idle_core_percent();
    std::printf("idle handle and stream over 2 s: %.2f%% of a core (goal < 1%%: %s)\n", idle,
                idle < 1.0 ? "met" : "not met");
    benchmark::Shutdown();
    return 0;
}
