// Behaviour of the process-wide module manager, which only its first caller
// shapes. Each case runs in a fresh process of its own (see CMakeLists.txt).
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zq_runtime.h>
#include <zq_testing.h>
#include <zqblasLt.h>

#include "launch/module_kernel_launch.h"
#include "launch/library_path.h"
#include "launch/module_manager.h"
#include "support/damaged_module.h"

namespace {

using zqblaslt::ModuleManager;

int CountPrefix(const zqtest::LogCapture& log, const std::string& prefix)
{
    int n = 0;
    for (const auto& r : log.records("ZQBLASLT")) n += r.text.rfind(prefix, 0) == 0;
    return n;
}

TEST(ModuleManagerProcess, DISABLED_FirstLaunchLoadsTheBaseFileForGood)
{
    zqtest::LogCapture log(1);
    zqblaslt::LaunchModuleKernel("zqblas_launch_no_such_kernel", dim3(1), dim3(1), 0, nullptr, 1);
    EXPECT_TRUE(log.contains("load module zqblas_kelp1000.zqfb successed\n"));

    // A later caller naming another file gets the same manager; nothing is loaded.
    log.clear();
    ModuleManager& first = ModuleManager::GetModule("zqblas_kelp1000.zqfb");
    ModuleManager& later = ModuleManager::GetModule("zqblas_kelp1500.zqfb");
    EXPECT_EQ(&first, &later);
    EXPECT_EQ(CountPrefix(log, "load module"), 0);
}

TEST(ModuleManagerProcess, DISABLED_MissingFileMakesEveryLaunchANoOp)
{
    zqtest::LogCapture log(1);
    ModuleManager::GetModule("zqblas_launch_missing.zqfb");
    EXPECT_TRUE(log.contains("load module zqblas_launch_missing.zqfb failed\n"));

    // A failed load is never retried, whatever a launch asks for.
    log.clear();
    zqtest::LaunchTrace trace;
    zqblaslt::LaunchModuleKernel("zqblas_launch_any_kernel", dim3(2), dim3(64), 0, nullptr, 1, 2.0f);
    EXPECT_TRUE(log.contains("module is invalid\n"));
    EXPECT_EQ(CountPrefix(log, "load module"), 0);
    EXPECT_EQ(CountPrefix(log, "zqModuleLaunchKernel"), 0);
    EXPECT_TRUE(trace.records().empty());
}

// A load that fails at the first handle is tried again by the next handle
// (launches never retry); once loaded, later handles load nothing.
TEST(ModuleManagerProcess, DISABLED_FailedLoadIsRetriedByALaterHandle)
{
    const std::string selfTest = "zqblas__platform_selftest_packed156";
    zqtest::LogCapture log(1);
    zqtest::injectFault("zqModuleLoad", zqErrorFileNotFound);
    zqblasLtHandle_t first = nullptr;
    ASSERT_EQ(zqblasLtCreate(&first), ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(log.contains("load module zqblas_kelp1000.zqfb failed\n"));
    EXPECT_EQ(zqblaslt::LaunchModuleKernel(selfTest, dim3(1), dim3(1), 0, nullptr, 1), ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(CountPrefix(log, "load module"), 1);

    log.clear();
    zqblasLtHandle_t second = nullptr;
    ASSERT_EQ(zqblasLtCreate(&second), ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(log.contains("load module zqblas_kelp1000.zqfb successed\n"));
    EXPECT_NE(ModuleManager::GetModule("zqblas_kelp1000.zqfb").GetFunction(selfTest), nullptr);

    log.clear();
    zqblasLtHandle_t third = nullptr;
    ASSERT_EQ(zqblasLtCreate(&third), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(CountPrefix(log, "load module"), 0);
    for (zqblasLtHandle_t h : {first, second, third}) EXPECT_EQ(zqblasLtDestroy(h), ZQBLAS_STATUS_SUCCESS);
}

// D = A * B in float, 96 x 64 x 80, through the public entry: a product the
// module serves on this device. Its status, and D when it succeeds.
zqblasStatus_t FloatProduct(zqblasLtHandle_t handle, std::vector<float>* d, const std::vector<float>& a,
                            const std::vector<float>& b)
{
    const int m = 96, n = 64, k = 80;
    void *da = nullptr, *db = nullptr, *dd = nullptr;
    zqMalloc(&da, a.size() * sizeof(float));
    zqMalloc(&db, b.size() * sizeof(float));
    zqMalloc(&dd, d->size() * sizeof(float));
    zqMemcpy(da, a.data(), a.size() * sizeof(float), zqMemcpyHostToDevice);
    zqMemcpy(db, b.data(), b.size() * sizeof(float), zqMemcpyHostToDevice);
    zqMemset(dd, 0, d->size() * sizeof(float));
    zqblasLtMatmulDesc_t desc = nullptr;
    zqblasLtMatrixLayout_t la = nullptr, lb = nullptr, ld = nullptr;
    zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F);
    zqblasLtMatrixLayoutCreate(&la, R_32F, m, k, m);
    zqblasLtMatrixLayoutCreate(&lb, R_32F, k, n, k);
    zqblasLtMatrixLayoutCreate(&ld, R_32F, m, n, m);
    const float alpha = 1.0f, beta = 0.0f;
    const zqblasStatus_t status = zqblasLtMatmul(handle, desc, &alpha, da, la, db, lb, &beta, dd, ld, dd, ld,
                                                 nullptr, nullptr, 0, nullptr);
    zqMemcpy(d->data(), dd, d->size() * sizeof(float), zqMemcpyDeviceToHost);
    zqblasLtMatrixLayoutDestroy(la);
    zqblasLtMatrixLayoutDestroy(lb);
    zqblasLtMatrixLayoutDestroy(ld);
    zqblasLtMatmulDescDestroy(desc);
    zqFree(da);
    zqFree(db);
    zqFree(dd);
    return status;
}

// A damaged module file kills nothing at a handle's creation, which loads it
// again each time, whatever was damaged: the handle is made and module
// kernels and the products they serve answer ZQBLAS_STATUS_NOT_SUPPORTED. The
// intact file written in its place loads at the next handle and computes.
TEST(ModuleManagerProcess, DISABLED_DamagedFileLeavesHandlesWithoutModuleKernels)
{
    const std::string selfTest = "zqblas__platform_selftest_packed156";
    std::ifstream maps("/proc/self/maps");
    const std::string directory = zqblaslt::module_directory_from_maps(maps);
    std::string intact;
    {
        std::ifstream in(directory + "/zqblas_kelp1000.zqfb", std::ios::binary);
        intact.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_TRUE(zqtest::module_has_every_region(intact));
    // Small integers: every sum is exact in float.
    std::vector<float> a(96 * 80), b(80 * 64), d(96 * 64);
    for (size_t i = 0; i < a.size(); ++i) a[i] = float(int(i % 7) - 3);
    for (size_t i = 0; i < b.size(); ++i) b[i] = float(int(i % 5) - 2);
    // The first caller names the file that every handle loads.
    const std::string name = "zqblas_launch_damaged_" + std::to_string(getpid()) + ".zqfb";
    const std::filesystem::path file = directory + "/" + name;
    struct Remove {
        std::filesystem::path p;
        ~Remove() { std::filesystem::remove(p); }
    } remove{file};
    std::ofstream(file, std::ios::binary) << "not a module yet\n";
    zqtest::LogCapture log(1);
    ModuleManager::GetModule(name.c_str());

    for (const std::string& content : zqtest::damaged_copies(intact)) {
        std::ofstream(file, std::ios::binary) << content;
        log.clear();
        zqblasLtHandle_t handle = nullptr;
        ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS) << content.size() << " bytes";
        EXPECT_TRUE(log.contains("load module " + name + " failed\n")) << content.size() << " bytes";
        EXPECT_EQ(zqblaslt::LaunchModuleKernel(selfTest, dim3(1), dim3(1), 0, nullptr, 1), ZQBLAS_STATUS_NOT_SUPPORTED);
        EXPECT_EQ(FloatProduct(handle, &d, a, b), ZQBLAS_STATUS_NOT_SUPPORTED);
        EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
    }

    std::ofstream(file, std::ios::binary) << intact;
    log.clear();
    zqblasLtHandle_t handle = nullptr;
    ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(log.contains("load module " + name + " successed\n"));
    EXPECT_NE(ModuleManager::GetModule(name.c_str()).GetFunction(selfTest), nullptr);
    ASSERT_EQ(FloatProduct(handle, &d, a, b), ZQBLAS_STATUS_SUCCESS);
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 96; ++i) {
            double sum = 0;
            for (int l = 0; l < 80; ++l) sum += double(a[i + l * 96]) * double(b[l + j * 80]);
            EXPECT_EQ(d[i + j * 96], sum) << i << ", " << j;
        }
    EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
}

}  // namespace
