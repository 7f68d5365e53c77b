// Loading a user GEMM tuning file of one million rows (about 45 MB), as the
// first handle of a process does: the time to build the selection library with
// the file's entries, and the growth of the process's peak resident memory
// meanwhile. Goal: at most 2 s and 500 MB. There is no OpenBLAS counterpart.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zq_runtime.h>
#include <zq_testing.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kernsel/gemm_master_library.h"

namespace {

constexpr size_t kRows = 1000000;

struct TuningFile {
    std::string dir;
    std::string path;
    size_t bytes = 0;

    TuningFile() {
        char pattern[] = "/tmp/zqblaslt_bench_tuning_XXXXXX";
        dir = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        path = dir + "/tuning.yaml";
        std::ofstream out(path);
        out << "bf16_nn:\n  OperationType: gemm\n  DataTypeA: bf16\n  DataTypeB: bf16\n  DataTypeC: bf16\n"
               "  ComputeType: fp32\n  TransposeA: n\n  TransposeB: n\n  UseBeta: true\n  Batched: false\n"
               "  Kernels:\n";
        for (int k = 0; k < 4; ++k)
            out << "    - {KernelName: zqblas__Zqk_bf16gemm_nn_128x128x128_4m1n8k_256t_bf16_bf16_fp32_sb_1_" << k
                << ", FullKernel: false, BlockSize: 256, TileM: 128, TileN: 128, TileK: 128, AlignM: 4, "
                   "AlignN: 1, AlignK: 8, KernelLanguage: ASM, SplitkType: 0}\n";
        out << "  ProblemMap:\n";
        // Distinct (M, N) per row; the last column is a measured throughput, which the reader ignores.
        for (size_t i = 0; i < kRows; ++i)
            out << "    - [" << 8 * (1 + i % 1000) << ", " << 8 * (1 + i / 1000) << ", 1, " << 64 * (1 + i % 7)
                << ", " << i % 4 << ", " << i % 3 << ", " << i % 2 << ", 1, " << 100 + i % 900 << ".25]\n";
        out.close();
        bytes = std::filesystem::file_size(path);
    }
    ~TuningFile() { std::filesystem::remove_all(dir); }
};

// Peak resident memory of the process in KiB (VmHWM), after resetting it to the
// current resident size when asked.
long peakKiB(bool reset) {
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

struct Load {
    double seconds;
    double peakMB;
    size_t rows;
};
std::vector<Load> g_loads;

void BM_load_tuning_file(benchmark::State& state) {
    static const TuningFile file;
    setenv("ZQBLAS_CUSTOMIZED_CONFIG_PATH", file.path.c_str(), 1);
    zqtest::setLogLevel(0);  // the reader's messages are not measured
    int device = 0, major = 0, minor = 0;
    zqGetDevice(&device);
    zqDeviceGetAttribute(&major, zqDevAttrComputeCapabilityMajor, device);
    zqDeviceGetAttribute(&minor, zqDevAttrComputeCapabilityMinor, device);
    for (auto _ : state) {
        const long before = peakKiB(true);
        const auto start = std::chrono::steady_clock::now();
        auto lib = std::make_unique<Kernsel::GemmMasterLibrary>(major, minor, 2097152UL);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double peakMB = static_cast<double>(peakKiB(false) - before) / 1024.0;
        size_t rows = 0;
        for (const auto& [type, sizes] : lib->customerProblemMap()) rows += sizes.size();
        g_loads.push_back({seconds, peakMB, rows});
        state.SetIterationTime(seconds);
        state.counters["peak_MB"] = peakMB;
        state.counters["rows"] = static_cast<double>(rows);
        state.counters["file_MB"] = static_cast<double>(file.bytes) / 1e6;
        lib.reset();
    }
}
// Each load builds a library of its own, as the first handle of a process does.
BENCHMARK(BM_load_tuning_file)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_loads.empty()) return 0;
    std::sort(g_loads.begin(), g_loads.end(), [](const Load& a, const Load& b) { return a.seconds < b.seconds; });
    const Load& median = g_loads[g_loads.size() / 2];
    double peakMB = 0;
    for (const Load& l : g_loads) peakMB = std::max(peakMB, l.peakMB);
    const bool met = median.seconds <= 2.0 && peakMB <= 500.0 && median.rows == kRows;
    std::printf("tuning file of %zu rows: %zu rows loaded; load time median %.2f s, range %.2f to %.2f s (goal 2 s); "
                "peak memory growth at most %.0f MB (goal 500 MB): %s\n",
                kRows, median.rows, median.seconds, g_loads.front().seconds, g_loads.back().seconds, peakMB,
                met ? "goal met" : "goal NOT met");
    return 0;
}
