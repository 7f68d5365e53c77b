#include <gtest/gtest.h>

#include <string>

#include "launch/module_name.h"

namespace {

TEST(GetCurrentModuleName, FileByComputeCapability)
{
    struct Case {
        int major, minor;
        const char* file;
    };
    const Case cases[] = {
        {10, 0, "zqblas_kelp1000.zqfb"}, {10, 3, "zqblas_kelp1089.zqfb"}, {15, 2, "zqblas_kelp1500.zqfb"},
        {15, 1, "zqblas_kelp1501.zqfb"}, {16, 0, "zqblas_kelp1600.zqfb"},
        // Odd minors of a generation without its own odd build, and unknown generations.
        {16, 1, "zqblas_kelp1000.zqfb"}, {12, 0, "zqblas_kelp1000.zqfb"}, {12, 1, "zqblas_kelp1000.zqfb"},
        // A negative minor counts as even.
        {15, -1, "zqblas_kelp1500.zqfb"}, {10, -3, "zqblas_kelp1000.zqfb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zqblaslt::GetCurrentModuleName(c.major, c.minor), c.file) << c.major << "." << c.minor;
}

}  // namespace
