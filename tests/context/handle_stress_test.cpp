// Handles whose memory operations race the destruction of their stream: each
// of many threads frees, regrows and replaces its handle's memory in stream
// order, runs matmuls with a workspace of its own, while another thread keeps
// destroying and re-creating the stream they use. Whatever the runtime answers,
// no handle may free a block twice or lose one to another handle.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "context/handle.h"
#include "context/matmul_desc.h"
#include "context/matrix_layout.h"
#include "support/stream_churn.h"

namespace {

TEST(HandleStress, MemoryStaysConsistentWhileTheStreamIsDestroyed)
{
    constexpr int kThreads = 16;
    constexpr int kRounds = 30;  // per thread
    constexpr size_t kWorkspace = 64 * 1024;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);

    // A small float product: each matmul installs its stream and workspace
    // before it computes.
    _zqblaslt_impl_matmul_desc desc{};
    ASSERT_EQ(zqblaslt_matmul_desc_init(&desc, ZQBLAS_COMPUTE_32F, R_32F), ZQBLAS_STATUS_SUCCESS);
    _zqblaslt_impl_matrix_layout layout{};
    ASSERT_EQ(zqblaslt_impl_matrix_layout_init(&layout, R_32F, 4, 4, 4), ZQBLAS_STATUS_SUCCESS);
    auto* l = reinterpret_cast<zqblasLtMatrixLayout_t>(&layout);
    void* operands = nullptr;
    ASSERT_EQ(zqMalloc(&operands, 256), zqSuccess);
    const float alpha = 1.0f, beta = 0.0f;

    zqblasLtHandle_t warm = nullptr;  // module and selection libraries exist from here on
    ASSERT_EQ(zqblasLtCreate(&warm), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zqblasLtDestroy(warm), ZQBLAS_STATUS_SUCCESS);
    const zqtest::AllocStats before = zqtest::allocStats(0);
    zqtest::LogCapture log(4);

    zqtest_support::StreamChurn churn;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            zqblasLtHandle_t handle = nullptr;
            void* workspace = nullptr;
            if (zqblasLtCreateWithMem(&handle) == ZQBLAS_STATUS_SUCCESS &&
                zqMalloc(&workspace, kWorkspace) == zqSuccess) {
                for (int i = 0; i < kRounds && std::chrono::steady_clock::now() < deadline; ++i) {
                    if (zqblasLtSetStream(handle, churn.current()) != ZQBLAS_STATUS_SUCCESS)
                        continue;
                    // Frees the library's memory in stream order, then a lease grows it again.
                    handle->set_device_memory_size(0);
                    { zqblasLtContext::_device_malloc lease(handle, 4096 + 128 * size_t(t + i)); }
                    zqblasLtMatmul(handle, reinterpret_cast<zqblasLtMatmulDesc_t>(&desc), &alpha, operands, l,
                                   operands, l, &beta, operands, l, operands, l, nullptr, workspace, kWorkspace,
                                   churn.current());
                    handle->set_device_memory_size(8192);
                }
                zqblasLtSetStream(handle, nullptr);
            }
            zqblasLtDestroy(handle);
            zqStreamSynchronize(nullptr);
            zqFree(workspace);
        });
    for (auto& w : workers)
        w.join();
    churn.stop();
    EXPECT_EQ(churn.failures(), 0);
    // Every stream used is destroyed now: a destroyed stream has run all the
    // work it accepted, the releases of stream-ordered frees included.

    // No handle freed a block that was not its own (the runtime answers 17 for
    // a block already freed) and none failed to free its own at destruction.
    int wrongFrees = 0;
    std::string first_wrong;
    for (const auto& r : log.records("ZQBLASLT")) {
        if (r.text.find("zqruntime error 17") != std::string::npos ||
            r.text.find("in handle destructor") != std::string::npos) {
            if (wrongFrees++ == 0)
                first_wrong = r.text;
        }
    }
    EXPECT_EQ(wrongFrees, 0) << first_wrong;
    const zqtest::AllocStats after = zqtest::allocStats(0);
    EXPECT_EQ(after.liveCount, before.liveCount);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
    EXPECT_EQ(zqFree(operands), zqSuccess);
}

}  // namespace
