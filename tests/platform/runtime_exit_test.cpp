// The library calls the platform from its static initialisers and exit-time
// destructors. This object does the same in every test process: any failure
// or crash at exit fails the process, and with it the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "runtime_test_kernels.h"
#include "zq_log.h"

namespace {

using namespace zqtest_kernels;

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "platform use at exit failed: %s\n", what);
        std::abort();
    }
}

struct StaticLifetimeUser {
    zqLoggerHandle logger = registerLogger("EXITTEST", 1);
    void* block = nullptr;

    // Processes configured without devices (the unknown-profile test) have
    // nothing to allocate on.
    static bool haveDevice() {
        int count = 0;
        return zqGetDeviceCount(&count) == zqSuccess && count > 0;
    }

    StaticLifetimeUser() {
        if (haveDevice()) require(zqMalloc(&block, 4096) == zqSuccess, "zqMalloc at static initialisation");
    }

    ~StaticLifetimeUser() {
        if (block == nullptr) return;
        zqStream_t s = nullptr;
        require(zqStreamCreate(&s) == zqSuccess, "zqStreamCreate");
        require(zqMemsetAsync(block, 0, 4096, s) == zqSuccess, "zqMemsetAsync");
        std::atomic<int> next{0};
        require(launch(recordKernel(), dim3(4), dim3(64), RecordArgs{static_cast<int64_t*>(block), &next, 0}, s) ==
                    zqSuccess,
                "zqLaunchKernel");
        int64_t first = -1;
        require(zqMemcpyAsync(&first, block, sizeof first, zqMemcpyDeviceToHost, s) == zqSuccess, "zqMemcpyAsync");
        require(next.load() == 4, "kernel ran");
        require(zqStreamDestroy(s) == zqSuccess, "zqStreamDestroy");
        require(zqFree(block) == zqSuccess, "zqFree");
        zqLog(logger, 1, "exit-time message\n");
    }
};

const StaticLifetimeUser kUser;

TEST(ExitTime, PlatformIsUsableFromStaticInitialisation) {
    ASSERT_NE(kUser.block, nullptr);
    zqPointerAttributes a;
    ASSERT_EQ(zqPointerGetAttributes(&a, kUser.block), zqSuccess);
    EXPECT_EQ(a.type, zqMemoryTypeDevice);
}

}  // namespace
