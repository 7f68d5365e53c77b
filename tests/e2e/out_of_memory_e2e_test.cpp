// A C caller out of device memory: the creating functions answer a status and
// a null handle; nothing is thrown into a program that cannot catch it. Each
// case runs in a process of its own under the platform's memory limit.
#include <gtest/gtest.h>

#include <zqblasLt.h>

namespace {

// ZQ_PLATFORM_MEMORY_LIMIT below the signal buffer of every handle.
TEST(OutOfMemory, DISABLED_EveryCreatingFunctionAnswers)
{
    for (auto create : {zqblasLtCreate, zqblasCreateWithoutMem, zqblasLtCreateWithMem}) {
        zqblasLtHandle_t handle = nullptr;
        EXPECT_EQ(create(&handle), ZQBLAS_STATUS_ALLOC_FAILED);
        EXPECT_EQ(handle, nullptr);
    }
}

// ZQ_PLATFORM_MEMORY_LIMIT between the signal buffer and the default workspace.
TEST(OutOfMemory, DISABLED_OnlyTheHandleWithMemoryFails)
{
    zqblasLtHandle_t handle = nullptr;
    EXPECT_EQ(zqblasLtCreateWithMem(&handle), ZQBLAS_STATUS_ALLOC_FAILED);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
}

}  // namespace
