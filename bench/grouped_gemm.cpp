// A half grouped request shaped like a mixture-of-experts layer: 32 groups of
// one product each, m = 2048, k = 1024, n from 16 to 512, on the module-kernel
// road and on the per-group road, both through zqblasLtGemmGroupedBatchedEx,
// beside a loop of cblas_sgemm over float copies of the same operands in the
// same run. A kelp1600 device declines the module road and takes the per-group
// one, so that road is timed in a child process of this program with that
// device. Prints the processor, the OpenBLAS core and thread count, and the ratios.
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <zq_types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <zqblasLt.h>

#include "child_process.h"
#include "device_array.h"
#include "gflops_report.h"

namespace {

constexpr int kGroups = 32, kM = 2048, kK = 1024;

int groupN(int g) { return 16 * (g + 1); }  // 16 .. 512

double flops()
{
    double f = 0;
    for (int g = 0; g < kGroups; ++g) f += 2.0 * kM * double(groupN(g)) * kK;
    return f;
}

std::vector<float> random_floats(size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (auto& x : v) x = zq::half_to_float(zq::float_to_half(u(rng)));  // values a half holds
    return v;
}

std::vector<__half> to_half(const std::vector<float>& v)
{
    std::vector<__half> h(v.size());
    for (size_t i = 0; i < v.size(); ++i) h[i] = zq::float_to_half(v[i]);
    return h;
}

struct Layer {
    std::vector<std::vector<float>> a, b, c;  // float copies for the peer
    std::vector<std::unique_ptr<DeviceArray<__half>>> da, db, dc;
    std::unique_ptr<DeviceArray<const void*>> pa, pb;
    std::unique_ptr<DeviceArray<void*>> pc;
    std::vector<zqblasOperation_t> ops = std::vector<zqblasOperation_t>(kGroups, ZQBLAS_OP_N);
    std::vector<int> m = std::vector<int>(kGroups, kM), k = std::vector<int>(kGroups, kK), n, lda, ldb, ldc,
                     size = std::vector<int>(kGroups, 1);
    std::vector<float> alpha = std::vector<float>(kGroups, 1.0f), beta = std::vector<float>(kGroups, 0.0f);
    zqblasLtHandle_t handle = nullptr;

    Layer()
    {
        std::vector<const void*> ha, hb;
        std::vector<void*> hc;
        for (int g = 0; g < kGroups; ++g) {
            n.push_back(groupN(g));
            lda.push_back(kM), ldb.push_back(kK), ldc.push_back(kM);
            a.push_back(random_floats(size_t(kM) * kK, 3 * g + 1));
            b.push_back(random_floats(size_t(kK) * groupN(g), 3 * g + 2));
            c.push_back(std::vector<float>(size_t(kM) * groupN(g)));
            da.push_back(std::make_unique<DeviceArray<__half>>(to_half(a.back())));
            db.push_back(std::make_unique<DeviceArray<__half>>(to_half(b.back())));
            dc.push_back(std::make_unique<DeviceArray<__half>>(to_half(c.back())));
            ha.push_back(da.back()->get()), hb.push_back(db.back()->get()), hc.push_back(dc.back()->get());
        }
        pa = std::make_unique<DeviceArray<const void*>>(ha);
        pb = std::make_unique<DeviceArray<const void*>>(hb);
        pc = std::make_unique<DeviceArray<void*>>(hc);
        zqblasLtCreate(&handle);
    }
    ~Layer() { zqblasLtDestroy(handle); }

    zqblasStatus_t run()
    {
        return zqblasLtGemmGroupedBatchedEx(handle, ops.data(), ops.data(), m.data(), n.data(), k.data(),
                                            alpha.data(), pa->get(), R_16F, lda.data(), pb->get(), R_16F,
                                            ldb.data(), beta.data(), pc->get(), R_16F, ldc.data(), kGroups,
                                            size.data(), ZQBLAS_COMPUTE_32F);
    }
};

Layer& layer()
{
    static Layer l;
    return l;
}

void set_rate(benchmark::State& state)
{
    state.counters["GFLOPS"] = benchmark::Counter(flops() * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// The road is the device's: the module road by default, the per-group road on a kelp1600.
void BM_road(benchmark::State& state)
{
    Layer& l = layer();
    for (auto _ : state) {
        if (l.run() != ZQBLAS_STATUS_SUCCESS) {
            state.SkipWithError("grouped request failed");
            break;
        }
        zqDeviceSynchronize();
    }
    set_rate(state);
}

void BM_openblas(benchmark::State& state)
{
    Layer& l = layer();
    for (auto _ : state)
        for (int g = 0; g < kGroups; ++g)
            cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, kM, groupN(g), kK, 1.0f, l.a[g].data(), kM,
                        l.b[g].data(), kK, 0.0f, l.c[g].data(), kM);
    set_rate(state);
}

constexpr const char* kChildFlag = "ZQ_GROUPED_BENCH_PER_GROUP_CHILD";
constexpr const char* kRateLine = "per-group road GFLOPS ";

}  // namespace

int main(int argc, char** argv)
{
    const char* names[] = {"grouped/module road", "grouped/per-group road"};
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (std::getenv(kChildFlag) != nullptr) {
        // The per-group road alone, on the kelp1600 the parent asked for; the last line carries its rate.
        benchmark::RegisterBenchmark(names[1], BM_road)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::Initialize(&argc, argv);
        CounterReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("%s%f\n", kRateLine, reporter.values[std::string(names[1]) + "/real_time"]);
        benchmark::Shutdown();
        return 0;
    }
    benchmark::RegisterBenchmark(names[0], BM_road)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("openblas/sgemm loop", BM_openblas)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    std::printf("processor %s, OpenBLAS core %s, %d OpenBLAS threads\n", processor().c_str(),
                openblas_get_corename(), openblas_get_num_threads());
    std::printf("32 half groups, m = %d, k = %d, n = 16 .. 512 (goal: module road >= 0.8x the sgemm loop)\n", kM,
                kK);
    CounterReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    const std::string child =
        runChild(argv[0], {{"ZQ_PLATFORM_DEVICE", "kelp1600"}, {kChildFlag, "1"}}, args, /*keepStderr=*/true);
    const auto rate = child.rfind(kRateLine);
    std::printf("%s", child.substr(0, rate).c_str());
    if (rate != std::string::npos)
        reporter.values[std::string(names[1]) + "/real_time"] =
            std::strtod(child.c_str() + rate + std::strlen(kRateLine), nullptr);
    else
        std::printf("%s: the kelp1600 child process failed\n", names[1]);
    const double peer = reporter.values["openblas/sgemm loop/real_time"];
    for (const char* name : names) {
        const double ours = reporter.values[std::string(name) + "/real_time"];
        if (ours > 0 && peer > 0)
            std::printf("%s: %.1f GFLOPS, cblas_sgemm loop %.1f GFLOPS, ratio %.3f\n", name, ours, peer,
                        ours / peer);
    }
    benchmark::Shutdown();
    return 0;
}
