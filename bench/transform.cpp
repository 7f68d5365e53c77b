// The matrix layout transform as a user calls it: a 4096 x 4096 float matrix
// from column to row order, scaled by alpha (zqblasLtMatrixTransform, no B),
// beside OpenBLAS cblas_somatcopy doing the same transpose-and-scale on the
// same machine in the same run (goal: ratio >= 0.8). Throughput in GB/s of
// bytes read plus bytes written. Prints the processor, the OpenBLAS core and
// thread count.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zqblasLt.h>
#include <zq_runtime.h>

#include "device_array.h"
#include "gflops_report.h"
#include "random_values.h"

namespace {

// Times the same transpose-and-scale twice, once through the device library and once on host
// memory, and prints the ratio of the two throughputs. Transform owns the device side: its
// constructor prepares buffers, stream, descriptor and layouts, and run() performs one complete
// transform. The two BM_ functions turn their iterations into a GB/s counter. main gets those
// counters back from the reporter by benchmark name, so a renamed registration needs the same
// change in the lookup.
constexpr int kN = 4096;
constexpr float kAlpha = 2.5f;
// 2 * 4096 * 4096 * 4 = 134217728 bytes, about 0.134 GB per iteration; an iteration of 10 ms would
// therefore count as 13.4 GB/s.
constexpr double kBytes = 2.0 * kN * double(kN) * sizeof(float);  // read A, write C

std::vector<float> random_matrix(unsigned seed)
{
    return random_floats(size_t(kN) * kN, seed);
}

// C (row order) = alpha A (column order) through the public entry.
class Transform {
public:
    Transform() : a_(random_matrix(1)), c_(std::vector<float>(size_t(kN) * kN))
    {
        zqblasLtCreate(&handle_);
        zqStreamCreate(&stream_);
        zqblasLtMatrixTransformDescCreate(&desc_, R_32F);
        zqblasLtMatrixLayoutCreate(&layoutA_, R_32F, kN, kN, kN);
        zqblasLtMatrixLayoutCreate(&layoutC_, R_32F, kN, kN, kN);
        // Only C gets an order attribute, and that difference between the layouts is what makes
        // this a transpose in memory: element (1, 2) is read from A at 1 + 2 * 4096 = 8193 and
        // written to C at 1 * 4096 + 2 = 4098.
        const zqblasLtOrder_t row = ZQBLASLT_ORDER_ROW;
        zqblasLtMatrixLayoutSetAttribute(layoutC_, ZQBLASLT_MATRIX_LAYOUT_ORDER, &row, sizeof row);
    }
    ~Transform()
    {
        zqblasLtMatrixLayoutDestroy(layoutC_);
        zqblasLtMatrixLayoutDestroy(layoutA_);
        zqblasLtMatrixTransformDescDestroy(desc_);
        zqStreamDestroy(stream_);
        zqblasLtDestroy(handle_);
    }
    // A copy would hold the same raw handles, and both destructors would destroy them.
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    zqblasStatus_t run()
    {
        const float beta = 0.0f;
        const zqblasStatus_t status = zqblasLtMatrixTransform(handle_, desc_, &kAlpha, a_.get(), layoutA_, &beta,
                                                              nullptr, nullptr, c_.get(), layoutC_, stream_);
        // The wait puts the device work inside the timed iteration; status only tells how the call
        // itself returned.
        zqStreamSynchronize(stream_);
        return status;
    }

private:
    DeviceArray<float> a_, c_;
    zqblasLtHandle_t handle_ = nullptr;
    zqStream_t stream_ = nullptr;
    zqblasLtMatrixTransformDesc_t desc_ = nullptr;
    zqblasLtMatrixLayout_t layoutA_ = nullptr, layoutC_ = nullptr;
};

void BM_transform(benchmark::State& state)
{
    Transform transform;
    // This untimed run checks the status once and keeps first-call costs out of the measurement.
    // After SkipWithError the loop below runs no iterations.
    if (transform.run() != ZQBLAS_STATUS_SUCCESS)
        state.SkipWithError("zqblasLtMatrixTransform failed");
    for (auto _ : state)
        transform.run();
    state.counters["GB/s"] = benchmark::Counter(kBytes * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_openblas(benchmark::State& state)
{
    // Seed 1 is also what Transform uses for A, so both sides transpose the same values. Both
    // buffers are allocated before timing starts.
    const auto a = random_matrix(1);
    std::vector<float> c(size_t(kN) * kN);
    for (auto _ : state)
        cblas_somatcopy(CblasColMajor, CblasTrans, kN, kN, kAlpha, a.data(), kN, c.data(), kN);
    state.counters["GB/s"] = benchmark::Counter(kBytes * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv)
{
    // Wall time is needed because work on other threads would not show in the main thread's CPU
    // time. UseRealTime also appends "/real_time" to the name, which the lookup in main includes.
    benchmark::RegisterBenchmark("transform/float col->row 4096", BM_transform)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("openblas/somatcopy 4096", BM_openblas)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    std::printf("%s; OpenBLAS core %s, %d OpenBLAS threads, %u hardware threads\n", processor().c_str(),
                openblas_get_corename(), openblas_get_num_threads(), std::thread::hardware_concurrency());
    CounterReporter reporter({"GB/s"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.values["transform/float col->row 4096/real_time"];
    const double peer = reporter.values["openblas/somatcopy 4096/real_time"];
    // The ratio needs both results, and the test also keeps a zero out of the divisor. A missed
    // goal changes only the printed text, not the exit code.
    if (ours > 0 && peer > 0)
        std::printf("zqblasLtMatrixTransform / cblas_somatcopy, 4096^2 float column to row order scaled: "
                    "%.2f / %.2f GB/s = %.3f (goal >= 0.8: %s)\n",
                    ours, peer, ours / peer, ours / peer >= 0.8 ? "met" : "not met");
    benchmark::Shutdown();
    return 0;
}
