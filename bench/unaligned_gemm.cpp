// Throughput of the built-in unaligned GEMM kernels beside OpenBLAS sgemm in the
// same run: half and bf16 A and B with float C and D, and single precision
// computed as float or as tf32, NN, the widest kernel the chooser picks, at
// m = n = k = 1023 and 2047; and the same grids at k = 0, the fixed cost of the
// device model (launch, blocks, write-back). On a device of compute-capability
// major 15 zqblasLtMatmul runs the built-in unaligned kernels for sizes the
// module kernels' tiles do not divide (aligned sizes such as 1024 take the
// module kernels), so the program makes its device a kelp1500 before its first
// platform call and times odd sizes.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <zq_runtime.h>
#include <zq_types.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <zqblasLt.h>

#include "gflops_report.h"
#include "square_matmul.h"

namespace {

template <class T>
T from_float(float v) {
    if constexpr (std::is_same_v<T, __half>) return zq::float_to_half(v);
    else if constexpr (std::is_same_v<T, __tova_bfloat16>) return zq::float_to_bf16(v);
    else return v;
}

double flops(int n, int k) { return 2.0 * n * n * k; }

template <class T>
constexpr tovaDataType_t data_type() {
    if constexpr (std::is_same_v<T, __half>) return R_16F;
    else if constexpr (std::is_same_v<T, __tova_bfloat16>) return R_16BF;
    else return R_32F;
}

// A and B of TA, D of float, computed in float (tf32 when `tf32`).
template <class TA, bool tf32 = false>
void unaligned(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1));
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<TA> host(static_cast<size_t>(n) * std::max(n, k));
    for (auto& v : host) v = from_float<TA>(u(rng));
    const zqblasComputeType_t compute = tf32 ? ZQBLAS_COMPUTE_32F_FAST_TF32 : ZQBLAS_COMPUTE_32F;
    SquareMatmul<TA, float, float> product(n, n, k, {data_type<TA>(), R_32F, compute, R_32F}, host, host,
                                           std::vector<float>(static_cast<size_t>(n) * n));
    for (auto _ : state)
        if (product.run() != ZQBLAS_STATUS_SUCCESS) {
            state.SkipWithError("zqblasLtMatmul failed");
            break;
        }
    state.counters["GFLOPS"] = benchmark::Counter(flops(n, k) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void sgemm(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1));
    std::vector<float> a(static_cast<size_t>(n) * k, 0.5f), b(a), c(static_cast<size_t>(n) * n);
    for (auto _ : state) {
        cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, k, 1.0f, a.data(), n, b.data(), k, 0.0f,
                    c.data(), n);
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["GFLOPS"] = benchmark::Counter(flops(n, k) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(unaligned<__half>)->Name("b16_half_float_nn")->Args({1023, 1023})->Args({2047, 2047})->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(unaligned<__tova_bfloat16>)->Name("b16_bf16_float_nn")->Args({1023, 1023})->Args({2047, 2047})
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(unaligned<float>)->Name("b32_float_nn")->Args({1023, 1023})->Args({2047, 2047})->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(unaligned<float, true>)->Name("b32_tf32_nn")->Args({1023, 1023})->Args({2047, 2047})->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(sgemm)->Name("openblas_sgemm")->Args({1023, 1023})->Args({2047, 2047})->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(unaligned<__half>)->Name("b16_half_float_nn_k0")->Args({1023, 0})->Args({2047, 0})->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Keeps the real time of every run by name, to print the ratios at the end.
class Recorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    // Read by the platform at its first use: nothing before this line may call it.
    setenv("ZQ_PLATFORM_DEVICE", "kelp1500", 1);
    benchmark::Initialize(&argc, argv);
    int device = 0, major = 0, minor = 0;
    zqGetDevice(&device);
    zqDeviceGetAttribute(&major, zqDevAttrComputeCapabilityMajor, device);
    zqDeviceGetAttribute(&minor, zqDevAttrComputeCapabilityMinor, device);
    std::printf("%s; OpenBLAS core: %s, %d OpenBLAS threads; device kelp1500, compute capability %d.%d\n",
                processor().c_str(), openblas_get_corename(), openblas_get_num_threads(), major, minor);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    for (const char* size : {"1023/1023", "2047/2047"}) {
        const auto blas = recorder.seconds.find(std::string("openblas_sgemm/") + size + "/real_time");
        if (blas == recorder.seconds.end()) continue;
        for (const char* kind : {"b16_half_float_nn", "b16_bf16_float_nn", "b32_float_nn", "b32_tf32_nn"}) {
            const auto ours = recorder.seconds.find(std::string(kind) + "/" + size + "/real_time");
            if (ours != recorder.seconds.end())
                std::printf("%s %s: %.2fx the speed of cblas_sgemm (goal 0.3x)\n", kind, size,
                            blas->second / ours->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
