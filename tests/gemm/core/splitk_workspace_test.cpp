// The workspace a split-k database hit needs, and when the handle can give it.
#include "gemm/core/splitk_workspace.h"
#include "gemm/gemm_test_support.h"

namespace {

using namespace gemm_test;
using zqblaslt::splitk_database_workspace;
using zqblaslt::splitk_workspace_fits;

TEST(SplitkWorkspace, NeedByModeAndType)
{
    EXPECT_EQ(splitk_database_workspace<float>(ZQBLASLT_SPLITK_REDUCTION, 4, 100, 200, 150), 320000u);
    EXPECT_EQ(splitk_database_workspace<float>(ZQBLASLT_SPLITK_ATOMIC, 4, 100, 200, 150), 0u);
    EXPECT_EQ(splitk_database_workspace<__half>(ZQBLASLT_SPLITK_ATOMIC, 4, 100, 200, 150), 320000u);
    EXPECT_EQ(splitk_database_workspace<__half>(ZQBLASLT_SPLITK_FUSE, 4, 100, 200, 150), 480000u);  // ldc rows
    EXPECT_EQ(splitk_database_workspace<double2>(ZQBLASLT_SPLITK_REDUCTION, 2, 10, 10, 10), 3200u);
    EXPECT_EQ(splitk_database_workspace<float2>(ZQBLASLT_SPLITK_REDUCTION, 8, 1 << 20, 1 << 12, 1),
              uint64_t{1} << 38);  // 64-bit products
}

TEST(SplitkWorkspace, OnlyALimitedWorkspaceIsTested)
{
    Handle handle = make_handle();
    DeviceArray<char> workspace(300000);
    ASSERT_EQ(zqblasLtSetWorkspace(handle.get(), workspace.get(), 300000), ZQBLAS_STATUS_SUCCESS);
    handle->ownership = user_managed;
    EXPECT_FALSE(splitk_workspace_fits(*handle, 320000));
    EXPECT_TRUE(splitk_workspace_fits(*handle, 300000));
    handle->device_memory_in_use[0] = 128;
    EXPECT_FALSE(splitk_workspace_fits(*handle, 300000));
    handle->ownership = zqblas_managed;
    EXPECT_TRUE(splitk_workspace_fits(*handle, 320000));
    handle->device_memory_in_use[0] = 0;
    handle->ownership = user_owned;
}

}  // namespace
