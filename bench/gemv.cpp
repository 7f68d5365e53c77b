// Single- and double-precision GEMV through the sibling library's public entry
// beside OpenBLAS cblas_sgemv / cblas_dgemv on the same machine: y = A x + y
// (N) and y = A^T x + y (T) for a square, a tall and a wide A; and the
// bfloat16 entries (SSTT, keyed "T", and SSTS, keyed "U") beside cblas_sgemv
// on the same shapes. Prints the bandwidth over A's bytes for both, their
// ratio, the grid each request launches, and marks the shapes whose grid has
// fewer blocks than the platform has workers.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <zq_runtime.h>
#include <zq_testing.h>
#include <zqblasLt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "device_array.h"

namespace {

template <class T>
std::vector<T> random_vector(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<T> u(-1, 1);
    std::vector<T> v(n);
    for (auto& x : v) x = u(rng);
    return v;
}

struct Gemv {
    zqblasLtHandle_t handle = nullptr;
    zqStream_t stream = nullptr;
    Gemv()
    {
        zqblasLtCreateWithMem(&handle);
        zqStreamCreate(&stream);
        zqblasLtSetStream(handle, stream);
    }
    ~Gemv()
    {
        zqblasLtDestroy(handle);
        zqStreamDestroy(stream);
    }
};

template <class T>
constexpr char kCode = sizeof(T) == 4 ? 'S' : 'D';

// A type configuration: elements of A and x (Ti) and of y (To), the scalars
// and sums in S (single and double precision: all one type).
template <class Ti, class To>
struct Types {
    using In = Ti;
    using Out = To;
    using Scalar = std::conditional_t<sizeof(Ti) == 8, double, float>;
    static constexpr char kIn = sizeof(Ti) == 2 ? 'T' : kCode<Ti>;
    static constexpr char kOut = sizeof(To) == 2 ? 'T' : kCode<To>;
    static constexpr char kScalar = kCode<Scalar>;
    // The report's key letter: S, D, T (SSTT) or U (SSTS).
    static constexpr char kKey = sizeof(Ti) == 2 ? (sizeof(To) == 2 ? 'T' : 'U') : kCode<Ti>;
};

template <class V>
V from_float(float f)
{
    if constexpr (sizeof(V) == 2) {
        return zq::float_to_bf16(f);
    } else {
        return static_cast<V>(f);
    }
}

template <class V>
std::vector<V> random_values(size_t n, unsigned seed)
{
    const std::vector<float> f = random_vector<float>(n, seed);
    std::vector<V> v(n);
    std::transform(f.begin(), f.end(), v.begin(), from_float<V>);
    return v;
}

// One request through the public entry.
template <class C>
void run_library(const Gemv& g, zqblasOperation_t op, int m, int n, const typename C::In* A,
                 const typename C::In* x, typename C::Out* y)
{
    const typename C::Scalar one = 1;
    zqblaslt_for_zqblas_gemv(g.handle, op, m, n, &one, 0, A, 0, m, 0, x, 0, 1, 0, &one, 0, y, 0, 1, 0, 1, C::kScalar,
                             C::kScalar, C::kIn, C::kOut);
    zqStreamSynchronize(g.stream);
}

std::map<std::string, unsigned>& grid_blocks()
{
    static std::map<std::string, unsigned> blocks;
    return blocks;
}

// Key of a run in the report: "<S|D> <N|T>/<m>/<n>".
std::string key_of(char code, const char* op, int m, int n)
{
    return std::string(1, code) + " " + op + "/" + std::to_string(m) + "/" + std::to_string(n);
}

template <class C>
void BM_library(benchmark::State& state, zqblasOperation_t op)
{
    using Ti = typename C::In;
    using To = typename C::Out;
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const int lenX = op == ZQBLAS_OP_N ? n : m, lenY = op == ZQBLAS_OP_N ? m : n;
    DeviceArray<Ti> A(random_values<Ti>(size_t(m) * n, 1)), x(random_values<Ti>(lenX, 2));
    DeviceArray<To> y(random_values<To>(lenY, 3));
    Gemv g;
    {
        zqtest::LaunchTrace trace;
        run_library<C>(g, op, m, n, A.get(), x.get(), y.get());
        unsigned blocks = 0;
        for (const auto& r : trace.records()) blocks += r.grid.x * r.grid.y * r.grid.z;
        grid_blocks()[key_of(C::kKey, op == ZQBLAS_OP_N ? "N" : "T", m, n)] = blocks;
    }
    for (auto _ : state) run_library<C>(g, op, m, n, A.get(), x.get(), y.get());
    state.counters["GB/s"] = benchmark::Counter(double(m) * n * sizeof(Ti) * 1e-9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

template <class T>
void BM_openblas(benchmark::State& state, CBLAS_TRANSPOSE op)
{
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const int lenX = op == CblasNoTrans ? n : m, lenY = op == CblasNoTrans ? m : n;
    const auto A = random_vector<T>(size_t(m) * n, 1), x = random_vector<T>(lenX, 2);
    auto y = random_vector<T>(lenY, 3);
    for (auto _ : state) {
        if constexpr (sizeof(T) == 4) {
            cblas_sgemv(CblasColMajor, op, m, n, 1.0f, A.data(), m, x.data(), 1, 1.0f, y.data(), 1);
        } else {
            cblas_dgemv(CblasColMajor, op, m, n, 1.0, A.data(), m, x.data(), 1, 1.0, y.data(), 1);
        }
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["GB/s"] = benchmark::Counter(double(m) * n * sizeof(T) * 1e-9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_library_S(benchmark::State& state, zqblasOperation_t op) { BM_library<Types<float, float>>(state, op); }
void BM_library_D(benchmark::State& state, zqblasOperation_t op) { BM_library<Types<double, double>>(state, op); }
void BM_library_T(benchmark::State& state, zqblasOperation_t op)
{
    BM_library<Types<__tova_bfloat16, __tova_bfloat16>>(state, op);
}
void BM_library_U(benchmark::State& state, zqblasOperation_t op) { BM_library<Types<__tova_bfloat16, float>>(state, op); }
void BM_openblas_S(benchmark::State& state, CBLAS_TRANSPOSE op) { BM_openblas<float>(state, op); }
void BM_openblas_D(benchmark::State& state, CBLAS_TRANSPOSE op) { BM_openblas<double>(state, op); }

// Names are BM_<library>_<S|D>/<op>/<m>/<n>.
#define ZQ_BENCH_GEMV(T, code, op, zqOp, blasOp)                                                                  \
    BENCHMARK_CAPTURE(BM_library_##code, op, zqOp)                                                                \
        ->Args({4096, 4096})->Args({65536, 256})->Args({256, 65536})->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_CAPTURE(BM_openblas_##code, op, blasOp)                                                             \
        ->Args({4096, 4096})->Args({65536, 256})->Args({256, 65536})->Unit(benchmark::kMillisecond)->UseRealTime();
ZQ_BENCH_GEMV(float, S, N, ZQBLAS_OP_N, CblasNoTrans)
ZQ_BENCH_GEMV(float, S, T, ZQBLAS_OP_T, CblasTrans)
ZQ_BENCH_GEMV(double, D, N, ZQBLAS_OP_N, CblasNoTrans)
ZQ_BENCH_GEMV(double, D, T, ZQBLAS_OP_T, CblasTrans)
#undef ZQ_BENCH_GEMV
// The bfloat16 entries; their OpenBLAS peer is the single-precision run.
#define ZQ_BENCH_B16GEMV(code, op, zqOp)                  \
    BENCHMARK_CAPTURE(BM_library_##code, op, zqOp)        \
        ->Args({4096, 4096})->Args({65536, 256})->Args({256, 65536})->Unit(benchmark::kMillisecond)->UseRealTime();
ZQ_BENCH_B16GEMV(T, N, ZQBLAS_OP_N)
ZQ_BENCH_B16GEMV(T, T, ZQBLAS_OP_T)
ZQ_BENCH_B16GEMV(U, N, ZQBLAS_OP_N)
ZQ_BENCH_B16GEMV(U, T, ZQBLAS_OP_T)
#undef ZQ_BENCH_B16GEMV

// Console output plus the GB/s of every run, keyed by type, operation and shape.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            const auto it = r.counters.find("GB/s");
            const auto slash = name.find('/');
            if (it == r.counters.end() || slash == std::string::npos || slash < 1) continue;
            std::string shape = name.substr(slash + 1);
            if (const auto real = shape.find("/real_time"); real != std::string::npos) shape.erase(real);
            const std::string key = std::string(1, name[slash - 1]) + " " + shape;
            auto& entry = results[key];
            const bool library = name.rfind("BM_library", 0) == 0;
            (library ? entry.library : entry.openblas) = it->second.value;
            if (library) entry.blocks = grid_blocks()[key];
        }
    }
    struct Entry {
        double library = 0, openblas = 0;
        unsigned blocks = 0;
    };
    std::map<std::string, Entry> results;
};

unsigned platform_workers()
{
    if (const char* v = std::getenv("ZQ_PLATFORM_THREADS")) return unsigned(std::max(1, std::atoi(v)));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv)
{
    // OpenBLAS on every core, as the GEMV blocks spread over the platform's pool.
    openblas_set_num_threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    std::printf("OpenBLAS core: %s, %d threads; platform workers: %u\n", openblas_get_corename(),
                openblas_get_num_threads(), platform_workers());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The bfloat16 runs (T, U) beside OpenBLAS's single-precision run of the shape.
    for (auto& [key, e] : reporter.results)
        if ((key[0] == 'T' || key[0] == 'U') && e.openblas == 0) e.openblas = reporter.results["S" + key.substr(1)].openblas;
    for (const auto& [key, e] : reporter.results)
        if (e.library > 0 && e.openblas > 0)
            std::printf("%s: zqblasLt %.1f GB/s, OpenBLAS %.1f GB/s, ratio %.3f, %u blocks%s\n", key.c_str(),
                        e.library, e.openblas, e.library / e.openblas, e.blocks,
                        e.blocks < platform_workers() ? " (fewer blocks than workers)" : "");
    benchmark::Shutdown();
    return 0;
}
