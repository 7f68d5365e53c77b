// What the reference GEMM launcher hands to the platform: kernel variant, grid,
// block, stream and the kernel's argument block; the zero tests of alpha and
// beta; and the calls that launch nothing.
#include <gtest/gtest.h>

#include <zq_testing.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "reference_gemm_support.h"

namespace refgemm_test {
namespace {

constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T, C = ZQBLAS_OP_C;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

template <class V>
V arg_at(const zqtest::LaunchRecord& r, size_t offset) {
    V v{};
    EXPECT_LE(offset + sizeof(V), r.args.size());
    if (offset + sizeof(V) <= r.args.size()) std::memcpy(&v, r.args.data() + offset, sizeof(V));
    return v;
}

uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Device memory large enough for every small problem below.
struct Memory {
    DeviceBuffer a{1 << 16}, b{1 << 16}, c{1 << 16}, d{1 << 16};
};

class ReferenceGemmLauncher : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zqStreamCreate(&stream_), zqSuccess); }
    void TearDown() override {
        EXPECT_EQ(zqStreamSynchronize(stream_), zqSuccess);
        EXPECT_EQ(zqStreamDestroy(stream_), zqSuccess);
    }

    // One strided launch of the given configuration, with leading dimensions
    // that fit m, n, k <= 64 in the memory above.
    template <class Tc, class X, class Y>
    std::vector<zqtest::LaunchRecord> strided(zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k,
                                              Tc alpha, Tc beta, int batch = 1, long long offset = 0) {
        zqtest::LaunchTrace trace;
        // The members of a batch write their own D (three float members fit).
        const long long strideD = batch > 1 ? 64 * 64 : 0;
        launch_gemm_comm<false, Tc, const X, Y>(opA, opB, m, n, k, alpha, mem_.a.as<X>(), 64, 0, offset,
                                               mem_.b.as<X>(), 64, 0, offset, beta, mem_.c.as<Y>(), 64, 0, offset,
                                               mem_.d.as<Y>(), 64, strideD, offset, batch, stream_);
        EXPECT_EQ(zqStreamSynchronize(stream_), zqSuccess);
        return trace.records();
    }

    zqStream_t stream_ = nullptr;
    Memory mem_;
};

TEST_F(ReferenceGemmLauncher, GridBlockStreamAndVariantName) {
    struct Case {
        int m, n, batch;
        dim3 grid;
    };
    // Grid x and y round up to whole 32 x 32 tiles; m = n = 0 still gives one tile.
    const Case cases[] = {{32, 32, 1, {1, 1, 1}}, {33, 1, 1, {2, 1, 1}}, {0, 0, 2, {1, 1, 2}}, {1, 64, 3, {1, 2, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("m=" + std::to_string(c.m) + " n=" + std::to_string(c.n));
        const auto rec = strided<float, float, float>(N, N, c.m, c.n, 4, 1.0f, 2.0f, c.batch);
        ASSERT_EQ(rec.size(), 1u);
        EXPECT_FALSE(rec[0].module);
        EXPECT_EQ(rec[0].name,
                  "gemm_batched_kernel<float, 16, 16, 32, 32, 8, 32, 8, 8, 32, false, 'N', 'N', const float, float>");
        EXPECT_EQ(rec[0].grid.x, c.grid.x);
        EXPECT_EQ(rec[0].grid.y, c.grid.y);
        EXPECT_EQ(rec[0].grid.z, c.grid.z);
        EXPECT_EQ(rec[0].block.x, 16u);
        EXPECT_EQ(rec[0].block.y, 16u);
        EXPECT_EQ(rec[0].block.z, 1u);
        EXPECT_EQ(rec[0].sharedBytes, 0u);
        EXPECT_EQ(rec[0].stream, stream_);
    }
}

TEST_F(ReferenceGemmLauncher, LargeGridWithPointerArrays) {
    // m = 100, n = 200, 5 batches: grid (4, 7, 5). Pointer-array form with every
    // batch's D in its own allocation; C and the arrays pass unchanged.
    constexpr int m = 100, n = 200, batch = 5;
    std::vector<std::unique_ptr<DeviceBuffer>> ds;
    std::vector<float*> pd;
    for (int b = 0; b < batch; ++b) {
        ds.push_back(std::make_unique<DeviceBuffer>(sizeof(float) * m * n));
        pd.push_back(ds.back()->as<float>());
    }
    auto arr = to_device(pd);
    zqtest::LaunchTrace trace;
    // alpha = beta = 0: K = 0 and C unread, so only D is touched.
    launch_gemm_comm<true, float, const float* const, float* const>(
        T, C, m, n, 9, -0.0f, nullptr, m, 11, 0, nullptr, n, 12, 0, 0.0f, nullptr, m, 13, 0,
        arr->as<float* const>(), m, 14, 7, batch, stream_);
    ASSERT_EQ(zqStreamSynchronize(stream_), zqSuccess);
    const auto rec = trace.records();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].name, "gemm_batched_kernel<float, 16, 16, 32, 32, 8, 32, 8, 8, 32, true, 'T', 'C', const "
                           "float* const, float* const>");
    EXPECT_EQ(rec[0].grid.x, 4u);
    EXPECT_EQ(rec[0].grid.y, 7u);
    EXPECT_EQ(rec[0].grid.z, 5u);
    EXPECT_EQ(arg_at<int>(rec[0], 8), 0);                               // K
    EXPECT_EQ(arg_at<uintptr_t>(rec[0], 96), address(arr->as<void>()));  // dD_input unchanged
    EXPECT_EQ(arg_at<long long>(rec[0], 112), 7);                       // the offset, not the stride
    EXPECT_EQ(arg_at<int>(rec[0], 120), batch);
    // -0 * 0 written everywhere (offset 7 shifts each batch's matrix).
    std::vector<float> host(m * n, 1.0f);
    ds[4]->download(host.data(), host.size() * sizeof(float));
    for (int i = 7; i < m * n; ++i) ASSERT_EQ(host[i], 0.0f) << i;
}

// The argument block: every argument at the next multiple of its own size, the
// strided form's bases advanced by the offset in elements of the matrix type.
TEST_F(ReferenceGemmLauncher, StridedArgumentBlock) {
    {
        SCOPED_TRACE("double2: offsets at 16-byte alignment, C + 3 elements = 48 bytes");
        zqtest::LaunchTrace trace;
        const double2 alpha{1.5, -2.0}, beta{0.0, 0.25};
        launch_gemm_comm<false, double2, const double2, double2>(
            N, T, 3, 2, 5, alpha, mem_.a.as<double2>(), 4, 100, 1, mem_.b.as<double2>(), 6, 200, 2, beta,
            mem_.c.as<double2>(), 7, 300, 3, mem_.d.as<double2>(), 8, 400, 4, 2, stream_);
        ASSERT_EQ(zqStreamSynchronize(stream_), zqSuccess);
        const auto rec = trace.records();
        ASSERT_EQ(rec.size(), 1u);
        const auto& r = rec[0];
        EXPECT_EQ(arg_at<int>(r, 0), 3);
        EXPECT_EQ(arg_at<int>(r, 4), 2);
        EXPECT_EQ(arg_at<int>(r, 8), 5);
        EXPECT_EQ(arg_at<double2>(r, 16).y, -2.0);
        EXPECT_EQ(arg_at<uintptr_t>(r, 32), address(mem_.a.as<char>() + 16));
        EXPECT_EQ(arg_at<int>(r, 40), 4);
        EXPECT_EQ(arg_at<long long>(r, 48), 100);
        EXPECT_EQ(arg_at<uintptr_t>(r, 56), address(mem_.b.as<char>() + 32));
        EXPECT_EQ(arg_at<int>(r, 64), 6);
        EXPECT_EQ(arg_at<long long>(r, 72), 200);
        EXPECT_EQ(arg_at<double2>(r, 80).y, 0.25);
        EXPECT_EQ(arg_at<uintptr_t>(r, 96), address(mem_.c.as<char>() + 48));
        EXPECT_EQ(arg_at<int>(r, 104), 7);
        EXPECT_EQ(arg_at<long long>(r, 112), 300);
        EXPECT_EQ(arg_at<uintptr_t>(r, 120), address(mem_.d.as<char>() + 64));
        EXPECT_EQ(arg_at<int>(r, 128), 8);
        EXPECT_EQ(arg_at<long long>(r, 136), 400);
        EXPECT_EQ(arg_at<int>(r, 144), 2);
    }
    {
        SCOPED_TRACE("__half: A + 3 elements = 6 bytes, alpha at 12, beta at 64");
        const auto rec = strided<__half, __half, __half>(N, N, 2, 2, 2, __half{0x3C00}, __half{0x4000}, 1, 3);
        ASSERT_EQ(rec.size(), 1u);
        EXPECT_EQ(arg_at<uint16_t>(rec[0], 12), 0x3C00);
        EXPECT_EQ(arg_at<uintptr_t>(rec[0], 16), address(mem_.a.as<char>() + 6));
        EXPECT_EQ(arg_at<uint16_t>(rec[0], 64), 0x4000);
        EXPECT_EQ(arg_at<uintptr_t>(rec[0], 72), address(mem_.c.as<char>() + 6));
        EXPECT_EQ(arg_at<int>(rec[0], 120), 1);
    }
    {
        SCOPED_TRACE("float2: 8-byte alpha at 16, beta at 72");
        const auto rec = strided<float2, float2, float2>(C, N, 2, 2, 2, float2{1, 2}, float2{3, 4});
        ASSERT_EQ(rec.size(), 1u);
        EXPECT_EQ(arg_at<float>(rec[0], 16), 1.0f);
        EXPECT_EQ(arg_at<float>(rec[0], 20), 2.0f);
        EXPECT_EQ(arg_at<uintptr_t>(rec[0], 24), address(mem_.a.as<void>()));
        EXPECT_EQ(arg_at<float>(rec[0], 72), 3.0f);
        EXPECT_EQ(arg_at<int>(rec[0], 128), 1);
    }
}

// Zero tests of alpha (K = 0 when zero) and beta (the beta-is-zero variant).
TEST_F(ReferenceGemmLauncher, ZeroTestsOfAlphaAndBeta) {
    auto check = [&](const std::vector<zqtest::LaunchRecord>& rec, bool alphaZero, bool betaZero) {
        ASSERT_EQ(rec.size(), 1u);
        EXPECT_EQ(arg_at<int>(rec[0], 8), alphaZero ? 0 : 7) << "K";
        EXPECT_NE(rec[0].name.find(betaZero ? ", true, 'N', 'T'," : ", false, 'N', 'T',"), std::string::npos)
            << rec[0].name;
    };
    const float nan = kNaN;
    SCOPED_TRACE("float");
    check(strided<float, float, float>(N, T, 4, 4, 7, -0.0f, -0.0f), true, true);
    check(strided<float, float, float>(N, T, 4, 4, 7, nan, nan), false, false);
    check(strided<float, float, float>(N, T, 4, 4, 7, 1e-45f, 0.0f), false, true);  // subnormal is not zero
    check(strided<double, double, double>(N, T, 4, 4, 7, 0.0, 1.0), true, false);
    SCOPED_TRACE("__half: the smallest subnormal 2^-24 is not zero, -0 is");
    check(strided<__half, __half, __half>(N, T, 4, 4, 7, __half{0x0001}, __half{0x0001}), false, false);
    check(strided<__half, __half, __half>(N, T, 4, 4, 7, __half{0x8000}, __half{0x0000}), true, true);
    check(strided<__half, __half, __half>(N, T, 4, 4, 7, __half{0x7E00}, __half{0x8000}), false, true);  // NaN
    SCOPED_TRACE("complex: zero only when both parts are");
    check(strided<float2, float2, float2>(N, T, 4, 4, 7, float2{0, nan}, float2{0, 1}), false, false);
    check(strided<float2, float2, float2>(N, T, 4, 4, 7, float2{-0.0f, 0}, float2{0, -0.0f}), true, true);
    check(strided<float2, char2, float2>(N, T, 4, 4, 7, float2{0, 0}, float2{1, 0}), true, false);
    check(strided<double2, double2, double2>(N, T, 4, 4, 7, double2{2, 0}, double2{0, 0}), false, true);
    SCOPED_TRACE("int");
    check(strided<int, signed char, int>(N, T, 4, 4, 7, 0, 0), true, true);
    check(strided<int, signed char, int>(N, T, 4, 4, 7, -1, 1), false, false);
}

TEST_F(ReferenceGemmLauncher, NothingLaunchedForInvalidOperationOrRefusedConfiguration) {
    std::vector<float> before(64 * 4, 5.0f);
    mem_.d.upload(before.data(), before.size() * sizeof(float));
    // 3 is the only value outside the operations that the enumeration can hold.
    const zqblasOperation_t bad = static_cast<zqblasOperation_t>(3);
    {
        zqtest::LogCapture logs(1);
        EXPECT_TRUE((strided<float, float, float>(bad, N, 4, 4, 4, 1.0f, 0.0f).empty()));
        EXPECT_TRUE((strided<float, float, float>(T, bad, 4, 4, 4, 1.0f, 0.0f).empty()));
        const auto lines = logs.records("ZQBLASLT");
        ASSERT_EQ(lines.size(), 2u);  // the trace line of each call and nothing else
        for (const auto& l : lines) {
            EXPECT_EQ(l.level, 1);
            EXPECT_EQ(l.text, "using launch_gemm_comm\n");
        }
    }
    {
        zqtest::injectFault("__zqPushCallConfiguration", zqErrorInvalidConfiguration);
        EXPECT_TRUE((strided<float, float, float>(N, N, 4, 4, 4, 1.0f, 0.0f).empty()));
        zqtest::clearFaults();
    }
    std::vector<float> after(before.size());
    mem_.d.download(after.data(), after.size() * sizeof(float));
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace refgemm_test
