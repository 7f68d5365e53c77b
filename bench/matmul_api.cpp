// The product as a user calls it: zqblasLtMatmul (default epilogue) in single
// precision at 2048^3 beside multi-threaded cblas_sgemm on the same machine in
// the same run (goal: ratio >= 0.95), and the latency of a tiny 8 x 8 x 8
// product, enqueue plus synchronisation (median microseconds, reported).
// Prints the OpenBLAS core and thread count.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zqblasLt.h>

#include "square_matmul.h"

namespace {

constexpr int kN = 2048;

std::vector<float> random_matrix(int rows, int cols, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(rows) * cols);
    for (auto& x : v)
        x = u(rng);
    return v;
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

// Each call timed alone; the median is what a user sees for a tiny product.
void BM_tiny_latency(benchmark::State& state)
{
    Matmul product(8);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        product.run();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
}

// The GFLOPS and medians of every run by name, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            for (const char* counter : {"GFLOPS", "median_us"})
                if (const auto it = r.counters.find(counter); it != r.counters.end())
                    values[r.benchmark_name()] = it->second.value;
    }
    std::map<std::string, double> values;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("matmul/sgemm 2048", BM_matmul)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("openblas/sgemm 2048", BM_openblas)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("matmul/tiny 8x8x8", BM_tiny_latency)->Iterations(2000)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    std::printf("OpenBLAS core %s, %d OpenBLAS threads, %u hardware threads\n", openblas_get_corename(),
                openblas_get_num_threads(), std::thread::hardware_concurrency());
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.values["matmul/sgemm 2048/real_time"];
    const double peer = reporter.values["openblas/sgemm 2048/real_time"];
    if (ours > 0 && peer > 0)
        std::printf("zqblasLtMatmul / cblas_sgemm at 2048^3: %.1f / %.1f GFLOPS = %.3f (goal >= 0.95: %s)\n", ours,
                    peer, ours / peer, ours / peer >= 0.95 ? "met" : "not met");
    std::printf("tiny 8x8x8 matmul, enqueue and synchronise: median %.1f us\n",
                reporter.values["matmul/tiny 8x8x8/iterations:2000/real_time"]);
    benchmark::Shutdown();
    return 0;
}
