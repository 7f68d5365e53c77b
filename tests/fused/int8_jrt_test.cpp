// The outside framework's int8 GEMM entry: which kernel a problem takes, with
// which geometry and record; C against exact integer sums; k = 0; the checks.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "context/handle.h"

namespace {

template <class T>
struct Device {
    std::vector<T> host;
    T* ptr = nullptr;
    explicit Device(std::vector<T> values) : host(std::move(values))
    {
        EXPECT_EQ(zqMalloc(reinterpret_cast<void**>(&ptr), host.size() * sizeof(T) + 1), zqSuccess);
        EXPECT_EQ(zqMemcpy(ptr, host.data(), host.size() * sizeof(T), zqMemcpyHostToDevice), zqSuccess);
    }
    ~Device() { zqFree(ptr); }
    std::vector<T> download() const
    {
        std::vector<T> out(host.size());
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        EXPECT_EQ(zqMemcpy(out.data(), ptr, out.size() * sizeof(T), zqMemcpyDeviceToHost), zqSuccess);
        return out;
    }
};

std::vector<signed char> int8Values(size_t count, int seed)
{
    std::vector<signed char> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = static_cast<signed char>(int((i * 37 + size_t(seed) * 101) % 256) - 128);
    return v;
}

struct JrtProblem {
    zqblasOperation_t ta, tb;
    int m, n, k, variant;
};

// Operands sized for the problem, C with two padding rows; alpha powers of two
// and bias multiples of 1/4 keep alpha * sum + bias exact in float and double,
// and some sums saturate either way.
class JrtRun {
public:
    explicit JrtRun(const JrtProblem& p)
        : p_(p), lda_(std::max(1, p.ta == ZQBLAS_OP_N ? p.m : p.k) + 4),
          ldb_(std::max(1, p.tb == ZQBLAS_OP_N ? p.k : p.n) + 4), ldc_(p.m + 2),
          A_(int8Values(size_t(lda_) * std::max(1, p.ta == ZQBLAS_OP_N ? p.k : p.m), 1)),
          B_(int8Values(size_t(ldb_) * std::max(1, p.tb == ZQBLAS_OP_N ? p.n : p.k), 2)),
          C_(std::vector<signed char>(size_t(ldc_) * std::max(1, p.n), 0x5A)), alpha_(alphas(p.m)),
          bias_(biases(size_t(ldc_) * std::max(1, p.n)))
    {
        EXPECT_EQ(zqblasLtCreate(&handle_), ZQBLAS_STATUS_SUCCESS);
        handle_->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
    }
    ~JrtRun() { EXPECT_EQ(zqblasLtDestroy(handle_), ZQBLAS_STATUS_SUCCESS); }

    zqblasStatus_t run()
    {
        const zqblasStatus_t s = zqblasGemmEx_internal_int8_JRT(handle_, p_.ta, p_.tb, p_.m, p_.n, p_.k, alpha_.ptr,
                                                                A_.ptr, lda_, B_.ptr, ldb_, C_.ptr, ldc_, -1,
                                                                p_.variant, bias_.ptr);
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        return s;
    }

    void expectResult(bool alphaPerRow) const
    {
        const std::vector<signed char> got = C_.download();
        for (int j = 0; j < p_.n; ++j)
            for (int i = 0; i < ldc_; ++i) {
                const size_t at = size_t(i) + size_t(j) * size_t(ldc_);
                if (i >= p_.m) {
                    EXPECT_EQ(got[at], 0x5A) << "padding row " << i;
                    continue;
                }
                long long sum = 0;
                for (int q = 0; q < p_.k; ++q) sum += (long long)opA(i, q) * opB(q, j);
                double v = double(alpha_.host[alphaPerRow ? size_t(i) : 0]) * double(sum) + double(bias_.host[at]);
                v = std::clamp(v, -128.0, 127.0);
                EXPECT_EQ(int(got[at]), int(std::trunc(v))) << "(" << i << ", " << j << ")";
            }
    }

    zqblasLtHandle_t handle() const { return handle_; }
    int lda() const { return lda_; }
    int ldb() const { return ldb_; }
    int ldc() const { return ldc_; }
    const void* A() const { return A_.ptr; }
    const void* B() const { return B_.ptr; }
    const void* C() const { return C_.ptr; }
    bool cUntouched() const { return C_.download() == C_.host; }
    const void* alpha() const { return alpha_.ptr; }
    const void* bias() const { return bias_.ptr; }

private:
    static std::vector<float> alphas(int m)
    {
        std::vector<float> a(size_t(std::max(m, 1)));
        for (size_t i = 0; i < a.size(); ++i) a[i] = std::ldexp(i % 2 ? -1.0f : 1.0f, -int(i % 5) - 6);
        return a;
    }
    static std::vector<float> biases(size_t count)
    {
        std::vector<float> b(count);
        for (size_t i = 0; i < count; ++i) b[i] = float(int((i * 29) % 1201) - 600) / 4.0f;
        return b;
    }
    int opA(int i, int q) const
    {
        return A_.host[p_.ta == ZQBLAS_OP_N ? size_t(i) + size_t(q) * lda_ : size_t(q) + size_t(i) * lda_];
    }
    int opB(int q, int j) const
    {
        return B_.host[p_.tb == ZQBLAS_OP_N ? size_t(q) + size_t(j) * ldb_ : size_t(j) + size_t(q) * ldb_];
    }

    JrtProblem p_;
    int lda_, ldb_, ldc_;
    Device<signed char> A_, B_, C_;
    Device<float> alpha_, bias_;
    zqblasLtHandle_t handle_ = nullptr;
};

template <class V>
V argAt(const zqtest::LaunchRecord& r, size_t offset)
{
    V v;
    std::memcpy(&v, r.args.data() + offset, sizeof v);
    return v;
}

TEST(Int8Jrt, KernelChoiceGeometryAndResults)
{
    const std::string tile = "zqblas__Zqk_i8gemm_tn_64x64x256_1m1n16k_256t_jrt";
    const std::string full = "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_jrt_256_128x128";
    struct Case {
        JrtProblem p;
        std::string name;
        unsigned gx, gy;
        bool alphaPerRow;
    };
    const Case cases[] = {
        {{ZQBLAS_OP_T, ZQBLAS_OP_N, 50, 100, 32, 0}, tile + "_QT_SB", 1, 2, false},
        {{ZQBLAS_OP_C, ZQBLAS_OP_N, 100, 50, 16, 2}, tile + "_swap_QC_SB", 1, 2, true},  // OP_C as OP_T
        {{ZQBLAS_OP_T, ZQBLAS_OP_N, 20, 30, 8, 1}, full + "_QC_TN", 1, 1, true},  // k not a multiple of 16
        {{ZQBLAS_OP_N, ZQBLAS_OP_T, 300, 129, 20, 0}, full + "_QT_NT", 3, 2, false},
        {{ZQBLAS_OP_N, ZQBLAS_OP_N, 7, 3, 5, 2}, full + "_NN", 1, 1, false},  // variant 2: alpha[0]
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JrtRun run(c.p);
        zqtest::LogCapture capture(2);
        zqtest::LaunchTrace trace;
        ASSERT_EQ(run.run(), ZQBLAS_STATUS_SUCCESS);
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 1u);
        const zqtest::LaunchRecord& r = records[0];
        EXPECT_TRUE(r.module);
        EXPECT_EQ(r.name, c.name);
        EXPECT_TRUE(capture.contains("Kernel name: " + c.name + "\n"));
        EXPECT_EQ((std::vector<unsigned>{r.grid.x, r.grid.y, r.grid.z, r.block.x, r.block.y, r.block.z}),
                  (std::vector<unsigned>{c.gx, c.gy, 1, 256, 1, 1}));
        const bool tn = c.name.rfind(tile, 0) == 0;
        ASSERT_EQ(r.args.size(), tn ? 92u : 116u);
        EXPECT_EQ(argAt<const void*>(r, 0), run.A());
        EXPECT_EQ(argAt<int>(r, 24), run.lda());
        EXPECT_EQ(argAt<const void*>(r, tn ? 52 : 68), run.C());
        EXPECT_EQ(argAt<long long>(r, tn ? 60 : 84), (long long)run.ldc() * c.p.n);
        EXPECT_EQ(argAt<int>(r, tn ? 68 : 92), run.ldc());
        EXPECT_EQ(argAt<const void*>(r, tn ? 76 : 100), run.bias());
        EXPECT_EQ(argAt<const void*>(r, tn ? 84 : 108), run.alpha());
        run.expectResult(c.alphaPerRow);
    }
}

TEST(Int8Jrt, EmptyProductStoresTheSaturatedBias)
{
    JrtRun run({ZQBLAS_OP_N, ZQBLAS_OP_N, 33, 17, 0, 0});
    zqtest::LaunchTrace trace;
    ASSERT_EQ(run.run(), ZQBLAS_STATUS_SUCCESS);
    const auto records = trace.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].module);
    EXPECT_EQ((std::vector<unsigned>{records[0].grid.x, records[0].grid.y, records[0].block.x, records[0].block.y}),
              (std::vector<unsigned>{2, 2, 32, 16}));
    run.expectResult(false);
}

// A kernel the module cannot give is not reported as a computed C.
TEST(Int8Jrt, AKernelTheModuleLacksIsNotSuccess)
{
    JrtRun run({ZQBLAS_OP_T, ZQBLAS_OP_N, 8, 8, 16, 0});
    zqtest::injectFault("zqModuleGetFunction", zqErrorNotFound);
    const zqblasStatus_t status = run.run();
    zqtest::clearFaults();
    EXPECT_EQ(status, ZQBLAS_STATUS_NOT_SUPPORTED);
}

// A missing operand is refused before any kernel runs, C untouched; with
// k = 0 only C and bias are read, so alpha, A and B may be missing there.
TEST(Int8Jrt, MissingOperandsAreRefused)
{
    enum Missing { kAlpha, kA, kB, kC, kBias };
    struct Case {
        const char* what;
        int k;
        Missing missing;
        zqblasStatus_t status;
    };
    const Case cases[] = {
        {"alpha", 16, kAlpha, ZQBLAS_STATUS_INVALID_VALUE}, {"A", 16, kA, ZQBLAS_STATUS_INVALID_VALUE},
        {"B", 16, kB, ZQBLAS_STATUS_INVALID_VALUE},         {"C", 16, kC, ZQBLAS_STATUS_INVALID_VALUE},
        {"bias", 16, kBias, ZQBLAS_STATUS_INVALID_VALUE},   {"C, k = 0", 0, kC, ZQBLAS_STATUS_INVALID_VALUE},
        {"bias, k = 0", 0, kBias, ZQBLAS_STATUS_INVALID_VALUE}, {"alpha, k = 0", 0, kAlpha, ZQBLAS_STATUS_SUCCESS},
        {"A and B, k = 0", 0, kA, ZQBLAS_STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JrtRun run({ZQBLAS_OP_T, ZQBLAS_OP_N, 12, 10, c.k, 0});
        const auto pick = [&](Missing which, const void* p) { return c.missing == which ? nullptr : p; };
        const bool noAB = c.k == 0 && c.missing == kA;
        zqtest::LaunchTrace trace;
        const auto* alpha = static_cast<const float*>(pick(kAlpha, run.alpha()));
        const auto* A = static_cast<const signed char*>(pick(kA, run.A()));
        const auto* B = static_cast<const signed char*>(noAB ? nullptr : pick(kB, run.B()));
        auto* C = static_cast<signed char*>(const_cast<void*>(pick(kC, run.C())));
        const auto* bias = static_cast<const float*>(pick(kBias, run.bias()));
        EXPECT_EQ(zqblasGemmEx_internal_int8_JRT(run.handle(), ZQBLAS_OP_T, ZQBLAS_OP_N, 12, 10, c.k, alpha, A,
                                                 run.lda(), B, run.ldb(), C, run.ldc(), 0, 0, bias),
                  c.status);
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        if (c.status == ZQBLAS_STATUS_SUCCESS) {
            run.expectResult(false);
        } else {
            EXPECT_TRUE(trace.records().empty());
            EXPECT_TRUE(run.cUntouched());
        }
    }
}

TEST(Int8Jrt, ChecksComeBeforeAnyWork)
{
    struct Case {
        const char* what;
        JrtProblem p;
        int lda, ldc;  // 0: the problem's own
        zqblasStatus_t status;
    };
    const Case cases[] = {
        {"transa 3", {zqblasOperation_t(3), ZQBLAS_OP_N, 4, 4, 4, 0}, 0, 0, ZQBLAS_STATUS_INVALID_VALUE},
        {"negative k with m = 0", {ZQBLAS_OP_N, ZQBLAS_OP_N, 0, 4, -1, 0}, 0, 0, ZQBLAS_STATUS_INVALID_VALUE},
        {"lda below m", {ZQBLAS_OP_N, ZQBLAS_OP_N, 8, 4, 4, 0}, 7, 0, ZQBLAS_STATUS_INVALID_VALUE},
        {"ldc below m", {ZQBLAS_OP_T, ZQBLAS_OP_N, 8, 4, 4, 0}, 0, 7, ZQBLAS_STATUS_INVALID_VALUE},
        {"m = 0", {ZQBLAS_OP_N, ZQBLAS_OP_N, 0, 4, 4, 0}, 0, 0, ZQBLAS_STATUS_SUCCESS},
        {"n = 0", {ZQBLAS_OP_N, ZQBLAS_OP_N, 4, 0, 4, 0}, 0, 0, ZQBLAS_STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JrtRun run(c.p);
        zqtest::LaunchTrace trace;
        const signed char* none = nullptr;
        EXPECT_EQ(zqblasGemmEx_internal_int8_JRT(run.handle(), c.p.ta, c.p.tb, c.p.m, c.p.n, c.p.k, nullptr, none,
                                                 c.lda ? c.lda : run.lda(), none, run.ldb(), nullptr,
                                                 c.ldc ? c.ldc : run.ldc(), 0, c.p.variant, nullptr),
                  c.status);
        EXPECT_TRUE(trace.records().empty());
    }

    JrtRun run({ZQBLAS_OP_N, ZQBLAS_OP_N, 4, 4, 4, 0});
    EXPECT_EQ(zqblasGemmEx_internal_int8_JRT(nullptr, ZQBLAS_OP_N, ZQBLAS_OP_N, 4, 4, 4, nullptr, nullptr, 4, nullptr,
                                             4, nullptr, 4, 0, 0, nullptr),
              ZQBLAS_STATUS_NOT_INITIALIZED);
    run.handle()->pointer_mode = ZQBLAS_POINTER_MODE_HOST;
    zqtest::LogCapture capture(2);
    zqtest::LaunchTrace trace;
    EXPECT_EQ(run.run(), ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(capture.contains("zqblasGemmEx_internal_int8_JRT 0 0 4 4 4 8 8 6 0\n"));
    EXPECT_TRUE(capture.contains("Sorry, the memory pointed by pointer alpha must be on device and handle pointer "
                                 "mode must be ZQBLAS_POINTER_MODE_DEVICE\n"));
    run.handle()->pointer_mode = ZQBLAS_POINTER_MODE_DEVICE;
    run.handle()->is_size_query = true;
    EXPECT_EQ(run.run(), ZQBLAS_STATUS_SUCCESS);
    run.handle()->is_size_query = false;
    EXPECT_TRUE(trace.records().empty());
}

}  // namespace
