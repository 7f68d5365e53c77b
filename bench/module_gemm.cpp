// Throughput of the module files' GEMM kernels, launched by name through the
// runtime as the library launches them, beside OpenBLAS on the same machine in
// the same run:
//   float (default sgemm kernel)      beside cblas_sgemm              goal >= 0.95
//   half, bf16 (float compute)        beside cblas_sgemm              goal >= 0.9
//   int8 -> int32                     beside the float module kernel  goal >= 1.0
//   double, complex                   beside cblas_dgemm / cgemm / zgemm (reported)
//   strided batches of small float products beside a loop of cblas_sgemm calls
//                                                                     goal >  1.0
// at 2048^3 (batches: 512 x 64^3 and 128 x 128^3). Prints GFLOPS, the ratios, the
// OpenBLAS core and thread count and the number of hardware threads.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <zq_gemm_record.h>
#include <zq_runtime.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gflops_report.h"

namespace {

// Element types of the operands (complex numbers as pairs of F32 or F64).
enum class Elem { F16, BF16, F32, F64, I8 };
// Types of alpha and beta.
enum class Scalar { Float, Int32, Double, Float2, Double2 };

// Owns one zqMalloc allocation and frees it in the destructor, so copying is deleted: two owners
// would free the same pointer. BM_openblas hands these pointers straight to cblas on the host, so
// the benchmark relies on device memory being addressable from host code.
class DeviceBytes {
public:
    explicit DeviceBytes(size_t bytes) : bytes_(bytes) { zqMalloc(&ptr_, bytes); }
    ~DeviceBytes() { zqFree(ptr_); }
    DeviceBytes(const DeviceBytes&) = delete;
    DeviceBytes& operator=(const DeviceBytes&) = delete;
    void* get() const { return ptr_; }
    // Random values in [-1, 1) (int8: any byte), elements of `kind`, complex
    // numbers as pairs of their part type.
    void fillRandom(Elem kind, unsigned seed) {
        // Values are built in host memory and moved with a single copy. The vector starts zeroed,
        // so bytes left over after the last whole element would arrive as zero.
        std::vector<uint8_t> host(bytes_);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        // F16 and BF16 fall through to 2 bytes. Complex operands pass F32 or F64, so one complex
        // number takes two passes of the loop below.
        const size_t size = kind == Elem::F64 ? 8 : kind == Elem::F32 ? 4 : kind == Elem::I8 ? 1 : 2;
        for (size_t at = 0; at + size <= bytes_; at += size) {
            const float f = u(rng);
            const double d = f;
            const uint16_t half = zq::float_to_half_bits(f), bf16 = zq::float_to_bf16(f).bits;
            // Drawn for every kind although only I8 stores it. Each element thus uses up the same
            // draws whatever the type, and one seed gives F32, F64, F16 and BF16 operands the same
            // underlying float sequence.
            const uint8_t byte = uint8_t(rng());
            // Selects which local supplies the bytes. The casts give the branches a common pointer
            // type, and `size` above must agree with the branch taken or the copy would read past
            // that local.
            const void* from = kind == Elem::F64   ? static_cast<const void*>(&d)
                               : kind == Elem::F32 ? static_cast<const void*>(&f)
                               : kind == Elem::F16 ? static_cast<const void*>(&half)
                               : kind == Elem::BF16 ? static_cast<const void*>(&bf16)
                                                    : static_cast<const void*>(&byte);
            std::memcpy(host.data() + at, from, size);
        }
        zqMemcpy(ptr_, host.data(), bytes_, zqMemcpyHostToDevice);
    }

private:
    void* ptr_ = nullptr;
    size_t bytes_;
};

// Loads the module on the first call, which comes from BM_module before its timed loop, and
// returns the same handle afterwards. A failed load is reported once and its result is kept, with
// no retry for later benchmarks.
zqModule_t module() {
    static zqModule_t m = [] {
        zqModule_t loaded = nullptr;
        const std::string path = std::string(ZQ_BENCH_LIB_DIR) + "/zqblas_kelp1000.zqfb";
        if (zqModuleLoad(&loaded, path.c_str()) != zqSuccess) std::fprintf(stderr, "cannot load %s\n", path.c_str());
        return loaded;
    }();
    return m;
}

// One module kernel and its operands: D (m x n, batch entries) of A (m x k) and
// B (k x n), all column-major and untransposed, alpha 1, beta 0 (C unread).
struct ModuleCase {
    const char* kernel;
    // For complex cases this is the part type, so it is half the width of aBytes: complex float
    // has F32 here and 8 there.
    Elem fill;         // what A and B hold
    size_t aBytes;     // element size of A and B
    // Separate from aBytes because int8 operands of 1 byte produce int32 results of 4.
    size_t cBytes;     // element size of C and D
    // Selects the record type, independently of `fill`: half and bf16 operands still take float
    // scalars.
    Scalar scalar;
    int m, n, k, batch;
};

// Alpha and beta are stored inside the record, so its size and layout depend on S. Returning plain
// bytes hides that type, letting BM_module launch every case through the same code. Both scalars
// must deduce to the same S.
template <class S>
std::vector<uint8_t> packed(const zqrec::GemmRecordHead& h, S one, S zero) {
    zqrec::GemmRecord<S> r;
    r.head = h;
    r.alpha = one;
    r.beta = zero;
    std::vector<uint8_t> bytes(sizeof r);
    std::memcpy(bytes.data(), &r, sizeof r);
    return bytes;
}

// Turns the run-time scalar tag into the matching GemmRecord type with alpha 1 and beta 0. Float
// is handled by the default branch, so a new Scalar value without a case of its own would be
// packed as float.
std::vector<uint8_t> recordOf(Scalar s, const zqrec::GemmRecordHead& h) {
    switch (s) {
        case Scalar::Int32: return packed(h, int32_t(1), int32_t(0));
        case Scalar::Double: return packed(h, 1.0, 0.0);
        case Scalar::Float2: return packed(h, float2{1, 0}, float2{0, 0});
        case Scalar::Double2: return packed(h, double2{1, 0}, double2{0, 0});
        default: return packed(h, 1.0f, 0.0f);
    }
}

// The leading 2.0 keeps the product in double; 2048^3 is about 8.6e9 and would overflow int. One
// 2048^3 product counts as about 17.18e9 operations. Complex products use the same formula, as
// BM_openblas does, so their ratios hold although a complex multiply-add counts as just 2.
double flops(const ModuleCase& c) { return 2.0 * c.m * c.n * double(c.k) * c.batch; }

// Operands, parameter record and stream are prepared once; the timed loop only launches the kernel
// and waits for it.
void BM_module(benchmark::State& state, ModuleCase c) {
    zqFunction_t f = nullptr;
    if (zqModuleGetFunction(&f, module(), c.kernel) != zqSuccess) {
        state.SkipWithError("kernel not found");
        return;
    }
    // Elements in one batch entry, used both for the buffer sizes and for the strides. The casts
    // widen before multiplying.
    const size_t mk = size_t(c.m) * c.k, kn = size_t(c.k) * c.n, mn = size_t(c.m) * c.n;
    DeviceBytes a(mk * c.aBytes * c.batch), b(kn * c.aBytes * c.batch), d(mn * c.cBytes * c.batch);
    // Seeds 1 and 2 match those in BM_openblas, so a float run and its peer multiply the same
    // numbers.
    a.fillRandom(c.fill, 1);
    b.fillRandom(c.fill, 2);
    zqrec::GemmRecordHead h;
    h.A = a.get();
    h.B = b.get();
    // C shares D's buffer, which is never filled: with beta 0 its contents are not read.
    h.C = h.D = d.get();
    h.m = c.m;
    h.n = c.n;
    h.k = c.k;
    // Column-major without padding: the leading dimension is the row count, m for A, C and D, and
    // k for B.
    h.lda = h.ldc = h.ldd = c.m;
    h.ldb = c.k;
    // Strides count elements, not bytes. For the 64^3 batch strideA is 64 * 64 = 4096, while the
    // entries lie 16384 bytes apart.
    h.strideA = int64_t(mk);
    h.strideB = int64_t(kn);
    h.strideC = h.strideD = int64_t(mn);
    std::vector<uint8_t> bytes = recordOf(c.scalar, h);
    size_t size = bytes.size();
    // Key and value pairs closed by the END marker, passed in place of a per-argument pointer
    // array, which is null in the launch. The list points at `bytes` and `size`, so both must stay
    // alive and unchanged through the loop.
    void* extra[] = {ZQ_LAUNCH_PARAM_BUFFER_POINTER, bytes.data(), ZQ_LAUNCH_PARAM_BUFFER_SIZE, &size,
                     ZQ_LAUNCH_PARAM_END};
    zqStream_t stream = nullptr;
    zqStreamCreate(&stream);
    // Rounded-up division: one group per 256 rows and per 64 columns, with the batch as the third
    // grid dimension. A 2048 x 2048 result gives 8 x 32 groups; a 64 x 64 one gives a single group
    // per batch entry.
    const unsigned gx = unsigned((c.m + 255) / 256), gy = unsigned((c.n + 63) / 64);
    for (auto _ : state) {
        zqModuleLaunchKernel(f, gx, gy, unsigned(c.batch), 256, 1, 1, 0, stream, nullptr, extra);
        // Waiting inside the loop makes each iteration cover the finished product and not merely
        // its launch.
        zqStreamSynchronize(stream);
    }
    zqStreamDestroy(stream);
    // The rate counter multiplies the work of one iteration by the iteration count and divides by
    // the measured time.
    state.counters["GFLOPS"] = benchmark::Counter(flops(c) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// The OpenBLAS peer: one call per product (a loop over a batch), beta 0.
enum class Peer { S, D, C, Z };
void BM_openblas(benchmark::State& state, Peer p, int m, int n, int k, int batch) {
    // Bytes per element: C is a pair of floats and D a double, hence 8 for both.
    const size_t elem = p == Peer::S ? 4 : p == Peer::Z ? 16 : 8;
    const size_t mk = size_t(m) * k, kn = size_t(k) * n, mn = size_t(m) * n;
    DeviceBytes a(mk * elem * batch), b(kn * elem * batch), d(mn * elem * batch);
    const Elem parts = p == Peer::D || p == Peer::Z ? Elem::F64 : Elem::F32;
    a.fillRandom(parts, 1);
    b.fillRandom(parts, 2);
    // Byte pointers, because the offsets of batch entries below are computed as elements * elem *
    // z.
    auto* A = static_cast<char*>(a.get());
    auto* B = static_cast<char*>(b.get());
    auto* D = static_cast<char*>(d.get());
    // The complex cblas calls take alpha and beta by address, unlike the real ones.
    const float2 c1{1, 0}, c0{0, 0};
    const double2 z1{1, 0}, z0{0, 0};
    for (auto _ : state) {
        for (int z = 0; z < batch; ++z) {
            const char* az = A + mk * elem * z;
            const char* bz = B + kn * elem * z;
            char* dz = D + mn * elem * z;
            switch (p) {
                case Peer::S:
                    cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f,
                                reinterpret_cast<const float*>(az), m, reinterpret_cast<const float*>(bz), k, 0.0f,
                                reinterpret_cast<float*>(dz), m);
                    break;
                case Peer::D:
                    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0,
                                reinterpret_cast<const double*>(az), m, reinterpret_cast<const double*>(bz), k, 0.0,
                                reinterpret_cast<double*>(dz), m);
                    break;
                case Peer::C:
                    cblas_cgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, n, k, &c1, az, m, bz, k, &c0, dz, m);
                    break;
                case Peer::Z:
                    cblas_zgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, n, k, &z1, az, m, bz, k, &z0, dz, m);
                    break;
            }
        }
        benchmark::DoNotOptimize(D);
    }
    state.counters["GFLOPS"] =
        benchmark::Counter(2.0 * m * n * double(k) * batch * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

constexpr int kN = 2048;

// Comparisons: (label, module run, peer run, goal; 0 = reported only).
struct Ratio {
    // `module` and `peer` hold run names without the suffix the benchmark library adds. The peer
    // may itself be a module run, as for int8.
    const char* label;
    std::string module;
    std::string peer;
    double goal;
    bool strict;  // the ratio must exceed the goal
};

}  // namespace

int main(int argc, char** argv) {
    const char* sgemm = "zqblas__Zqk_sgemm_full_1m1n1k_xt_fp32_fp32_fp32_sb_nn_1_256_256x64_0";
    // Positions matter: `order` below refers to these entries and to `peers` by index, so
    // inserting or moving one means updating it. The labels also reappear in `ratios`.
    const std::vector<std::pair<std::string, ModuleCase>> cases = {
        {"float", {sgemm, Elem::F32, 4, 4, Scalar::Float, kN, kN, kN, 1}},
        {"half", {"zqblas__Zqk_hgemm_full_1m1n1k_256t_fp16_fp16_fp32_sb_nn_1_256_256x64_0", Elem::F16, 2, 2,
                  Scalar::Float, kN, kN, kN, 1}},
        {"bf16", {"zqblas__Zqk_bf16gemm_full_1m1n1k_256t_bf16_bf16_fp32_sb_nn_1_256_256x64_0", Elem::BF16, 2, 2,
                  Scalar::Float, kN, kN, kN, 1}},
        {"int8", {"zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_nn_i8_i32_i32_sb_1_0", Elem::I8, 1, 4,
                  Scalar::Int32, kN, kN, kN, 1}},
        {"double", {"zqblas__Zqk_dgemm_full_1m1n1k_xt_fp64_fp64_fp64_sb_nn_1_256_256x64_0", Elem::F64, 8, 8,
                    Scalar::Double, kN, kN, kN, 1}},
        {"complex float", {"zqblas__Zqk_cgemm_full_1m1n1k_xt_fp32c_fp32c_fp32_sb_nn_1_256_128x32_0", Elem::F32, 8, 8,
                           Scalar::Float2, kN, kN, kN, 1}},
        {"complex double", {"zqblas__Zqk_zgemm_full_1m1n1k_xt_fp64c_fp64c_fp64_sb_nn_1_256_128x32_0", Elem::F64, 16,
                            16, Scalar::Double2, kN, kN, kN, 1}},
        {"batch 512 x 64^3", {sgemm, Elem::F32, 4, 4, Scalar::Float, 64, 64, 64, 512}},
        {"batch 128 x 128^3", {sgemm, Elem::F32, 4, 4, Scalar::Float, 128, 128, 128, 128}},
    };
    struct PeerCase {
        std::string label;
        Peer p;
        int m, n, k, batch;
    };
    const std::vector<PeerCase> peers = {{"sgemm", Peer::S, kN, kN, kN, 1},           {"dgemm", Peer::D, kN, kN, kN, 1},
                                         {"cgemm", Peer::C, kN, kN, kN, 1},           {"zgemm", Peer::Z, kN, kN, kN, 1},
                                         {"sgemm loop 512 x 64^3", Peer::S, 64, 64, 64, 512},
                                         {"sgemm loop 128 x 128^3", Peer::S, 128, 128, 128, 128}};
    // Each module run beside its peer, so that both see the same machine.
    auto addModule = [&](const std::string& label, const ModuleCase& c) {
        // Wall-clock time is used because the work may run on threads other than the measuring
        // one, whose CPU time would miss it.
        benchmark::RegisterBenchmark(("module/" + label).c_str(), BM_module, c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
    };
    auto addPeer = [&](const PeerCase& p) {
        benchmark::RegisterBenchmark(("openblas/" + p.label).c_str(), BM_openblas, p.p, p.m, p.n, p.k, p.batch)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
    };
    // Pairs of an index into `cases` and one into `peers`; -1 registers no peer. Half, bf16 and
    // int8 have none because they are compared with runs already registered by the first pair.
    const std::vector<std::pair<size_t, int>> order = {{0, 0}, {1, -1}, {2, -1}, {3, -1}, {4, 1},
                                                       {5, 2}, {6, 3},  {7, 4},  {8, 5}};
    for (const auto& [module, peer] : order) {
        addModule(cases[module].first, cases[module].second);
        if (peer >= 0) addPeer(peers[size_t(peer)]);
    }
    benchmark::Initialize(&argc, argv);
    std::printf("OpenBLAS core %s, %d OpenBLAS threads, %u hardware threads\n", openblas_get_corename(),
                openblas_get_num_threads(), std::thread::hardware_concurrency());
    CounterReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const std::vector<Ratio> ratios = {
        {"float / sgemm", "module/float", "openblas/sgemm", 0.95, false},
        {"half / sgemm", "module/half", "openblas/sgemm", 0.9, false},
        {"bf16 / sgemm", "module/bf16", "openblas/sgemm", 0.9, false},
        {"int8 / float module", "module/int8", "module/float", 1.0, false},
        {"double / dgemm", "module/double", "openblas/dgemm", 0, false},
        {"complex float / cgemm", "module/complex float", "openblas/cgemm", 0, false},
        {"complex double / zgemm", "module/complex double", "openblas/zgemm", 0, false},
        {"batch 512 x 64^3 / sgemm loop", "module/batch 512 x 64^3", "openblas/sgemm loop 512 x 64^3", 1.0, true},
        {"batch 128 x 128^3 / sgemm loop", "module/batch 128 x 128^3", "openblas/sgemm loop 128 x 128^3", 1.0,
         true},
    };
    // Run names are "<name>/min_time:.../real_time".
    auto find = [&](const std::string& name) {
        // The added slash stops a name from matching a longer one that merely starts with it. A
        // run that is absent, for example filtered out on the command line, yields 0.
        for (const auto& [run, g] : reporter.values)
            if (run.rfind(name + "/", 0) == 0) return g;
        return 0.0;
    };
    std::printf("OpenBLAS core %s, %d OpenBLAS threads, %u hardware threads\n", openblas_get_corename(),
                openblas_get_num_threads(), std::thread::hardware_concurrency());
    for (const Ratio& r : ratios) {
        const double m = find(r.module), p = find(r.peer);
        // Zero marks a missing run, so a comparison is printed only when both sides ran, and the
        // division is never by zero.
        if (m <= 0 || p <= 0) continue;
        std::printf("%-32s %8.1f / %8.1f GFLOPS = %.3f", r.label, m, p, m / p);
        // A ratio of exactly 1.0 meets the int8 goal but not the strict batch goals. The verdict
        // is only printed; the exit status stays 0 either way.
        if (r.goal > 0)
            std::printf("  (goal %s %.2f: %s)", r.strict ? ">" : ">=", r.goal,
                        (r.strict ? m / p > r.goal : m / p >= r.goal) ? "met" : "NOT met");
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
