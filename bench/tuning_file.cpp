// Loading a user GEMM tuning file of one million rows (about 45 MB), as the
// first handle of a process does: the time of the first zqblasLtCreate with
// ZQBLAS_CUSTOMIZED_CONFIG_PATH naming the file, and the growth of the process's
// peak resident memory meanwhile, each load in a child process of its own. The
// file counts as loaded when the reader reports finishing it without a format
// complaint. Goal: at most 2 s and 500 MB. There is no OpenBLAS counterpart.
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <zqblasLt.h>

#include "child_process.h"
#include "gflops_report.h"

namespace {

constexpr size_t kRows = 1000000;

struct TuningFile {
    std::string dir;
    std::string path;
    size_t bytes = 0;

    TuningFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zqblaslt_bench_tuning_XXXXXX").string();
        // Without a directory of its own there is nothing it may remove.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory for " + pattern);
        dir = pattern;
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

constexpr const char* kChildFlag = "ZQ_TUNING_FILE_BENCH_CHILD";
constexpr const char* kResultLine = "load ";

// Resident memory of this process in KiB: the current (VmRSS) or the peak (VmHWM).
long residentKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return 0;
}

// One load, in this process: the reader's messages and the result line go to standard output.
int child() {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    const long before = residentKiB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    zqblasLtHandle_t handle = nullptr;
    if (zqblasLtCreate(&handle) != ZQBLAS_STATUS_SUCCESS) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double peakMB = static_cast<double>(residentKiB("VmHWM:") - before) / 1024.0;
    std::fflush(stderr);
    std::printf("%s%.4f %.1f\n", kResultLine, seconds, peakMB);
    zqblasLtDestroy(handle);
    return 0;
}

struct Load {
    double seconds;
    double peakMB;
    bool loaded;
};
std::vector<Load> g_loads;
const char* g_self = nullptr;

void BM_load_tuning_file(benchmark::State& state) {
    static const TuningFile file;
    for (auto _ : state) {
        // Only the reader's finishing line and its complaints are wanted among the messages.
        const std::string out = runChild(g_self, {{"ZQBLAS_CUSTOMIZED_CONFIG_PATH", file.path},
                                                  {"ZQ_LOG_LEVEL_ZQBLASLT", "2"},
                                                  {kChildFlag, "1"}});
        const auto result = out.rfind(kResultLine);
        Load load{0, 0, false};
        if (result == std::string::npos ||
            std::sscanf(out.c_str() + result + std::strlen(kResultLine), "%lf %lf", &load.seconds,
                        &load.peakMB) != 2) {
            state.SkipWithError("the loading child process failed");
            break;
        }
        load.loaded = out.find("finishing load customer data") != std::string::npos &&
                      out.find("Wrong data format") == std::string::npos;
        g_loads.push_back(load);
        state.SetIterationTime(load.seconds);
        state.counters["peak_MB"] = load.peakMB;
        state.counters["loaded"] = load.loaded ? 1 : 0;
        state.counters["file_MB"] = static_cast<double>(file.bytes) / 1e6;
    }
}
// Each load is the first handle of a process of its own.
BENCHMARK(BM_load_tuning_file)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv(kChildFlag) != nullptr) return child();
    g_self = argv[0];
    benchmark::Initialize(&argc, argv);
    std::printf("%s; OpenBLAS core %s, %d OpenBLAS threads\n", processor().c_str(), openblas_get_corename(),
                openblas_get_num_threads());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_loads.empty()) return 0;
    std::sort(g_loads.begin(), g_loads.end(), [](const Load& a, const Load& b) { return a.seconds < b.seconds; });
    const Load& median = g_loads[g_loads.size() / 2];
    double peakMB = 0;
    for (const Load& l : g_loads) peakMB = std::max(peakMB, l.peakMB);
    const bool loaded = std::all_of(g_loads.begin(), g_loads.end(), [](const Load& l) { return l.loaded; });
    const bool met = median.seconds <= 2.0 && peakMB <= 500.0 && loaded;
    std::printf("tuning file of %zu rows: %s; load time median %.2f s, range %.2f to %.2f s (goal 2 s); "
                "peak memory growth at most %.0f MB (goal 500 MB): %s\n",
                kRows, loaded ? "loaded" : "NOT loaded", median.seconds, g_loads.front().seconds,
                g_loads.back().seconds, peakMB,
                met ? "goal met" : "goal NOT met");
    return 0;
}
