// Stream-ordered frees racing the destruction of their stream. A free that the
// runtime refuses must change nothing: the block stays allocated and the
// caller's, so freeing it again succeeds and no other allocation is hit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/stream_churn.h"
#include "zq_testing.h"

namespace {

TEST(FreeAsyncStress, RefusedFreesKeepTheirBlocksWhileStreamsAreDestroyed) {
    constexpr int kThreads = 16;
    constexpr int kRounds = 1500;  // per thread
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    const zqtest::AllocStats before = zqtest::allocStats(0);

    zqtest_support::StreamChurn churn;
    std::atomic<int> refused{0}, blockGone{0}, unexpected{0};

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kRounds && std::chrono::steady_clock::now() < deadline; ++i) {
                void* p = nullptr;
                if (zqMalloc(&p, 256 * (1 + (t + i) % 8)) != zqSuccess) {
                    ++unexpected;
                    break;
                }
                const zqError_t e = zqFreeAsync(p, churn.current());
                if (e == zqSuccess) continue;
                if (e != zqErrorInvalidResourceHandle) ++unexpected;
                ++refused;
                // Still the caller's: a second free must find it, and only it.
                if (zqFree(p) != zqSuccess) ++blockGone;
            }
        });
    for (auto& w : workers) w.join();
    churn.stop();
    EXPECT_EQ(churn.failures(), 0);
    // Every stream used is destroyed now: a destroyed stream has run all the
    // work it accepted, the releases of stream-ordered frees included.

    EXPECT_EQ(blockGone.load(), 0) << "of " << refused.load() << " refused frees";
    EXPECT_EQ(unexpected.load(), 0);
    const zqtest::AllocStats after = zqtest::allocStats(0);
    EXPECT_EQ(after.liveCount, before.liveCount);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
    RecordProperty("refused", refused.load());
}

}  // namespace
