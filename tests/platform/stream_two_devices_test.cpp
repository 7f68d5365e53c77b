// Runs in a process of its own with two devices and a pool of two workers.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime_test_kernels.h"

namespace {

using namespace zqtest_kernels;

// Like the collectives: on each device block 0 publishes to the peer's word and
// every one of 104 blocks waits for its own word, which the peer publishes.
TEST(TwoDevices, DISABLED_ExchangeFlagsFromTwoHostThreadsWithoutDeadlock) {
    int count = 0;
    ASSERT_EQ(zqGetDeviceCount(&count), zqSuccess);
    ASSERT_EQ(count, 2);
    for (int round = 1; round <= 20; ++round) {
        uint64_t words[2] = {0, 0};
        std::vector<std::thread> ranks;
        for (int rank = 0; rank < 2; ++rank)
            ranks.emplace_back([&, rank] {
                ASSERT_EQ(zqSetDevice(rank), zqSuccess);
                zqStream_t s = nullptr;
                ASSERT_EQ(zqStreamCreate(&s), zqSuccess);
                const FlagArgs args{&words[rank], uint64_t(round), &words[1 - rank], uint64_t(round)};
                ASSERT_EQ(launch(flagKernel(), dim3(104), dim3(256), args, s), zqSuccess);
                ASSERT_EQ(zqStreamSynchronize(s), zqSuccess);
                ASSERT_EQ(zqStreamDestroy(s), zqSuccess);
            });
        for (auto& t : ranks) t.join();
        EXPECT_EQ(words[0], uint64_t(round));
        EXPECT_EQ(words[1], uint64_t(round));
    }
}

TEST(TwoDevices, DISABLED_DevicesKeepTheirOwnMemoryAndDefaultStreams) {
    void* p = nullptr;
    ASSERT_EQ(zqSetDevice(1), zqSuccess);
    ASSERT_EQ(zqMalloc(&p, 512), zqSuccess);
    zqPointerAttributes a;
    ASSERT_EQ(zqPointerGetAttributes(&a, p), zqSuccess);
    EXPECT_EQ(a.device, 1);
    uint64_t flag = 0;
    // Device 1's default stream waits; device 0's default stream is free to set the flag.
    ASSERT_EQ(launch(flagKernel(), dim3(1), dim3(1), FlagArgs{&flag, 1, nullptr, 0}, nullptr), zqSuccess);
    ASSERT_EQ(zqSetDevice(0), zqSuccess);
    ASSERT_EQ(launch(flagKernel(), dim3(1), dim3(1), FlagArgs{nullptr, 0, &flag, 1}, nullptr), zqSuccess);
    ASSERT_EQ(zqSetDevice(1), zqSuccess);
    EXPECT_EQ(zqFree(p), zqSuccess) << "waits for device 1's queued work";
    ASSERT_EQ(zqSetDevice(0), zqSuccess);
}

}  // namespace
