// A pool size asked for beyond what the machine can run: the pool keeps to
// four threads per processor the process may run on and says so. Run with
// ZQ_PLATFORM_THREADS=1000000 (process test pool_size_bound).
#include <gtest/gtest.h>

#include <sched.h>

#include <fstream>
#include <string>

#include "zq_device.h"
#include "zq_device_split.h"
#include "zq_launch.h"
#include "zq_runtime.h"
#include "zq_testing.h"

namespace {

void record_width(zq::Block&, int* width) { *width = zqBlockSplitWidth(); }

int processorsAllowed() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The threads of this process, as the kernel counts them.
int processThreads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

TEST(PoolSize, DISABLED_AValueAboveTheBoundGivesTheBoundAndALine) {
    const int processors = processorsAllowed();
    const int bound = 4 * processors;
    zqtest::LogCapture capture(1);
    int* width = nullptr;
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&width), sizeof(int)), zqSuccess);
    // A grid of one block sees every thread of the pool as its share.
    ASSERT_EQ(zq::launch<record_width>(dim3(1), dim3(64), 0, nullptr, width), 0);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    EXPECT_EQ(*width, bound);
    EXPECT_EQ(zqFree(width), zqSuccess);
    EXPECT_TRUE(capture.contains("ZQ_PLATFORM_THREADS=1000000 asks for more than 4 threads per processor this "
                                 "process may run on (" +
                                 std::to_string(processors) + "): the pool has " + std::to_string(bound) +
                                 " threads\n"));
    // The pool's workers, the stream's thread and the test's own: nowhere near what was asked.
    EXPECT_LE(processThreads(), bound + 8);
}

}  // namespace
