// Single-precision throughput of the reference GEMM kernel beside OpenBLAS
// cblas_sgemm on the same machine, square problems, one batch, D = op(A) * op(B) + C,
// for the untransposed layout and for each operand transposed alone (the layouts
// whose panels are packed by transposing). Prints GFLOPS for both and the ratio
// reference / OpenBLAS per layout and size.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <zq_runtime.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device_array.h"
#include "gemm/reference/reference_gemm.h"

namespace {

std::vector<float> random_matrix(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(n) * n);
    for (auto& x : v) x = u(rng);
    return v;
}

double flops(int n) { return 2.0 * n * n * n; }

void BM_reference_sgemm(benchmark::State& state, zqblasOperation_t opA, zqblasOperation_t opB) {
    const int n = static_cast<int>(state.range(0));
    DeviceArray<float> a(random_matrix(n, 1)), b(random_matrix(n, 2)), c(random_matrix(n, 3)), d(random_matrix(n, 4));
    zqStream_t stream = nullptr;
    zqStreamCreate(&stream);
    for (auto _ : state) {
        launch_gemm_comm<false, float, const float, float>(opA, opB, n, n, n, 1.0f, a.get(), n, 0, 0,
                                                           b.get(), n, 0, 0, 1.0f, c.get(), n, 0, 0, d.get(), n,
                                                           0, 0, 1, stream);
        zqStreamSynchronize(stream);
    }
    zqStreamDestroy(stream);
    state.counters["GFLOPS"] = benchmark::Counter(flops(n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_openblas_sgemm(benchmark::State& state, CBLAS_TRANSPOSE opA, CBLAS_TRANSPOSE opB) {
    const int n = static_cast<int>(state.range(0));
    const auto a = random_matrix(n, 1), b = random_matrix(n, 2), c = random_matrix(n, 3);
    std::vector<float> d(c.size());
    for (auto _ : state) {
        d = c;
        cblas_sgemm(CblasColMajor, opA, opB, n, n, n, 1.0f, a.data(), n, b.data(), n, 1.0f,
                    d.data(), n);
        benchmark::DoNotOptimize(d.data());
    }
    state.counters["GFLOPS"] = benchmark::Counter(flops(n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// Names are BM_<library>_sgemm/<layout>/<size>.
#define ZQ_BENCH_LAYOUT(name, zqA, zqB, blasA, blasB)                                                           \
    BENCHMARK_CAPTURE(BM_reference_sgemm, name, zqA, zqB)                                                      \
        ->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();                        \
    BENCHMARK_CAPTURE(BM_openblas_sgemm, name, blasA, blasB)                                                   \
        ->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
ZQ_BENCH_LAYOUT(NN, ZQBLAS_OP_N, ZQBLAS_OP_N, CblasNoTrans, CblasNoTrans)
ZQ_BENCH_LAYOUT(TN, ZQBLAS_OP_T, ZQBLAS_OP_N, CblasTrans, CblasNoTrans)
ZQ_BENCH_LAYOUT(NT, ZQBLAS_OP_N, ZQBLAS_OP_T, CblasNoTrans, CblasTrans)
#undef ZQ_BENCH_LAYOUT

// Console output plus the GFLOPS of every run, keyed by layout and size, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            const auto slash = name.find('/');
            const auto it = r.counters.find("GFLOPS");
            if (slash == std::string::npos || it == r.counters.end()) continue;
            const auto sizeEnd = name.find('/', name.find('/', slash + 1) + 1);
            const std::string key = name.substr(slash + 1, sizeEnd == std::string::npos ? sizeEnd : sizeEnd - slash - 1);
            auto& entry = results[key];
            (name.rfind("BM_reference", 0) == 0 ? entry.first : entry.second) = it->second.value;
        }
    }
    std::map<std::string, std::pair<double, double>> results;  // layout/size -> (reference, OpenBLAS)
};

}  // namespace

int main(int argc, char** argv) {
    // OpenBLAS on every core, as the reference kernel's blocks spread over the platform's pool.
    openblas_set_num_threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [key, g] : reporter.results)
        if (g.first > 0 && g.second > 0)
            std::printf("%s: reference %.1f GFLOPS, OpenBLAS %.1f GFLOPS, ratio %.3f\n", key.c_str(), g.first,
                        g.second, g.first / g.second);
    benchmark::Shutdown();
    return 0;
}
