// The process-wide libraries, built once from the first device that asks. Each
// case runs in a process of its own with the device profile chosen by the
// platform's environment and the expected compute-unit count (or
// "unsupported") in KERNSEL_EXPECT_AP.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <zq_runtime.h>

#include "kernsel_test_support.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;

struct Device {
    int major = 0, minor = 0;
    unsigned long pageSize = 0;
};

Device currentDevice() {
    Device d;
    EXPECT_EQ(zqDeviceGetAttribute(&d.major, zqDevAttrComputeCapabilityMajor, 0), zqSuccess);
    EXPECT_EQ(zqDeviceGetAttribute(&d.minor, zqDevAttrComputeCapabilityMinor, 0), zqSuccess);
    zqMemAllocationProp prop{};
    prop.type = 1;
    prop.location = {1, 0};
    size_t granularity = 0;
    EXPECT_EQ(zqMemGetAllocationGranularity(&granularity, &prop, 0), zqSuccess);
    d.pageSize = granularity;
    return d;
}

TEST(ProcessWideLibraries, DISABLED_BuiltOnceForTheFirstDevice) {
    const char* expected = std::getenv("KERNSEL_EXPECT_AP");
    ASSERT_NE(expected, nullptr);
    const Device d = currentDevice();
    zqtest::LogCapture capture;
    // Many threads ask first at once: one builds, the others wait for the same object.
    constexpr int kThreads = 8;
    GemmMasterLibrary* gemms[kThreads];
    GemvMasterLibrary* gemvs[kThreads];
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                gemms[t] = GemmMasterLibrary::GetGemmLibrary(d.major, d.minor, d.pageSize);
                gemvs[t] = GemvMasterLibrary::GetGemvLibrary(d.major, d.minor, d.pageSize);
            });
    }
    GemmMasterLibrary* gemm = gemms[0];
    GemvMasterLibrary* gemv = gemvs[0];
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(gemms[t], gemm);
        EXPECT_EQ(gemvs[t], gemv);
    }

    const std::string header = "kelp_major_ : " + std::to_string(d.major) + ", kelp_minor_ : " +
                               std::to_string(d.minor) + ", page_size_: " + std::to_string(d.pageSize) + "\n";
    EXPECT_EQ(countLogged(capture, header), 2);
    if (std::string(expected) == "unsupported") {
        EXPECT_TRUE(logged(capture, 4, "Kernsel: not support current device compute capability!\n"));
        EXPECT_TRUE(logged(capture, 4, "Gemv Kernsel: not support current device compute capability!\n"));
        EXPECT_EQ(gemm->apNum(), 104);
    } else {
        const int ap = std::stoi(expected);
        const std::string tail = "init kelp_major: " + std::to_string(d.major) + " with ap num: " +
                                 std::to_string(ap) + " !\n";
        EXPECT_TRUE(logged(capture, 2, "Kernsel: Succeed " + tail));
        EXPECT_TRUE(logged(capture, 2, "Gemv Kernsel: Succeed " + tail));
        EXPECT_EQ(gemm->apNum(), ap);
        EXPECT_EQ(gemv->apNum(), ap);
    }

    // Later callers reach the same objects whatever they pass.
    capture.clear();
    EXPECT_EQ(GemmMasterLibrary::GetGemmLibrary(10, 0, k2MiB), gemm);
    EXPECT_EQ(GemvMasterLibrary::GetGemvLibrary(10, 0, k2MiB), gemv);
    EXPECT_EQ(countLogged(capture, "kelp_major_ : 10, kelp_minor_ : 0, page_size_: 2097152\n"), 0);
    EXPECT_EQ(gemm->type(), "gemm");
    EXPECT_EQ(gemm->description(), "gemm master solution library");
    EXPECT_EQ(gemv->type(), "gemv");
    EXPECT_EQ(gemv->description(), "gemv master solution library");
}

}  // namespace
}  // namespace Kernsel
