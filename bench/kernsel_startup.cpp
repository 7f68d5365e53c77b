// The cost of the built-in selection tables at start-up: for each device
// profile, in a fresh process, the time of the first zqblasLtCreate (which
// builds both selection libraries from the platform's tables) and the resident
// memory after it, and then the time of the first GEMM selection and the first
// GEMV of a new problem type (the moment that type's rows become
// solutions; the GEMV one searches the grid points). kelp1200 has no tables and
// shows the bare cost. It also prints the size of the library file, most of
// which is the built-in tables.
//
// Run without arguments: it starts one child process per profile.
#include <dlfcn.h>
#include <zq_runtime.h>
#include <zq_types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zqblasLt.h>

#include "child_process.h"
#include "square_matmul.h"

namespace {

constexpr const char* kChildFlag = "ZQ_KERNSEL_STARTUP_CHILD";
constexpr double kGoalSeconds = 0.5;
constexpr double kGoalMiB = 150.0;
constexpr double kGoalLibraryMB = 100.0;

// The size of the loaded libzqblasLt.so in MB (10^6 bytes), or -1.
double librarySizeMB() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&zqblasLtCreate), &info) == 0 || info.dli_fname == nullptr) return -1;
    std::error_code error;
    const auto bytes = std::filesystem::file_size(info.dli_fname, error);
    return error ? -1 : double(bytes) / 1e6;
}

double residentMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
    return 0;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The first half NN product of 1000 x 1000 x 1000 selects for a problem type no
// call of the process has used yet; a second call of the same product runs it
// alone, so the difference is the selection plus the first call's one-off costs
// (kelp1200, which has no tables, shows the latter alone).
double firstGemmSelection() {
    const std::vector<__half> zeros(1000 * 1000);
    SquareMatmul<__half, __half, float> product(1000, {R_16F, R_16F, ZQBLAS_COMPUTE_32F, R_32F}, zeros, zeros, zeros);
    const auto first = std::chrono::steady_clock::now();
    if (product.run() != ZQBLAS_STATUS_SUCCESS) return -1;
    const double firstSeconds = secondsSince(first);
    const auto again = std::chrono::steady_clock::now();
    if (product.run() != ZQBLAS_STATUS_SUCCESS) return -1;
    return std::max(0.0, firstSeconds - secondsSince(again));
}

// One half GEMV (float scalars and computation) of m x n, selection included.
bool gemv(zqblasLtHandle_t handle, int m, int n) {
    void *a = nullptr, *x = nullptr, *y = nullptr;
    zqMalloc(&a, size_t(m) * n * 2);
    zqMalloc(&x, size_t(n) * 2);
    zqMalloc(&y, size_t(m) * 2);
    zqMemset(a, 0, size_t(m) * n * 2);
    zqMemset(x, 0, size_t(n) * 2);
    zqMemset(y, 0, size_t(m) * 2);
    const float one = 1.0f;
    const zqblasStatus_t status = zqblaslt_for_zqblas_gemv(handle, ZQBLAS_OP_N, m, n, &one, 0, a, 0, m, 0, x, 0, 1, 0,
                                                           &one, 0, y, 0, 1, 0, 1, 'S', 'S', 'H', 'H');
    zqDeviceSynchronize();
    zqFree(y);
    zqFree(x);
    zqFree(a);
    return status == ZQBLAS_STATUS_SUCCESS;
}

// One profile, in this process: prints one line of figures.
int child() {
    const double before = residentMiB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    zqblasLtHandle_t handle = nullptr;
    if (zqblasLtCreate(&handle) != ZQBLAS_STATUS_SUCCESS) return 1;
    const double createSeconds = secondsSince(start);
    const double rss = residentMiB("VmRSS:");

    // The first selection of a problem type builds that type's solutions.
    const double selectSeconds = firstGemmSelection();
    if (selectSeconds < 0) return 1;
    const auto gemvStart = std::chrono::steady_clock::now();
    if (!gemv(handle, 1000, 1000)) return 1;
    const double gemvSeconds = secondsSince(gemvStart);
    // A later search of the same type, not in the near-search cache: the walk and a small product.
    const auto nextStart = std::chrono::steady_clock::now();
    if (!gemv(handle, 1000, 1002)) return 1;
    const double nextSeconds = secondsSince(nextStart);

    std::printf("%.4f %.1f %.1f %.4f %.4f %.4f %.1f %.1f\n", createSeconds, rss, before, selectSeconds, gemvSeconds,
                nextSeconds, residentMiB("VmRSS:"), residentMiB("VmHWM:"));
    zqblasLtDestroy(handle);
    return 0;
}

}  // namespace

int main(int, char** argv) {
    if (std::getenv(kChildFlag) != nullptr) return child();
    const char* profiles[] = {"kelp1200", "kelp1000", "kelp1002", "kelp1000-64m", "kelp1020",
                              "kelp1500", "kelp1520", "kelp1600"};
    std::printf("First handle per device profile, each in a fresh process (goal: <= %.1f s and <= %.0f MiB).\n",
                kGoalSeconds, kGoalMiB);
    std::printf("%-14s %9s %8s %8s | %9s %9s %9s %8s %8s\n", "profile", "create s", "RSS MiB", "base MiB", "GEMM 1st",
                "GEMV 1st", "GEMV next", "RSS MiB", "peak MiB");
    bool met = true;
    for (const char* profile : profiles) {
        const std::string line = runChild(argv[0], {{"ZQ_PLATFORM_DEVICE", profile}, {kChildFlag, "1"}});
        double create = 0, rss = 0, base = 0, select = 0, gemvSelect = 0, gemvNext = 0, rssAfter = 0, peak = 0;
        if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf", &create, &rss, &base, &select, &gemvSelect,
                        &gemvNext, &rssAfter, &peak) != 8) {
            std::printf("%-14s failed\n", profile);
            met = false;
            continue;
        }
        std::printf("%-14s %9.3f %8.1f %8.1f | %9.4f %9.4f %9.4f %8.1f %8.1f\n", profile, create, rss, base, select,
                    gemvSelect, gemvNext, rssAfter, peak);
        met = met && create <= kGoalSeconds && rss <= kGoalMiB;
    }
    const double libraryMB = librarySizeMB();
    std::printf("libzqblasLt.so: %.1f MB (goal: <= %.0f MB)\n", libraryMB, kGoalLibraryMB);
    met = met && libraryMB > 0 && libraryMB <= kGoalLibraryMB;
    std::printf("goal %s\n", met ? "met" : "NOT met");
    return 0;
}
