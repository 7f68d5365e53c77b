// Single-precision throughput of the reference GEMM kernel beside OpenBLAS
// cblas_sgemm on the same machine, square problems, one batch, D = op(A) * op(B),
// for the untransposed layout and for each operand transposed alone (the layouts
// whose panels are packed by transposing). The reference kernel is what
// zqblasLtMatmul runs for the pedantic compute types, so the product goes through
// that entry with ZQBLAS_COMPUTE_32F_PEDANTIC. Prints GFLOPS for both and the
// ratio reference / OpenBLAS per layout and size.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zqblasLt.h>

#include "gflops_report.h"
#include "random_values.h"
#include "square_matmul.h"

namespace {

std::vector<float> random_matrix(int n, unsigned seed) {
    return random_floats(static_cast<size_t>(n) * n, seed);
}

double flops(int n) { return 2.0 * n * n * n; }

void BM_reference_sgemm(benchmark::State& state, zqblasOperation_t opA, zqblasOperation_t opB) {
    const int n = static_cast<int>(state.range(0));
    SquareMatmul<float, float, float> product(n, {R_32F, R_32F, ZQBLAS_COMPUTE_32F_PEDANTIC, R_32F},
                                              random_matrix(n, 1), random_matrix(n, 2), random_matrix(n, 4));
    // Square operands keep their layouts under either operation.
    zqblasLtMatmulDescSetAttribute(product.desc(), ZQBLASLT_MATMUL_DESC_TRANSA, &opA, sizeof opA);
    zqblasLtMatmulDescSetAttribute(product.desc(), ZQBLASLT_MATMUL_DESC_TRANSB, &opB, sizeof opB);
    for (auto _ : state)
        if (product.run() != ZQBLAS_STATUS_SUCCESS) {
            state.SkipWithError("zqblasLtMatmul failed");
            break;
        }
    state.counters["GFLOPS"] = benchmark::Counter(flops(n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_openblas_sgemm(benchmark::State& state, CBLAS_TRANSPOSE opA, CBLAS_TRANSPOSE opB) {
    const int n = static_cast<int>(state.range(0));
    const auto a = random_matrix(n, 1), b = random_matrix(n, 2);
    std::vector<float> d = random_matrix(n, 4);
    for (auto _ : state) {
        cblas_sgemm(CblasColMajor, opA, opB, n, n, n, 1.0f, a.data(), n, b.data(), n, 0.0f,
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

}  // namespace

int main(int argc, char** argv) {
    // OpenBLAS on as many threads as the platform's pool runs the reference kernel's blocks on: every
    // core, or ZQ_PLATFORM_THREADS when it is set (on a busy machine one thread each compares the kernels).
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (const char* pool = std::getenv("ZQ_PLATFORM_THREADS"); pool && std::atoi(pool) > 0) threads = std::atoi(pool);
    openblas_set_num_threads(threads);
    benchmark::Initialize(&argc, argv);
    std::printf("%s; OpenBLAS core %s, %d OpenBLAS threads\n", processor().c_str(), openblas_get_corename(),
                openblas_get_num_threads());
    CounterReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Runs are named BM_<library>_sgemm/<layout>/<size>/real_time; the ratio pairs them by layout and size.
    const std::string ours = "BM_reference_sgemm/";
    for (const auto& [name, reference] : reporter.values) {
        if (name.rfind(ours, 0) != 0) continue;
        const std::string key = name.substr(ours.size(), name.rfind('/') - ours.size());
        const auto peer = reporter.values.find("BM_openblas_sgemm/" + name.substr(ours.size()));
        if (peer != reporter.values.end() && reference > 0 && peer->second > 0)
            std::printf("%s: reference %.1f GFLOPS, OpenBLAS %.1f GFLOPS, ratio %.3f\n", key.c_str(), reference,
                        peer->second, reference / peer->second);
    }
    benchmark::Shutdown();
    return 0;
}
