// Handles on other device profiles. The first handle of a process fixes the
// module file, so these run as their own processes (see CMakeLists.txt).
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <cstdlib>
#include <string>

#include "handle_support.h"

namespace {

using zqtest_api::Handle;
using zqtest_api::make_handle;

// ZQ_PLATFORM_DEVICE=kelp1501,kelp1000 ZQ_PLATFORM_ARCH_NAME=kelp1501:sramecc+ ZQ_PLATFORM_GRANULARITY=65536
TEST(HandleProfile, DISABLED_FirstHandleChoosesTheModuleFileOfItsDevice)
{
    zqtest::LogCapture log(2);
    const Handle first = make_handle(false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->device_id, 0);
    EXPECT_EQ(first->cc_major, 15);
    EXPECT_EQ(first->cc_minor, 1);
    EXPECT_EQ(first->page_size, 65536u);
    EXPECT_EQ(first->device_property_value, 32);
    EXPECT_TRUE(log.contains("load module zqblas_kelp1501.zqfb successed\n"));

    char* arch = nullptr;
    ASSERT_EQ(zqblasLtGetArchName(&arch), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(std::string(arch), "kelp1501");
    std::free(arch);

    // A handle on another device reuses the process's module.
    log.clear();
    ASSERT_EQ(zqSetDevice(1), zqSuccess);
    const Handle second = make_handle(false);
    EXPECT_EQ(second->device_id, 1);
    EXPECT_EQ(second->cc_major, 10);
    for (const auto& record : log.records("ZQBLASLT"))
        EXPECT_EQ(record.text.find("load module"), std::string::npos) << record.text;
    ASSERT_EQ(zqSetDevice(0), zqSuccess);
}

// Same environment: workspace operations act on the handle's device and give
// the caller's device back.
TEST(HandleProfile, DISABLED_WorkspaceOperationsUseTheHandlesDevice)
{
    ::setenv("ZQBLAS_DEVICE_MEMORY_SIZE", "0", 1);
    ASSERT_EQ(zqSetDevice(0), zqSuccess);
    const Handle handle = make_handle(true);
    ::unsetenv("ZQBLAS_DEVICE_MEMORY_SIZE");
    ASSERT_EQ(zqSetDevice(1), zqSuccess);
    const size_t on_device0 = zqtest::allocStats(0).liveBytes;
    const size_t on_device1 = zqtest::allocStats(1).liveBytes;

    ASSERT_TRUE(handle->device_allocator(4096, 0));
    EXPECT_EQ(zqtest::allocStats(0).liveBytes, on_device0 + 4096);
    EXPECT_EQ(zqtest::allocStats(1).liveBytes, on_device1);
    int current = -1;
    ASSERT_EQ(zqGetDevice(&current), zqSuccess);
    EXPECT_EQ(current, 1);

    EXPECT_EQ(handle->set_device_memory_size(8192), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqtest::allocStats(0).liveBytes, on_device0 + 8192);
    ASSERT_EQ(zqGetDevice(&current), zqSuccess);
    EXPECT_EQ(current, 1);
    ASSERT_EQ(zqSetDevice(0), zqSuccess);
}

}  // namespace
