#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <zq_runtime.h>
#include <zq_testing.h>

#include "launch/module_kernel_launch.h"
#include "launch/push_args.h"

namespace {

// The platform's self-test module kernel: it reads a packed 156-byte list
// (double* out, int, double, long long, float, half, double2, const int* in,
// int n, int[23], half) and writes back what it read at its fixed offsets.
const std::string kSelfTest = "zqblas__platform_selftest_packed156";

int CountText(const zqtest::LogCapture& log, const std::string& text, int level)
{
    int n = 0;
    for (const auto& r : log.records("ZQBLASLT")) n += r.text == text && r.level == level;
    return n;
}

template <typename T>
struct DeviceBuffer {
    explicit DeviceBuffer(size_t count)
    {
        void* p = nullptr;
        EXPECT_EQ(zqMalloc(&p, count * sizeof(T)), zqSuccess);
        ptr = static_cast<T*>(p);
    }
    ~DeviceBuffer() { zqFree(ptr); }
    DeviceBuffer(const DeviceBuffer&) = delete;
    DeviceBuffer& operator=(const DeviceBuffer&) = delete;
    T* ptr = nullptr;
};

class ModuleKernelLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zqStreamCreate(&stream_), zqSuccess);
        zqtest::clearFaults();
    }
    void TearDown() override
    {
        zqtest::clearFaults();
        zqStreamDestroy(stream_);
    }
    zqStream_t stream_ = nullptr;
};

TEST_F(ModuleKernelLaunch, KernelReceivesThePackedBytes)
{
    constexpr unsigned kBlocks = 6;
    DeviceBuffer<double> out(8 + kBlocks);
    const std::vector<int> host_in{1, 2, 3, 4};
    DeviceBuffer<int> in(host_in.size());
    ASSERT_EQ(zqMemcpy(in.ptr, host_in.data(), host_in.size() * sizeof(int), zqMemcpyHostToDevice), zqSuccess);
    std::array<int, 23> table{};
    std::iota(table.begin(), table.end(), 100);

    const auto args = std::make_tuple(out.ptr, -7, 2.5, 1LL << 40, 0.75f, __half{0x3C00}, double2{-1.25, 3.5},
                                      static_cast<const int*>(in.ptr), static_cast<int>(host_in.size()), table,
                                      __half{0x4000});
    std::vector<char> expected;
    std::apply([&](auto... a) { zqblaslt::PushArgs(expected, a...); }, args);
    ASSERT_EQ(expected.size(), 156u);

    zqtest::LogCapture log(1);
    zqtest::LaunchTrace trace;
    std::apply(
        [&](auto... a) {
            EXPECT_EQ(zqblaslt::LaunchModuleKernel(kSelfTest, dim3(3, 2), dim3(64, 2), 128, stream_, a...),
                      ZQBLAS_STATUS_SUCCESS);
        },
        args);
    ASSERT_EQ(zqStreamSynchronize(stream_), zqSuccess);

    const auto records = trace.records();
    ASSERT_EQ(records.size(), 1u);
    const auto& launch = records[0];
    EXPECT_EQ(launch.name, kSelfTest);
    EXPECT_TRUE(launch.module);
    EXPECT_EQ(launch.grid.x, 3u);
    EXPECT_EQ(launch.grid.y, 2u);
    EXPECT_EQ(launch.grid.z, 1u);
    EXPECT_EQ(launch.block.x, 64u);
    EXPECT_EQ(launch.block.y, 2u);
    EXPECT_EQ(launch.sharedBytes, 128u);
    EXPECT_EQ(launch.stream, stream_);
    EXPECT_EQ(launch.args, std::vector<uint8_t>(expected.begin(), expected.end()));

    std::vector<double> result(8 + kBlocks);
    ASSERT_EQ(zqMemcpy(result.data(), out.ptr, result.size() * sizeof(double), zqMemcpyDeviceToHost), zqSuccess);
    const std::vector<double> head{-7, 2.5, double(1LL << 40), 0.75, 0x3C00, -1.25, 3.5, 0x4000};
    EXPECT_EQ(std::vector<double>(result.begin(), result.begin() + 8), head);
    for (unsigned block = 0; block < kBlocks; ++block)
        EXPECT_EQ(result[8 + block], block + 10 + table[block]) << "block " << block;

    EXPECT_EQ(CountText(log, "module get function " + kSelfTest + " successed\n", 2), 1);
    EXPECT_EQ(CountText(log, "zqModuleLaunchKernel successed, ret = 0\n", 2), 1);
}

TEST_F(ModuleKernelLaunch, RefusedLaunchIsLoggedWithTheRuntimeCode)
{
    // The refusal reaches the caller as the mapped runtime error, except that
    // a launch without memory for it is an allocation failure.
    const std::pair<zqError_t, zqblasStatus_t> cases[] = {
        {zqErrorLaunchOutOfResources, ZQBLAS_STATUS_MAPPING_ERROR},
        {zqErrorMemoryAllocation, ZQBLAS_STATUS_ALLOC_FAILED},
        {zqErrorInvalidResourceHandle, ZQBLAS_STATUS_INVALID_VALUE},
        {zqErrorInvalidConfiguration, ZQBLAS_STATUS_INTERNAL_ERROR},
    };
    for (const auto& [code, status] : cases) {
        SCOPED_TRACE(code);
        zqtest::clearFaults();
        zqtest::injectFault("zqModuleLaunchKernel", code);
        zqtest::LogCapture log(1);
        zqtest::LaunchTrace trace;
        EXPECT_EQ(zqblaslt::LaunchModuleKernel(kSelfTest, dim3(1), dim3(1), 0, stream_, 1), status);
        EXPECT_EQ(CountText(log, "zqModuleLaunchKernel failed, ret = " + std::to_string(code) + "\n", 4), 1);
        EXPECT_TRUE(trace.records().empty());
    }
}

TEST_F(ModuleKernelLaunch, WrongArgumentSizeIsRefusedByTheRuntime)
{
    zqtest::LogCapture log(1);
    zqtest::LaunchTrace trace;
    EXPECT_EQ(zqblaslt::LaunchModuleKernel(kSelfTest, dim3(1), dim3(1), 0, stream_, 1, 2.0),
              ZQBLAS_STATUS_INTERNAL_ERROR);
    EXPECT_EQ(CountText(log, "zqModuleLaunchKernel failed, ret = 1\n", 4), 1);
    EXPECT_TRUE(trace.records().empty());
}

TEST_F(ModuleKernelLaunch, UnknownKernelLaunchesNothing)
{
    zqtest::LogCapture log(1);
    zqtest::LaunchTrace trace;
    EXPECT_EQ(zqblaslt::LaunchModuleKernel("zqblas__launch_no_such_kernel", dim3(1), dim3(1), 0, stream_, 1),
              ZQBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(CountText(log, "module get function zqblas__launch_no_such_kernel failed\n", 4), 1);
    for (const auto& r : log.records("ZQBLASLT"))
        EXPECT_EQ(r.text.rfind("zqModuleLaunchKernel", 0), std::string::npos) << r.text;
    EXPECT_TRUE(trace.records().empty());
}

TEST_F(ModuleKernelLaunch, EveryLaunchLooksTheKernelUpAgain)
{
    zqtest::LogCapture log(1);
    for (int i = 0; i < 2; ++i) zqblaslt::LaunchModuleKernel(kSelfTest, dim3(1), dim3(1), 0, stream_, 1);
    EXPECT_EQ(CountText(log, "module get function " + kSelfTest + " successed\n", 2), 2);
}

}  // namespace
