// The cost of the built-in selection tables at start-up: for each device
// profile, in a fresh process, the time of the first zqblasLtCreate (which
// builds both selection libraries from the platform's tables), the resident
// memory after it, the rows loaded and the solutions built, and then the time
// of the first GEMM and the first GEMV selection of a new problem type (the
// moment that type's rows become solutions; the GEMV one searches the grid
// points). kelp1200 has no tables and shows the bare cost.
//
// Run without arguments: it starts one child process per profile.
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <zqblasLt.h>

#include "kernsel/gemm_catalogue.h"
#include "kernsel/gemm_master_library.h"
#include "kernsel/gemv_master_library.h"

extern char** environ;

namespace {

constexpr const char* kChildFlag = "ZQ_KERNSEL_STARTUP_CHILD";
constexpr double kGoalSeconds = 0.5;
constexpr double kGoalMiB = 150.0;

double residentMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
    return 0;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One profile, in this process: prints one line of figures.
int child() {
    const double before = residentMiB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    zqblasLtHandle_t handle = nullptr;
    if (zqblasLtCreate(&handle) != ZQBLAS_STATUS_SUCCESS) return 1;
    const double createSeconds = secondsSince(start);
    const double rss = residentMiB("VmRSS:");

    auto* gemm = Kernsel::GemmMasterLibrary::GetGemmLibrary(10, 0, 2097152);
    auto* gemv = Kernsel::GemvMasterLibrary::GetGemvLibrary(10, 0, 2097152);
    size_t gemmRows = 0, gemmBuilt = 0, gemvRows = 0, gemvBuilt = 0;
    for (const auto& [type, rows] : gemm->problemMap()) {
        gemmRows += rows.tableRows();
        if (rows.built()) gemmBuilt += rows.size();
    }
    auto gemvSolutions = [&] {
        size_t built = 0;
        for (const auto* map : {&gemv->problemMap(), &gemv->gridpointProblemMap()})
            for (const auto& [type, rows] : *map)
                if (rows.built()) built += rows.size();
        return built;
    };
    for (const auto* map : {&gemv->problemMap(), &gemv->gridpointProblemMap()})
        for (const auto& [type, rows] : *map) gemvRows += rows.tableRows();
    gemvBuilt = gemvSolutions();

    // The first selection of a problem type builds that type's solutions.
    Kernsel::GemmProblem problem;
    problem.probType = *Kernsel::gemmTypeFromTableName("gemm_fp16_fp16_fp16_nn_sb_1");
    problem.probSize = {1000, 1000, 1, 1000};
    const auto selectStart = std::chrono::steady_clock::now();
    gemm->findBestSolution(problem, std::numeric_limits<unsigned long>::max(), 1000);
    const double selectSeconds = secondsSince(selectStart);
    size_t built = 0;
    for (const auto& [type, rows] : gemm->problemMap())
        if (rows.built()) built += rows.size();

    Kernsel::GemvProblem vector{};
    vector.type = {false, ZQBLAS_OP_N, R_16F, R_16F, R_16F, ZQBLAS_COMPUTE_32F};
    vector.size = {1000, 1000, 1};
    vector.lda = 1000;
    vector.incx = vector.incy = 1;
    const auto gemvStart = std::chrono::steady_clock::now();
    gemv->findBestSolution(vector, std::numeric_limits<unsigned long>::max());
    const double gemvSeconds = secondsSince(gemvStart);
    // A later search of the same type, not in the near-search cache: the walk alone.
    vector.size = {1000, 1002, 1};
    const auto nextStart = std::chrono::steady_clock::now();
    gemv->findBestSolution(vector, std::numeric_limits<unsigned long>::max());
    const double nextSeconds = secondsSince(nextStart);

    std::printf("%.4f %.1f %.1f %zu %zu %zu %zu %.4f %zu %.4f %zu %.4f %.1f %.1f\n", createSeconds, rss, before,
                gemmRows, gemmBuilt, gemvRows, gemvBuilt, selectSeconds, built, gemvSeconds, gemvSolutions(), nextSeconds,
                residentMiB("VmRSS:"), residentMiB("VmHWM:"));
    zqblasLtDestroy(handle);
    return 0;
}

std::string runChild(const char* self, const std::string& profile) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "ZQ_PLATFORM_DEVICE=", 19) != 0) env.emplace_back(*e);
    env.push_back("ZQ_PLATFORM_DEVICE=" + profile);
    env.push_back(std::string(kChildFlag) + "=1");
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(self), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "";
}

}  // namespace

int main(int, char** argv) {
    if (std::getenv(kChildFlag) != nullptr) return child();
    const char* profiles[] = {"kelp1200", "kelp1000", "kelp1002", "kelp1000-64m", "kelp1020",
                              "kelp1500", "kelp1520", "kelp1600"};
    std::printf("First handle per device profile, each in a fresh process (goal: <= %.1f s and <= %.0f MiB).\n",
                kGoalSeconds, kGoalMiB);
    std::printf("%-14s %9s %8s %8s %10s %6s %10s %6s | %9s %7s %9s %7s %9s %8s %8s\n", "profile", "create s",
                "RSS MiB", "base MiB", "GEMM rows", "built", "GEMV rows", "built", "GEMM 1st", "built", "GEMV 1st",
                "built", "GEMV next", "RSS MiB", "peak MiB");
    bool met = true;
    for (const char* profile : profiles) {
        const std::string line = runChild(argv[0], profile);
        double create = 0, rss = 0, base = 0, select = 0, gemvSelect = 0, gemvNext = 0, rssAfter = 0, peak = 0;
        size_t rows = 0, built = 0, gemv = 0, gemvBuilt = 0, builtAfter = 0, gemvAfter = 0;
        if (std::sscanf(line.c_str(), "%lf %lf %lf %zu %zu %zu %zu %lf %zu %lf %zu %lf %lf %lf", &create, &rss, &base,
                        &rows, &built, &gemv, &gemvBuilt, &select, &builtAfter, &gemvSelect, &gemvAfter, &gemvNext,
                        &rssAfter, &peak) != 14) {
            std::printf("%-14s failed\n", profile);
            met = false;
            continue;
        }
        std::printf("%-14s %9.3f %8.1f %8.1f %10zu %6zu %10zu %6zu | %9.4f %7zu %9.4f %7zu %9.4f %8.1f %8.1f\n",
                    profile, create, rss, base, rows, built, gemv, gemvBuilt, select, builtAfter, gemvSelect, gemvAfter,
                    gemvNext, rssAfter, peak);
        met = met && create <= kGoalSeconds && rss <= kGoalMiB;
    }
    std::printf("goal %s\n", met ? "met" : "NOT met");
    return 0;
}
