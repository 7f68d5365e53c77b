// The built-in 1m1n1k launch: its split targets, the k slicing, the workspace
// of the partial products and the reduction after them; the unaligned
// choosers it calls are observed at their seam.
#include <memory>

#include "context/handle.h"
#include "gemm/builtin/cpp_gemm_1m1n1k.h"
#include "gemm/roads/roads_test_support.h"
#include "support/seam_recorder.h"

namespace {

using namespace roads_test;
using zqblaslt::SeamCall;
using zqblaslt::SeamRecorder;

// The cases sit on both sides of each limit: 156x128x4096 still gives a target of 52, while m =
// 157, n = 129 or k = 4095 alone drops it to 1, meaning no split. Within the limits the target is
// 208 for the small sides and halves for each side of 100, so 100x48 gives 104 and 100x100 gives
// 52.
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

struct CppGemmLaunch : ::testing::Test {
    Handle handle = make_handle_with_memory();
    float alpha = 1.5f, beta = -0.5f;

    // A strided product of m x n x k whose chooser calls the seam answers with `answer`.
    template <class Tv>
    zqblasStatus_t launch(int m, int n, int k, int batch, int splitCount, const Tv* A, const Tv* B, Tv* C,
                          const Tv* alphaP, const Tv* betaP)
    {
        // A is m x k and B is stored as n x k, hence op T for B, with tight leading dimensions and
        // strides. C is passed twice, as input and as output, so a recorded C or D that differs
        // from it was put there by the launch. A splitCount of 0 leaves the choice to the
        // library's own target.
        return zqblaslt::LaunchCppGemm_1m1n1k<false, Tv, Tv, Tv, const Tv, Tv>(
            handle.get(), ZQBLAS_OP_N, ZQBLAS_OP_T, m, n, k, alphaP, A, 0, m, m * k, B, 0, n, n * k, betaP, C, 0, m,
            m * n, C, 0, m, m * n, batch, zqblaslt::types::code_of<Tv>, ZQBLAS_COMPUTE_32F_FAST_TF32, splitCount,
            nullptr);
    }
};

TEST_F(CppGemmLaunch, SplitIntoWorkspaceThenReduce)
{
    const int m = 32, n = 48, k = 8192;
    DeviceArray<float> A(m * k), B(n * k), C(m * n);
    SeamRecorder rec;
    rec.answerAll(ZQBLAS_STATUS_SUCCESS);
    zqtest::LogCapture capture(2);
    zqtest::LaunchTrace trace;
    ASSERT_EQ(launch<float>(m, n, k, 1, 0, A.get(), B.get(), C.get(), &alpha, &beta), ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(logged(capture, 2, "Kernel name: b8/b16/b32_unalign_gemm_64x64_auto_kernsel\n"));
    // The target of 208 is not the final count: the slice is ceil(8192 / 208) = 40, and slices of
    // 40 cover k in ceil(8192 / 40) = 205 parts.
    EXPECT_TRUE(logged(capture, 2, "reduce splitk calc with kslice: 40 splitk_num: 205 \n"));
    ASSERT_EQ(rec.calls.size(), 1u);
    const SeamCall& partials = rec.calls[0];
    EXPECT_EQ(partials.seam, "b32_unalign_gemm_64x64_auto_kernsel<float, float, float>");
    EXPECT_EQ(partials.splitkNum, 205);
    EXPECT_EQ(partials.kslice, 40);
    // The partial products must go to the handle's workspace and not to the caller's C. They are
    // packed there one after another, each with leading dimension m and m * n = 1536 elements from
    // the next.
    EXPECT_EQ(partials.C, partials.D);
    EXPECT_EQ(partials.C, handle->device_memory[0]);
    EXPECT_EQ(partials.ldc, m);
    EXPECT_EQ(partials.ldd, m);
    EXPECT_EQ(partials.strideD, m * n);
    EXPECT_EQ(partials.offsetD, 0);
    EXPECT_EQ(partials.batchCount, 1);
    EXPECT_EQ(partials.A, A.get());
    EXPECT_EQ(partials.alpha, &alpha);
    EXPECT_EQ(partials.beta, &beta);
    EXPECT_EQ(partials.compute, ZQBLAS_COMPUTE_32F_FAST_TF32);
    // The one kernel launched for real is the reduction, since the partial products end at the
    // recorder.
    EXPECT_EQ(names(trace.records()), std::vector<std::string>{"zqblas::DevDstElementwiseAdd<float, float, float, 0>"});
    EXPECT_EQ(trace.records()[0].grid.z, 1u);
    // Room for all 205 partials of 32 x 48 floats, 1,259,520 bytes in total.
    EXPECT_GE(handle->device_memory_size[0], 32u * 48 * 4 * 205);
}

TEST_F(CppGemmLaunch, OnePass)
{
    SeamRecorder rec;
    struct Case {
        int m, n, k, batch, splitCount;
        size_t workspace;  // a user's workspace of this size; 0: the library's own
        int splitkNum, kslice;
    };
    // In the last case a split count of 2 gives slices of 4096, and two partials of 4096 x 4096
    // floats exceed the 1 MiB workspace. The launch falls back to one part but still passes on the
    // kslice it had worked out, unlike the first two cases, where kslice stays 0.
    const Case cases[] = {
        {157, 48, 8192, 1, 0, 0, 1, 0},              // no split aimed at
        {32, 48, 8192, 2, 8, 0, 1, 0},               // a batch never splits
        {4096, 4096, 8192, 1, 2, 1 << 20, 1, 4096},  // 134,217,728 bytes of partials do not fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << "x" << c.k << " batch " << c.batch);
        std::unique_ptr<DeviceArray<char>> workspace;
        if (c.workspace != 0) {
            workspace = std::make_unique<DeviceArray<char>>(c.workspace);
            ASSERT_EQ(zqblasLtSetWorkspace(handle.get(), workspace->get(), c.workspace), ZQBLAS_STATUS_SUCCESS);
        }
        rec.calls.clear();
        // The recorder is given no answer here, so the status expected back is NOT_SUPPORTED. The
        // matrices can be null because only the arguments of the recorded call are looked at.
        EXPECT_EQ(launch<float>(c.m, c.n, c.k, c.batch, c.splitCount, nullptr, nullptr, nullptr, &alpha, &beta),
                  ZQBLAS_STATUS_NOT_SUPPORTED);
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].splitkNum, c.splitkNum);
        EXPECT_EQ(rec.calls[0].kslice, c.kslice);
        EXPECT_EQ(rec.calls[0].C, nullptr);  // the caller's C and D
        EXPECT_EQ(rec.calls[0].batchCount, c.batch);
    }
}

TEST_F(CppGemmLaunch, HalfPartialsInFloat)
{
    const int m = 16, n = 16, k = 4096;
    DeviceArray<__half> A(m * k), B(n * k), C(m * n);
    const __half halpha = zq::float_to_half(0.75f), hbeta = zq::float_to_half(2.0f);
    SeamRecorder rec;
    // The scalars are checked inside the answer, while the chooser call is running, because
    // pointers to converted values need not stay valid after it.
    rec.answer = [](const SeamCall& call) {
        // The partial chooser gets float scalars: alpha widened, beta 0.
        EXPECT_EQ(*static_cast<const float*>(call.alpha), 0.75f);
        EXPECT_EQ(*static_cast<const float*>(call.beta), 0.0f);
        return ZQBLAS_STATUS_SUCCESS;
    };
    zqtest::LaunchTrace trace;
    ASSERT_EQ(launch<__half>(m, n, k, 1, 0, A.get(), B.get(), C.get(), &halpha, &hbeta), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].seam, "b16_unalign_gemm_64x64_auto_kernsel<__half, float, float>");
    // The launch was asked for ZQBLAS_COMPUTE_32F_FAST_TF32, yet the half product's partials are
    // computed with plain 32F.
    EXPECT_EQ(rec.calls[0].compute, ZQBLAS_COMPUTE_32F);
    EXPECT_EQ(rec.calls[0].splitkNum, 205);  // 208 parts of ceil(4096 / 208) = 20
    EXPECT_EQ(names(trace.records()),
              std::vector<std::string>{"zqblas::DevDstElementwiseAdd<__half, float, __half, 0>"});
}

TEST_F(CppGemmLaunch, RefusedLeaseEnqueuesNothing)
{
    // The library's own workspace passes any need; growing it fails here.
    ASSERT_EQ(handle->ownership, zqblas_managed);
    // Leaves 1 MiB above what is allocated now. A split count of 8192 means slices of 1 and 8192
    // partials of 156 x 128 floats, about 654 MB, so the workspace cannot grow to fit.
    zqtest::setMemoryLimit(0, zqtest::allocStats(0).liveBytes + (1 << 20));
    SeamRecorder rec;
    zqtest::LaunchTrace trace;
    EXPECT_EQ(launch<float>(156, 128, 8192, 1, 8192, nullptr, nullptr, nullptr, &alpha, &beta),
              ZQBLAS_STATUS_ALLOC_FAILED);
    zqtest::setMemoryLimit(0, 0);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(trace.records().empty());
    // A failed lease must not leave the workspace marked as in use.
    EXPECT_EQ(handle->device_memory_in_use[0], 0u);
}

}  // namespace
