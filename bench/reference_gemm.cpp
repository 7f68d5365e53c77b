// Single-precision throughput of the reference GEMM kernel beside OpenBLAS
// cblas_sgemm on the same machine, square problems, one batch, D = op(A) * op(B),
// for the untransposed layout and for each operand transposed alone (the layouts
// whose panels are packed by transposing). The reference kernel is what
// zqblasLtMatmul runs for the pedantic compute types, so the product goes through
// that entry with ZQBLAS_COMPUTE_32F_PEDANTIC. The built-in unaligned kernels
// (half and bf16 operands and single precision computed as tf32 into float D,
// int8 operands into int32 D) are what it runs on a kelp1500 device when the
// operands are not aligned for the module kernels: odd sizes and leading
// dimensions (1023, 2047), beside cblas_sgemm at the same sizes (plain single
// precision there hands off to the reference kernel). The program makes its
// device a kelp1500 (unless ZQ_PLATFORM_DEVICE says otherwise) before its first
// platform call. Prints GFLOPS (int8: GOPS) for both and the ratio to OpenBLAS
// per kernel, layout and size.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zq_types.h>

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

template <class T>
std::vector<T> random_elements(int m, int n, unsigned seed) {
    const std::vector<float> v = random_floats(static_cast<size_t>(m) * n, seed);
    std::vector<T> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        if constexpr (std::is_same_v<T, signed char>) out[i] = static_cast<signed char>(127 * v[i]);
        else if constexpr (std::is_same_v<T, __half>) out[i] = zq::float_to_half(v[i]);
        else if constexpr (std::is_same_v<T, __tova_bfloat16>) out[i] = zq::float_to_bf16(v[i]);
        else out[i] = v[i];
    }
    return out;
}

// A and B of TA, C and D of TD, scalars of TS, NN.
template <class TA, class TD, class TS, tovaDataType_t Type, tovaDataType_t DType, zqblasComputeType_t Compute>
void BM_unaligned(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    SquareMatmul<TA, TD, TS> product(n, {Type, DType, Compute, DType == R_32I ? R_32I : R_32F},
                                     random_elements<TA>(n, n, 1), random_elements<TA>(n, n, 2),
                                     std::vector<TD>(static_cast<size_t>(n) * n));
    for (auto _ : state)
        if (product.run() != ZQBLAS_STATUS_SUCCESS) {
            state.SkipWithError("zqblasLtMatmul failed");
            break;
        }
    state.counters["GFLOPS"] = benchmark::Counter(flops(n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// Names are BM_<library>_sgemm/<layout>/<size> and BM_unaligned_<types>/<size>.
#define ZQ_BENCH_LAYOUT(name, zqA, zqB, blasA, blasB)                                                           \
    BENCHMARK_CAPTURE(BM_reference_sgemm, name, zqA, zqB)                                                      \
        ->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();                        \
    BENCHMARK_CAPTURE(BM_openblas_sgemm, name, blasA, blasB)                                                   \
        ->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
ZQ_BENCH_LAYOUT(NN, ZQBLAS_OP_N, ZQBLAS_OP_N, CblasNoTrans, CblasNoTrans)
ZQ_BENCH_LAYOUT(TN, ZQBLAS_OP_T, ZQBLAS_OP_N, CblasTrans, CblasNoTrans)
ZQ_BENCH_LAYOUT(NT, ZQBLAS_OP_N, ZQBLAS_OP_T, CblasNoTrans, CblasTrans)
#undef ZQ_BENCH_LAYOUT
BENCHMARK_CAPTURE(BM_openblas_sgemm, NN, CblasNoTrans, CblasNoTrans)
    ->Arg(1023)->Arg(2047)->Unit(benchmark::kMillisecond)->UseRealTime();
#define ZQ_BENCH_UNALIGNED(name, ...)                                                          \
    BENCHMARK(BM_unaligned<__VA_ARGS__>)->Name("BM_unaligned_" name)->Arg(1023)->Arg(2047) \
        ->Unit(benchmark::kMillisecond)->UseRealTime();
ZQ_BENCH_UNALIGNED("half", __half, float, float, R_16F, R_32F, ZQBLAS_COMPUTE_32F)
ZQ_BENCH_UNALIGNED("bf16", __tova_bfloat16, float, float, R_16BF, R_32F, ZQBLAS_COMPUTE_32F)
ZQ_BENCH_UNALIGNED("tf32", float, float, float, R_32F, R_32F, ZQBLAS_COMPUTE_32F_FAST_TF32)
ZQ_BENCH_UNALIGNED("int8", signed char, int, int, R_8I, R_32I, ZQBLAS_COMPUTE_32I)
#undef ZQ_BENCH_UNALIGNED

}  // namespace

int main(int argc, char** argv) {
    // Read by the platform at its first use: nothing before this line may call it.
    setenv("ZQ_PLATFORM_DEVICE", "kelp1500", 0);
    // OpenBLAS on as many threads as the platform's pool runs the reference kernel's blocks on: every
    // core, or ZQ_PLATFORM_THREADS when it is set (on a busy machine one thread each compares the kernels).
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (const char* pool = std::getenv("ZQ_PLATFORM_THREADS"); pool && std::atoi(pool) > 0) threads = std::atoi(pool);
    openblas_set_num_threads(threads);
    benchmark::Initialize(&argc, argv);
    std::printf("%s; OpenBLAS core %s, %d OpenBLAS threads; device %s\n", processor().c_str(),
                openblas_get_corename(), openblas_get_num_threads(), std::getenv("ZQ_PLATFORM_DEVICE"));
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
    const std::string unaligned = "BM_unaligned_";
    for (const auto& [name, ours_gflops] : reporter.values) {
        if (name.rfind(unaligned, 0) != 0) continue;
        const std::string key = name.substr(unaligned.size(), name.rfind('/') - unaligned.size());
        const auto peer = reporter.values.find("BM_openblas_sgemm/NN/" + key.substr(key.find('/') + 1) + "/real_time");
        if (peer != reporter.values.end() && ours_gflops > 0 && peer->second > 0)
            std::printf("unaligned %s: %.1f GFLOPS, OpenBLAS %.1f GFLOPS, ratio %.3f\n", key.c_str(), ours_gflops,
                        peer->second, ours_gflops / peer->second);
    }
    benchmark::Shutdown();
    return 0;
}
