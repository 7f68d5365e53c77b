// One handle shared by sixteen threads, each on a stream of its own, with
// single, tf32, half and double products through zqblasLtMatmul and the typed
// and GemmEx entries. Every result is checked against a double loop: a call
// that ran on another thread's stream leaves its D unwritten when the thread
// reads it (D is filled with NaN first), and a tf32 call beside single
// precision ones must not round their operands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <zqblasLt.h>

namespace {

enum class Kind { Single, Tf32, Half, Double };

struct KindInfo {
    tovaDataType_t type;
    zqblasComputeType_t compute;
    tovaDataType_t scale;
    size_t bytes;
};

KindInfo info(Kind kind)
{
    switch (kind) {
    case Kind::Single:
        return {R_32F, ZQBLAS_COMPUTE_32F, R_32F, 4};
    case Kind::Tf32:
        return {R_32F, ZQBLAS_COMPUTE_32F_FAST_TF32, R_32F, 4};
    case Kind::Half:
        return {R_16F, ZQBLAS_COMPUTE_32F, R_32F, 2};
    case Kind::Double:
        return {R_64F, ZQBLAS_COMPUTE_64F, R_64F, 8};
    }
    return {};
}

// Round to nearest at 10 mantissa bits, as tf32 keeps them.
float tf32(float x)
{
    uint32_t u = 0;
    std::memcpy(&u, &x, 4);
    u += 0x0FFFu + ((u >> 13) & 1u);
    u &= ~0x1FFFu;
    std::memcpy(&x, &u, 4);
    return x;
}

void put(Kind kind, double v, unsigned char* out)
{
    if (kind == Kind::Double) {
        std::memcpy(out, &v, 8);
    } else if (kind == Kind::Half) {
        const uint16_t bits = zq::float_to_half_bits(static_cast<float>(v));
        std::memcpy(out, &bits, 2);
    } else {
        const float f = static_cast<float>(v);
        std::memcpy(out, &f, 4);
    }
}

double get(Kind kind, const unsigned char* in)
{
    if (kind == Kind::Double) {
        double d = 0;
        std::memcpy(&d, in, 8);
        return d;
    }
    if (kind == Kind::Half) {
        uint16_t bits = 0;
        std::memcpy(&bits, in, 2);
        return zq::half_bits_to_float(bits);
    }
    float f = 0;
    std::memcpy(&f, in, 4);
    return f;
}

struct Shape {
    int m, n, k;
};

// A product of this thread, this iteration: operands that differ from one
// iteration to the next (a stale D never matches), exactly representable in
// the kind, with fine bits that tf32 rounds away in single precision.
struct Problem {
    Kind kind;
    Shape s;
    std::vector<double> a, b;

    Problem(Kind kind, Shape s, int thread, int iteration) : kind(kind), s(s), a(size_t(s.m) * s.k), b(size_t(s.k) * s.n)
    {
        const double fine = kind == Kind::Double ? std::ldexp(1.0, -30) : std::ldexp(1.0, -12);
        auto value = [&](size_t i, int salt) {
            const int whole = int((i * 7 + size_t(iteration) * 3 + size_t(thread) + size_t(salt)) % 5) - 2;
            if (kind == Kind::Half)
                return double(whole == 0 ? 1 : whole);
            // 1 or 3 fine units: never a tie at tf32's precision, so every
            // way of rounding to tf32 gives the same operand.
            return (whole == 0 ? 1.0 : whole) * (1.0 + double((i + size_t(salt)) % 2 * 2 + 1) * fine);
        };
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = value(i, 0);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = value(i, 11);
    }

    std::vector<unsigned char> bytes(const std::vector<double>& v) const
    {
        std::vector<unsigned char> out(v.size() * info(kind).bytes);
        for (size_t i = 0; i < v.size(); ++i)
            put(kind, v[i], out.data() + i * info(kind).bytes);
        return out;
    }

    // An empty text when D holds alpha A B (alpha 1) to the kind's accuracy.
    std::string check(const std::vector<unsigned char>& d) const
    {
        const size_t width = info(kind).bytes;
        for (int j = 0; j < s.n; ++j) {
            for (int i = 0; i < s.m; ++i) {
                double want = 0, magnitude = 0;
                for (int p = 0; p < s.k; ++p) {
                    double x = a[size_t(p) * s.m + i], y = b[size_t(j) * s.k + p];
                    if (kind == Kind::Tf32) {
                        x = tf32(float(x));
                        y = tf32(float(y));
                    }
                    want += x * y;
                    magnitude += std::fabs(x * y);
                }
                // Single-precision accumulation of k terms; half sums of small
                // integers and double products are exact or nearly so.
                const double tolerance = kind == Kind::Double ? 1e-13 * magnitude
                                         : kind == Kind::Half ? 0.0
                                                              : 4e-6 * magnitude;
                const double got = get(kind, d.data() + (size_t(j) * s.m + i) * width);
                if (!(std::fabs(got - want) <= tolerance)) {
                    std::ostringstream text;
                    text << "D(" << i << ", " << j << ") = " << got << ", expected " << want;
                    return text.str();
                }
            }
        }
        return {};
    }
};

// Device buffers of one thread, big enough for every shape it runs.
struct Buffers {
    void* A = nullptr;
    void* B = nullptr;
    void* D = nullptr;
    void* workspace = nullptr;
    static constexpr size_t kBytes = 64 * 64 * 8;
    static constexpr size_t kWorkspaceBytes = 4u << 20;

    explicit Buffers(bool withWorkspace)
    {
        zqMalloc(&A, kBytes);
        zqMalloc(&B, kBytes);
        zqMalloc(&D, kBytes);
        if (withWorkspace)
            zqMalloc(&workspace, kWorkspaceBytes);
    }
    ~Buffers()
    {
        for (void* p : {A, B, D, workspace})
            if (p != nullptr)
                zqFree(p);
    }
};

zqblasStatus_t matmul(zqblasLtHandle_t handle, const Problem& p, const Buffers& buf, zqStream_t stream)
{
    const KindInfo k = info(p.kind);
    zqblasLtMatmulDesc_t desc = nullptr;
    zqblasLtMatrixLayout_t la = nullptr, lb = nullptr, ld = nullptr;
    zqblasLtMatmulDescCreate(&desc, k.compute, k.scale);
    zqblasLtMatrixLayoutCreate(&la, k.type, p.s.m, p.s.k, p.s.m);
    zqblasLtMatrixLayoutCreate(&lb, k.type, p.s.k, p.s.n, p.s.k);
    zqblasLtMatrixLayoutCreate(&ld, k.type, p.s.m, p.s.n, p.s.m);
    const double alpha64 = 1.0, beta64 = 0.0;
    const float alpha32 = 1.0f, beta32 = 0.0f;
    const bool wide = k.scale == R_64F;
    const zqblasStatus_t status =
        zqblasLtMatmul(handle, desc, wide ? static_cast<const void*>(&alpha64) : &alpha32, buf.A, la, buf.B, lb,
                       wide ? static_cast<const void*>(&beta64) : &beta32, buf.D, ld, buf.D, ld, nullptr,
                       buf.workspace, buf.workspace != nullptr ? Buffers::kWorkspaceBytes : 0, stream);
    for (auto* l : {la, lb, ld})
        zqblasLtMatrixLayoutDestroy(l);
    zqblasLtMatmulDescDestroy(desc);
    return status;
}

// The typed entry of the kind (GemmEx for tf32 and half), on the handle's stream.
zqblasStatus_t typed(zqblasLtHandle_t handle, const Problem& p, const Buffers& buf)
{
    const auto& s = p.s;
    const float alpha32 = 1.0f, beta32 = 0.0f;
    switch (p.kind) {
    case Kind::Single:
        return zqblasLtSgemm(handle, ZQBLAS_OP_N, ZQBLAS_OP_N, s.m, s.n, s.k, &alpha32, static_cast<float*>(buf.A),
                             s.m, static_cast<float*>(buf.B), s.k, &beta32, static_cast<float*>(buf.D), s.m);
    case Kind::Double: {
        const double alpha = 1.0, beta = 0.0;
        return zqblasLtDgemm(handle, ZQBLAS_OP_N, ZQBLAS_OP_N, s.m, s.n, s.k, &alpha, static_cast<double*>(buf.A),
                             s.m, static_cast<double*>(buf.B), s.k, &beta, static_cast<double*>(buf.D), s.m);
    }
    case Kind::Tf32:
    case Kind::Half: {
        const KindInfo k = info(p.kind);
        return zqblasLtGemmEx(handle, ZQBLAS_OP_N, ZQBLAS_OP_N, s.m, s.n, s.k, &alpha32, buf.A, k.type, s.m, buf.B,
                              k.type, s.k, &beta32, buf.D, k.type, s.m, k.compute, ZQBLAS_GEMM_DEFAULT);
    }
    }
    return ZQBLAS_STATUS_INVALID_VALUE;
}

TEST(SharedHandle, SixteenThreadsOnTheirOwnStreamsGetTheirOwnResults)
{
    constexpr int kThreads = 16;
    constexpr int kIterations = 50;
    // A GEMM shape and a GEMV shape (n = 1), in turn.
    const Shape shapes[] = {{48, 40, 64}, {64, 1, 64}};

    zqblasLtHandle_t handle = nullptr;
    ASSERT_EQ(zqblasLtCreateWithMem(&handle), ZQBLAS_STATUS_SUCCESS);
    // The typed entries run on the handle's stream: a thread sets it and calls
    // under this lock, while the other threads' matmul calls go on.
    std::mutex typedEntry;
    std::vector<std::string> failures(kThreads);

    auto worker = [&](int t) {
        const Kind kind = static_cast<Kind>(t % 4);
        zqStream_t stream = nullptr;
        if (zqStreamCreate(&stream) != zqSuccess) {
            failures[t] = "no stream";
            return;
        }
        // Half of the matmul calls bring a workspace, the others lease the handle's.
        const Buffers buf(t % 8 < 4);
        auto run = [&](const Problem& p, bool viaMatmul) -> std::string {
            const auto a = p.bytes(p.a), b = p.bytes(p.b);
            const size_t dBytes = size_t(p.s.m) * p.s.n * info(kind).bytes;
            zqMemcpyAsync(buf.A, a.data(), a.size(), zqMemcpyHostToDevice, stream);
            zqMemcpyAsync(buf.B, b.data(), b.size(), zqMemcpyHostToDevice, stream);
            zqMemsetAsync(buf.D, 0xFF, dBytes, stream);  // NaN in every type
            zqblasStatus_t status;
            if (viaMatmul) {
                status = matmul(handle, p, buf, stream);
            } else {
                const std::lock_guard lock(typedEntry);
                status = zqblasLtSetStream(handle, stream);
                if (status == ZQBLAS_STATUS_SUCCESS)
                    status = typed(handle, p, buf);
            }
            if (status != ZQBLAS_STATUS_SUCCESS)
                return "status " + std::to_string(status);
            if (zqStreamSynchronize(stream) != zqSuccess)
                return "synchronisation failed";
            std::vector<unsigned char> d(dBytes);
            zqMemcpy(d.data(), buf.D, dBytes, zqMemcpyDeviceToHost);
            return p.check(d);
        };
        for (int it = 0; it < kIterations && failures[t].empty(); ++it) {
            const Problem p(kind, shapes[it % 2], t, it);
            for (const bool viaMatmul : {true, false}) {
                if (std::string why = run(p, viaMatmul); !why.empty()) {
                    failures[t] = std::string(viaMatmul ? "zqblasLtMatmul" : "typed entry") + ", iteration " +
                                  std::to_string(it) + ": " + why;
                    break;
                }
            }
        }
        zqStreamSynchronize(stream);
        zqStreamDestroy(stream);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;

    // The calls changed none of the handle's own settings.
    zqblasMath_t mode{};
    ASSERT_EQ(zqblasLtGetMathMode(handle, &mode), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(mode, ZQBLAS_DEFAULT_MATH);
    EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
}

}  // namespace
