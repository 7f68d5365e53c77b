// GEMV through the sibling library's public entry beside OpenBLAS on the same
// machine: y = A x + y (N) and y = A^T x + y (T) for a square, a tall and a
// wide A. Single, double and complex precision beside cblas_?gemv; int8 with
// float (SSIS, key I) and int32 (IIBI, key B) output, on the optimised int8
// kernels, bfloat16 with bfloat16 (SSTT, key T) and float (SSTS, key U)
// output, and half with half scalars and output (HHHH, key H), with float
// sums, half scalars and half output (SHHH, key G), with float scalars and
// half output (SSHH, key W) and with float scalars and output (SSHS, key V),
// beside cblas_sgemv on the same shapes; complex int8 (CCAC, key A) beside
// cblas_cgemv on complex float copies.
// Prints the bandwidth over A's bytes for both, their ratio, the grid each
// request launches, and marks the shapes whose grid has fewer blocks than the
// platform has workers; then, per combination, the worst ratio over the shapes.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <zq_runtime.h>
#include <zq_testing.h>
#include <zqblasLt.h>

#include <algorithm>
#include <complex>
#include <cstdint>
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

// The element types of a benchmark key: scalars T, A and x E, y Y.
template <char Key>
struct Kind;
#define ZQ_BENCH_KIND(K, TS, EL, TY, CODE)        \
    template <>                                   \
    struct Kind<K> {                              \
        using T = TS;                             \
        using E = EL;                             \
        using Y = TY;                             \
        static constexpr const char* code = CODE; \
    };
ZQ_BENCH_KIND('S', float, float, float, "SSSS")
ZQ_BENCH_KIND('D', double, double, double, "DDDD")
ZQ_BENCH_KIND('C', std::complex<float>, std::complex<float>, std::complex<float>, "CCCC")
ZQ_BENCH_KIND('Z', std::complex<double>, std::complex<double>, std::complex<double>, "ZZZZ")
ZQ_BENCH_KIND('I', float, int8_t, float, "SSIS")
ZQ_BENCH_KIND('B', int32_t, int8_t, int32_t, "IIBI")
ZQ_BENCH_KIND('T', float, __tova_bfloat16, __tova_bfloat16, "SSTT")
ZQ_BENCH_KIND('U', float, __tova_bfloat16, float, "SSTS")
ZQ_BENCH_KIND('H', __half, __half, __half, "HHHH")
ZQ_BENCH_KIND('V', float, __half, float, "SSHS")
ZQ_BENCH_KIND('G', __half, __half, __half, "SHHH")
ZQ_BENCH_KIND('W', float, __half, __half, "SSHH")
ZQ_BENCH_KIND('A', std::complex<float>, char2, std::complex<float>, "CCAC")
#undef ZQ_BENCH_KIND

template <class V>
std::vector<V> values(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> small(-3, 3);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<V> v(n);
    for (auto& x : v) {
        if constexpr (std::is_same_v<V, __tova_bfloat16>) {
            x = zq::float_to_bf16(static_cast<float>(u(rng)));
        } else if constexpr (std::is_same_v<V, __half>) {
            x = zq::float_to_half(static_cast<float>(u(rng)));
        } else if constexpr (std::is_integral_v<V>) {
            x = V(small(rng));
        } else if constexpr (std::is_same_v<V, char2>) {
            x.x = static_cast<signed char>(small(rng));
            x.y = static_cast<signed char>(small(rng));
        } else if constexpr (std::is_floating_point_v<V>) {
            x = V(u(rng));
        } else {
            const double re = u(rng);
            x = V(typename V::value_type(re), typename V::value_type(u(rng)));
        }
    }
    return v;
}

// One request through the public entry.
template <char Key>
void run_library(const Gemv& g, zqblasOperation_t op, int m, int n, const typename Kind<Key>::E* A,
                 const typename Kind<Key>::E* x, typename Kind<Key>::Y* y)
{
    using T = typename Kind<Key>::T;
    T one(1);
    if constexpr (std::is_same_v<T, __half>) one = zq::float_to_half(1.0f);
    const char* c = Kind<Key>::code;
    zqblaslt_for_zqblas_gemv(g.handle, op, m, n, &one, 0, A, 0, m, 0, x, 0, 1, 0, &one, 0, y, 0, 1, 0, 1, c[0], c[1],
                             c[2], c[3]);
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

template <char Key>
void BM_library(benchmark::State& state, zqblasOperation_t op)
{
    using E = typename Kind<Key>::E;
    using Y = typename Kind<Key>::Y;
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const int lenX = op == ZQBLAS_OP_N ? n : m, lenY = op == ZQBLAS_OP_N ? m : n;
    DeviceArray<E> A(values<E>(size_t(m) * n, 1)), x(values<E>(lenX, 2));
    DeviceArray<Y> y(values<Y>(lenY, 3));
    Gemv g;
    {
        zqtest::LaunchTrace trace;
        run_library<Key>(g, op, m, n, A.get(), x.get(), y.get());
        unsigned blocks = 0;
        for (const auto& r : trace.records()) blocks += r.grid.x * r.grid.y * r.grid.z;
        grid_blocks()[key_of(Key, op == ZQBLAS_OP_N ? "N" : "T", m, n)] = blocks;
    }
    for (auto _ : state) run_library<Key>(g, op, m, n, A.get(), x.get(), y.get());
    state.counters["GB/s"] = benchmark::Counter(double(m) * n * sizeof(E) * 1e-9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// OpenBLAS on the key's precision; the int8 and 16-bit keys run cblas_sgemv.
template <char Key>
void BM_openblas(benchmark::State& state, CBLAS_TRANSPOSE op)
{
    using E = typename Kind<Key>::E;
    using T = std::conditional_t<std::is_same_v<E, char2>, std::complex<float>,
                                 std::conditional_t<std::is_same_v<E, int8_t> || std::is_same_v<E, __tova_bfloat16> ||
                                                        std::is_same_v<E, __half>,
                                                    float, typename Kind<Key>::T>>;
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const int lenX = op == CblasNoTrans ? n : m, lenY = op == CblasNoTrans ? m : n;
    const auto A = values<T>(size_t(m) * n, 1), x = values<T>(lenX, 2);
    auto y = values<T>(lenY, 3);
    const T one(1);
    for (auto _ : state) {
        if constexpr (std::is_same_v<T, float>) {
            cblas_sgemv(CblasColMajor, op, m, n, 1.0f, A.data(), m, x.data(), 1, 1.0f, y.data(), 1);
        } else if constexpr (std::is_same_v<T, double>) {
            cblas_dgemv(CblasColMajor, op, m, n, 1.0, A.data(), m, x.data(), 1, 1.0, y.data(), 1);
        } else if constexpr (std::is_same_v<T, std::complex<float>>) {
            cblas_cgemv(CblasColMajor, op, m, n, &one, A.data(), m, x.data(), 1, &one, y.data(), 1);
        } else {
            cblas_zgemv(CblasColMajor, op, m, n, &one, A.data(), m, x.data(), 1, &one, y.data(), 1);
        }
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["GB/s"] = benchmark::Counter(double(m) * n * sizeof(T) * 1e-9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

#define ZQ_BENCH_KEY(K)                                                                                        \
    void BM_library_##K(benchmark::State& state, zqblasOperation_t op) { BM_library<#K[0]>(state, op); }          \
    void BM_openblas_##K(benchmark::State& state, CBLAS_TRANSPOSE op) { BM_openblas<#K[0]>(state, op); }
ZQ_BENCH_KEY(S)
ZQ_BENCH_KEY(D)
ZQ_BENCH_KEY(C)
ZQ_BENCH_KEY(Z)
ZQ_BENCH_KEY(I)
ZQ_BENCH_KEY(B)
ZQ_BENCH_KEY(T)
ZQ_BENCH_KEY(U)
ZQ_BENCH_KEY(H)
ZQ_BENCH_KEY(V)
ZQ_BENCH_KEY(G)
ZQ_BENCH_KEY(W)
ZQ_BENCH_KEY(A)
#undef ZQ_BENCH_KEY

// Names are BM_<library>_<key>/<op>/<m>/<n>.
#define ZQ_BENCH_GEMV(code, op, zqOp, blasOp)                                                                     \
    BENCHMARK_CAPTURE(BM_library_##code, op, zqOp)                                                                \
        ->Args({4096, 4096})->Args({65536, 256})->Args({256, 65536})->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_CAPTURE(BM_openblas_##code, op, blasOp)                                                             \
        ->Args({4096, 4096})->Args({65536, 256})->Args({256, 65536})->Unit(benchmark::kMillisecond)->UseRealTime();
ZQ_BENCH_GEMV(S, N, ZQBLAS_OP_N, CblasNoTrans)
ZQ_BENCH_GEMV(S, T, ZQBLAS_OP_T, CblasTrans)
ZQ_BENCH_GEMV(D, N, ZQBLAS_OP_N, CblasNoTrans)
ZQ_BENCH_GEMV(D, T, ZQBLAS_OP_T, CblasTrans)
ZQ_BENCH_GEMV(C, N, ZQBLAS_OP_N, CblasNoTrans)
ZQ_BENCH_GEMV(C, T, ZQBLAS_OP_T, CblasTrans)
ZQ_BENCH_GEMV(Z, N, ZQBLAS_OP_N, CblasNoTrans)
ZQ_BENCH_GEMV(Z, T, ZQBLAS_OP_T, CblasTrans)
ZQ_BENCH_GEMV(I, N, ZQBLAS_OP_N, CblasNoTrans)
ZQ_BENCH_GEMV(I, T, ZQBLAS_OP_T, CblasTrans)
ZQ_BENCH_GEMV(B, N, ZQBLAS_OP_N, CblasNoTrans)
ZQ_BENCH_GEMV(B, T, ZQBLAS_OP_T, CblasTrans)
ZQ_BENCH_GEMV(T, N, ZQBLAS_OP_N, CblasNoTrans)
ZQ_BENCH_GEMV(T, T, ZQBLAS_OP_T, CblasTrans)
ZQ_BENCH_GEMV(U, N, ZQBLAS_OP_N, CblasNoTrans)
ZQ_BENCH_GEMV(U, T, ZQBLAS_OP_T, CblasTrans)
ZQ_BENCH_GEMV(H, N, ZQBLAS_OP_N, CblasNoTrans)
ZQ_BENCH_GEMV(H, T, ZQBLAS_OP_T, CblasTrans)
ZQ_BENCH_GEMV(V, N, ZQBLAS_OP_N, CblasNoTrans)
ZQ_BENCH_GEMV(V, T, ZQBLAS_OP_T, CblasTrans)
ZQ_BENCH_GEMV(G, N, ZQBLAS_OP_N, CblasNoTrans)
ZQ_BENCH_GEMV(G, T, ZQBLAS_OP_T, CblasTrans)
ZQ_BENCH_GEMV(W, N, ZQBLAS_OP_N, CblasNoTrans)
ZQ_BENCH_GEMV(W, T, ZQBLAS_OP_T, CblasTrans)
ZQ_BENCH_GEMV(A, N, ZQBLAS_OP_N, CblasNoTrans)
ZQ_BENCH_GEMV(A, T, ZQBLAS_OP_T, CblasTrans)
#undef ZQ_BENCH_GEMV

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

// The four-character combination of a benchmark key.
std::string code_of(char key)
{
    static const std::map<char, std::string> codes = {
        {'S', Kind<'S'>::code}, {'D', Kind<'D'>::code}, {'C', Kind<'C'>::code}, {'Z', Kind<'Z'>::code},
        {'I', Kind<'I'>::code}, {'B', Kind<'B'>::code}, {'T', Kind<'T'>::code}, {'U', Kind<'U'>::code},
        {'H', Kind<'H'>::code}, {'V', Kind<'V'>::code}, {'G', Kind<'G'>::code}, {'W', Kind<'W'>::code},
        {'A', Kind<'A'>::code}};
    const auto it = codes.find(key);
    return it == codes.end() ? std::string(1, key) : it->second;
}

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
    // Per combination, the worst ratio over its shapes and where it is.
    std::map<std::string, std::pair<double, std::string>> worst;
    for (const auto& [key, e] : reporter.results) {
        if (e.library <= 0 || e.openblas <= 0) continue;
        const double ratio = e.library / e.openblas;
        const std::string code = code_of(key[0]), shape = key.substr(2);
        std::printf("%s %s: zqblasLt %.1f GB/s, OpenBLAS %.1f GB/s, ratio %.3f, %u blocks%s\n", code.c_str(),
                    shape.c_str(), e.library, e.openblas, ratio, e.blocks,
                    e.blocks < platform_workers() ? " (fewer blocks than workers)" : "");
        auto [it, fresh] = worst.try_emplace(code, ratio, shape);
        if (!fresh && ratio < it->second.first) it->second = {ratio, shape};
    }
    for (const auto& [code, w] : worst)
        std::printf("summary %s: worst ratio %.3f (%s)\n", code.c_str(), w.first, w.second.c_str());
    benchmark::Shutdown();
    return 0;
}
