#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime_test_kernels.h"
#include "zq_testing.h"

namespace {

using namespace zqtest_kernels;

struct SleepArgs {
    int64_t* order;
    std::atomic<int>* next;
    int64_t value;
    int micros;
};
void sleepThenRecord(const SleepArgs& a, const zqBlockCoord&) {
    std::this_thread::sleep_for(std::chrono::microseconds(a.micros));
    a.order[a.next->fetch_add(1)] = a.value;
}
const void* sleepKernel() { return handKernel<SleepArgs, &sleepThenRecord>("sleep_record"); }

class Streams : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zqStreamCreate(&stream_), zqSuccess); }
    void TearDown() override { EXPECT_EQ(zqStreamDestroy(stream_), zqSuccess); }
    zqStream_t stream_ = nullptr;
};

TEST_F(Streams, WorkRunsInOrderAndAsynchronously) {
    constexpr int kLaunches = 40;
    std::vector<int64_t> order(kLaunches, -1);
    std::atomic<int> next{0};
    for (int i = 0; i < kLaunches; ++i)
        ASSERT_EQ(launch(sleepKernel(), dim3(1), dim3(64), SleepArgs{order.data(), &next, i, (i % 3) * 300}, stream_),
                  zqSuccess);
    EXPECT_EQ(zqStreamQuery(stream_), zqErrorNotReady) << "the launches return before the work is done";
    ASSERT_EQ(zqStreamSynchronize(stream_), zqSuccess);
    EXPECT_EQ(zqStreamQuery(stream_), zqSuccess);
    for (int i = 0; i < kLaunches; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(Streams, TwoStreamsProgressIndependently) {
    // The kernel on `stream_` waits for a flag that only the later kernel on
    // the other stream sets; each also waits for the other's answer.
    zqStream_t other = nullptr;
    ASSERT_EQ(zqStreamCreate(&other), zqSuccess);
    uint64_t x = 0, y = 0;
    ASSERT_EQ(launch(flagKernel(), dim3(8), dim3(64), FlagArgs{&x, 1, &y, 2}, stream_), zqSuccess);
    ASSERT_EQ(launch(flagKernel(), dim3(8), dim3(64), FlagArgs{&y, 2, &x, 1}, other), zqSuccess);
    EXPECT_EQ(zqStreamSynchronize(stream_), zqSuccess);
    EXPECT_EQ(zqStreamSynchronize(other), zqSuccess);
    EXPECT_EQ(zqStreamDestroy(other), zqSuccess);
}

TEST_F(Streams, NullStreamDoesNotWaitForOtherStreams) {
    uint64_t flag = 0;
    ASSERT_EQ(launch(flagKernel(), dim3(1), dim3(64), FlagArgs{&flag, 1, nullptr, 0}, stream_), zqSuccess);
    ASSERT_EQ(launch(flagKernel(), dim3(1), dim3(64), FlagArgs{nullptr, 0, &flag, 1}, nullptr), zqSuccess);
    EXPECT_EQ(zqStreamSynchronize(stream_), zqSuccess);
    EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
}

TEST_F(Streams, DeadAndForgedHandlesAnswer400) {
    zqStream_t dead = nullptr;
    ASSERT_EQ(zqStreamCreate(&dead), zqSuccess);
    ASSERT_EQ(zqStreamDestroy(dead), zqSuccess);
    alignas(64) char forged[64] = {};
    int status = -1;
    void* p = nullptr;
    for (zqStream_t s : {dead, reinterpret_cast<zqStream_t>(forged)}) {
        EXPECT_EQ(zqStreamQuery(s), zqErrorInvalidResourceHandle);
        EXPECT_EQ(zqStreamIsCapturing(s, &status), zqErrorInvalidResourceHandle);
        EXPECT_EQ(zqStreamSynchronize(s), zqErrorInvalidResourceHandle);
        EXPECT_EQ(zqStreamDestroy(s), zqErrorInvalidResourceHandle);
        EXPECT_EQ(zqMallocAsync(&p, 64, s), zqErrorInvalidResourceHandle);
        EXPECT_EQ(zqMemsetAsync(forged, 0, 8, s), zqErrorInvalidResourceHandle);
    }
    EXPECT_EQ(zqStreamDestroy(nullptr), zqErrorInvalidResourceHandle);
}

TEST_F(Streams, CaptureStatus) {
    int status = -1;
    ASSERT_EQ(zqStreamIsCapturing(nullptr, &status), zqSuccess);
    EXPECT_EQ(status, 0);
    zqtest::setStreamCapturing(nullptr, true);
    ASSERT_EQ(zqStreamIsCapturing(nullptr, &status), zqSuccess);
    EXPECT_EQ(status, 1);
    zqtest::setStreamCapturing(nullptr, false);
    zqtest::setStreamCapturing(stream_, true);
    ASSERT_EQ(zqStreamIsCapturing(stream_, &status), zqSuccess);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(zqStreamIsCapturing(nullptr, &status), zqSuccess);
    EXPECT_EQ(status, 0);
}

TEST_F(Streams, AsynchronousCopiesThatLookSynchronous) {
    void* d = nullptr;
    ASSERT_EQ(zqMalloc(&d, 4096), zqSuccess);
    std::vector<int64_t> order(1);
    std::atomic<int> next{0};
    // Slow work first: the copies must still be ordered after it.
    ASSERT_EQ(zqMemsetAsync(d, 0, 4096, stream_), zqSuccess);
    ASSERT_EQ(launch(sleepKernel(), dim3(1), dim3(1), SleepArgs{order.data(), &next, 0, 20000}, stream_), zqSuccess);
    {
        // Host to device from pageable memory: the source may die on return.
        std::vector<uint32_t> src(1024, 0xC0FFEEu);
        ASSERT_EQ(zqMemcpyAsync(d, src.data(), 4096, zqMemcpyHostToDevice, stream_), zqSuccess);
        std::fill(src.begin(), src.end(), 0u);
    }
    // Device to pageable host: complete on return, after the earlier work.
    std::vector<uint32_t> back(1024, 1);
    ASSERT_EQ(zqMemcpyAsync(back.data(), d, 4096, zqMemcpyDeviceToHost, stream_), zqSuccess);
    EXPECT_EQ(next.load(), 1) << "the earlier kernel has run";
    for (uint32_t v : back) ASSERT_EQ(v, 0xC0FFEEu);
    EXPECT_EQ(zqMemcpyAsync(back.data(), d, 4, 7, stream_), zqErrorInvalidMemcpyDirection);
    EXPECT_EQ(zqFree(d), zqSuccess);
}

TEST_F(Streams, FreeWaitsForQueuedWorkAndFreeAsyncIsStreamOrdered) {
    const auto before = zqtest::allocStats(0);
    void* d = nullptr;
    ASSERT_EQ(zqMallocAsync(&d, 1 << 16, stream_), zqSuccess);
    std::atomic<int> next{0};
    ASSERT_EQ(launch(sleepKernel(), dim3(1), dim3(1),
                     SleepArgs{static_cast<int64_t*>(d), &next, 42, 20000}, stream_),
              zqSuccess);
    ASSERT_EQ(zqFreeAsync(d, stream_), zqSuccess);
    EXPECT_EQ(zqFreeAsync(d, stream_), zqErrorInvalidDevicePointer) << "already released";
    ASSERT_EQ(zqStreamSynchronize(stream_), zqSuccess);
    EXPECT_EQ(zqtest::allocStats(0).liveBytes, before.liveBytes);

    void* e = nullptr;
    ASSERT_EQ(zqMalloc(&e, 64), zqSuccess);
    next = 0;
    ASSERT_EQ(launch(sleepKernel(), dim3(1), dim3(1), SleepArgs{static_cast<int64_t*>(e), &next, 7, 20000}, stream_),
              zqSuccess);
    ASSERT_EQ(zqFree(e), zqSuccess);
    EXPECT_EQ(next.load(), 1) << "zqFree returned only after the kernel using the block";
}

}  // namespace
