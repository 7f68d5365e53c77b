// The built-in 1m1n1k launch: its split targets, the k slicing, the workspace
// of the partial products and the reduction after them, on the built-in
// unaligned kernels.
#include <memory>
#include <type_traits>
#include <vector>

#include "context/handle.h"
#include "gemm/builtin/cpp_gemm_1m1n1k.h"
#include "gemm/roads/roads_test_support.h"

namespace {

using namespace roads_test;

TEST(CppGemm1m1n1k, SplitTargets)
{
    struct Case {
        int m, n, k, target;
    };
    for (const Case c : {Case{32, 48, 8192, 208}, Case{100, 48, 8192, 104}, Case{48, 100, 8192, 104},
                         Case{100, 100, 8192, 52}, Case{157, 48, 8192, 1}, Case{32, 129, 8192, 1},
                         Case{32, 48, 4095, 1}, Case{156, 128, 4096, 52}})
        EXPECT_EQ(zqblaslt::cpp_gemm_split_target(c.m, c.n, c.k), c.target) << c.m << " " << c.n << " " << c.k;
}

// Small integers: every product and sum below is exact in tf32, float and (for
// the half results) the final rounding is the only one, so the reference is
// exact.
template <class Tv>
std::vector<Tv> small_integers(size_t count, unsigned seed)
{
    std::vector<Tv> v(count);
    for (size_t i = 0; i < count; ++i) {
        const float x = static_cast<float>(static_cast<int>((i * 2654435761u + seed * 40503u) >> 7 & 3) - 1);
        if constexpr (std::is_same_v<Tv, __half>)
            v[i] = zq::float_to_half(x);
        else
            v[i] = x;
    }
    return v;
}

float as_float(float x) { return x; }
float as_float(__half x) { return zq::half_to_float(x); }

struct CppGemmLaunch : ::testing::Test {
    Handle handle = make_handle_with_memory();

    // D = alpha * A * B^T + beta * C over `batch` members (A m x k, B n x k),
    // computed by the launch and checked exactly against a plain loop.
    template <class Tv>
    zqblasStatus_t launch(int m, int n, int k, int batch, int splitCount, Tv alpha, Tv beta)
    {
        const auto A = small_integers<Tv>(size_t(m) * k * batch, 1), B = small_integers<Tv>(size_t(n) * k * batch, 2);
        const auto C = small_integers<Tv>(size_t(m) * n * batch, 3);
        DeviceArray<Tv> dA(A), dB(B), dC(C);
        const zqblasStatus_t status = zqblaslt::LaunchCppGemm_1m1n1k<false, Tv, Tv, Tv, const Tv, Tv>(
            handle.get(), ZQBLAS_OP_N, ZQBLAS_OP_T, m, n, k, &alpha, dA.get(), 0, m, m * k, dB.get(), 0, n, n * k,
            &beta, dC.get(), 0, m, m * n, dC.get(), 0, m, m * n, batch, zqblaslt::types::code_of<Tv>,
            ZQBLAS_COMPUTE_32F_FAST_TF32, splitCount, nullptr);
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        if (status != ZQBLAS_STATUS_SUCCESS)
            return status;
        const std::vector<Tv> D = dC.download();
        for (int b = 0; b < batch; ++b)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < m; ++i) {
                    double sum = 0;
                    for (int l = 0; l < k; ++l)
                        sum += double(as_float(A[size_t(b) * m * k + size_t(l) * m + i])) *
                               as_float(B[size_t(b) * n * k + size_t(l) * n + j]);
                    const size_t at = size_t(b) * m * n + size_t(j) * m + i;
                    const float want =
                        static_cast<float>(as_float(alpha) * sum + double(as_float(beta)) * as_float(C[at]));
                    const float got = as_float(D[at]);
                    if constexpr (std::is_same_v<Tv, __half>) {
                        if (got != zq::half_to_float(zq::float_to_half(want)))
                            return ADD_FAILURE() << b << " " << i << " " << j << ": " << got << " vs " << want, status;
                    } else if (got != want) {
                        return ADD_FAILURE() << b << " " << i << " " << j << ": " << got << " vs " << want, status;
                    }
                }
        return status;
    }
};

bool is_unaligned_kernel(const zqtest::LaunchRecord& r)
{
    return !r.module && r.name.find("unalign_gemm_kernel<") != std::string::npos;
}

// A small product with a long k: k split into 205 slices of 40 whose partial
// products go to the workspace, then one reduction adds them with beta * C.
TEST_F(CppGemmLaunch, SplitIntoWorkspaceThenReduce)
{
    zqtest::LogCapture capture(2);
    zqtest::LaunchTrace trace;
    ASSERT_EQ(launch<float>(32, 48, 8192, 1, 0, 1.5f, -0.5f), ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(logged(capture, 2, "Kernel name: b8/b16/b32_unalign_gemm_64x64_auto_kernsel\n"));
    EXPECT_TRUE(logged(capture, 2, "reduce splitk calc with kslice: 40 splitk_num: 205 \n"));
    const auto records = trace.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(is_unaligned_kernel(records[0])) << records[0].name;
    EXPECT_EQ(records[0].grid.z, 205u);
    EXPECT_EQ(records[1].name, "zqblas::DevDstElementwiseAdd<float, float, float, 0>");
    EXPECT_EQ(records[1].grid.z, 1u);
    EXPECT_GE(handle->device_memory_size[0], 32u * 48 * 4 * 205);
}

// No split aimed at, a batch, or partials larger than the caller's workspace:
// one pass of the kernel over every member, no reduction.
TEST_F(CppGemmLaunch, OnePass)
{
    struct Case {
        int m, n, k, batch, splitCount;
        size_t workspace;  // a user's workspace of this size; 0: the library's own
    };
    const Case cases[] = {
        {157, 48, 8192, 1, 0, 0},      // no split aimed at
        {32, 48, 8192, 2, 8, 0},       // a batch never splits
        {64, 64, 8192, 1, 2, 1 << 14},  // 32 KiB of partials do not fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << "x" << c.k << " batch " << c.batch);
        std::unique_ptr<DeviceArray<char>> workspace;
        if (c.workspace != 0) {
            workspace = std::make_unique<DeviceArray<char>>(c.workspace);
            ASSERT_EQ(zqblasLtSetWorkspace(handle.get(), workspace->get(), c.workspace), ZQBLAS_STATUS_SUCCESS);
        }
        zqtest::LaunchTrace trace;
        EXPECT_EQ(launch<float>(c.m, c.n, c.k, c.batch, c.splitCount, 1.5f, -0.5f), ZQBLAS_STATUS_SUCCESS);
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_TRUE(is_unaligned_kernel(records[0])) << records[0].name;
        EXPECT_EQ(records[0].grid.z, unsigned(c.batch));
    }
}

// Half operands: the partial products are single precision (alpha widened,
// beta applied once in the reduction), the result rounded to half once.
TEST_F(CppGemmLaunch, HalfPartialsInFloat)
{
    zqtest::LaunchTrace trace;
    ASSERT_EQ(launch<__half>(16, 16, 4096, 1, 0, zq::float_to_half(0.75f), zq::float_to_half(2.0f)),
              ZQBLAS_STATUS_SUCCESS);
    const auto records = trace.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].name.find("unalign_gemm_kernel<false, __half, float, float"), std::string::npos)
        << records[0].name;
    EXPECT_EQ(records[0].grid.z, 205u);  // 208 parts of ceil(4096 / 208) = 20
    EXPECT_EQ(records[1].name, "zqblas::DevDstElementwiseAdd<__half, float, __half, 0>");
}

TEST_F(CppGemmLaunch, RefusedLeaseEnqueuesNothing)
{
    // The library's own workspace passes any need; growing it fails here.
    ASSERT_EQ(handle->ownership, zqblas_managed);
    zqtest::setMemoryLimit(0, zqtest::allocStats(0).liveBytes + (1 << 20));
    zqtest::LaunchTrace trace;
    const float alpha = 1.5f, beta = -0.5f;
    EXPECT_EQ((zqblaslt::LaunchCppGemm_1m1n1k<false, float, float, float, const float, float>(
                  handle.get(), ZQBLAS_OP_N, ZQBLAS_OP_T, 156, 128, 8192, &alpha, nullptr, 0, 156, 0, nullptr, 0, 128,
                  0, &beta, nullptr, 0, 156, 0, nullptr, 0, 156, 0, 1, R_32F, ZQBLAS_COMPUTE_32F_FAST_TF32, 8192,
                  nullptr)),
              ZQBLAS_STATUS_ALLOC_FAILED);
    zqtest::setMemoryLimit(0, 0);
    EXPECT_TRUE(trace.records().empty());
    EXPECT_EQ(handle->device_memory_in_use[0], 0u);
}

}  // namespace
