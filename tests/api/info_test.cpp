// Version, property, status texts and architecture name.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <zqblasLt.h>

#include "context/arch_name.h"

namespace {

// Checks the calls that report on the library and its device instead of computing anything. Fixed
// tables cover the property and status lookups, including values outside the known ranges. The
// architecture name is tested in two steps: ArchName on made-up properties first, then the public
// call against what ArchName gives for the current device. The runtime version test injects a
// fault and has to clear it again, or later calls would meet it.
TEST(Info, VersionAndProperties)
{
    EXPECT_EQ(zqblasLtGetVersion(), 100000u);
    struct Case {
        int type;
        zqblasStatus_t status;
        int value;
    };
    // Types 0 to 2 are known; 3 and -1 lie just outside on either side and must leave the output
    // at -7.
    const Case cases[] = {{0, ZQBLAS_STATUS_SUCCESS, 1},      {1, ZQBLAS_STATUS_SUCCESS, 0},
                          {2, ZQBLAS_STATUS_SUCCESS, 0},      {3, ZQBLAS_STATUS_INVALID_VALUE, -7},
                          {-1, ZQBLAS_STATUS_INVALID_VALUE, -7}};
    for (const auto& c : cases) {
        int value = -7;
        EXPECT_EQ(zqblasLtGetProperty(zqblasLtPropertyType_t(c.type), &value), c.status) << c.type;
        EXPECT_EQ(value, c.value) << c.type;
    }
    EXPECT_EQ(zqblasLtGetProperty(ZQBLASLT_MAJOR_VERSION, nullptr), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqblasLtDisableCpuInstructionsSetMask(0xFFFF), 0u);
}

TEST(Info, StatusNamesAndStrings)
{
    struct Case {
        int code;
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {0, "ZQBLAS_STATUS_SUCCESS", "success"},
        {1, "ZQBLAS_STATUS_NOT_INITIALIZED", "the library was not initialized"},
        {3, "ZQBLAS_STATUS_ALLOC_FAILED", "the resource allocation failed"},
        {7, "ZQBLAS_STATUS_INVALID_VALUE", "an unsupported value or parameter was passed to the function"},
        {8, "ZQBLAS_STATUS_ARCH_MISMATCH", "the function requires an architectural feature absent from the device"},
        {11, "ZQBLAS_STATUS_MAPPING_ERROR", "an access to GPU memory space failed"},
        {13, "ZQBLAS_STATUS_EXECUTION_FAILED", "the function failed to launch on the GPU"},
        {14, "ZQBLAS_STATUS_INTERNAL_ERROR", "an internal operation failed"},
        {15, "ZQBLAS_STATUS_NOT_SUPPORTED", "the requested functionality is not supported"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(zqblasLtGetStatusName(zqblasStatus_t(c.code)), c.name);
        EXPECT_STREQ(zqblasLtGetStatusString(zqblasStatus_t(c.code)), c.text);
    }
    // These fall in the gaps between the known codes or beyond them. The answer is a printable
    // text, so callers need no null check.
    for (int code : {2, 4, 5, 6, 9, 10, 12, 16, 1111, -1}) {
        EXPECT_STREQ(zqblasLtGetStatusName(zqblasStatus_t(code)), "unknown status") << code;
        EXPECT_STREQ(zqblasLtGetStatusString(zqblasStatus_t(code)), "unknown status") << code;
    }
}

TEST(Info, ArchNameCutsAtFirstColon)
{
    struct Case {
        const char* text;
        const char* name;
    };
    // The cut drops the colon and all that follows: "kelp1000:ecc+:x" keeps its first 8
    // characters, and ":a" keeps none.
    const Case cases[] = {{"kelp1000:ecc+:x", "kelp1000"}, {"kelp1500", "kelp1500"}, {"", ""}, {":a", ""}};
    for (const auto& c : cases) {
        // Zeroed first, because strncpy stops one byte short of the array and the last byte must
        // already be the terminator.
        _zqDeviceProp_t prop{};
        std::strncpy(prop.archName, c.text, sizeof prop.archName - 1);
        EXPECT_EQ(ArchName{}(prop), c.name) << c.text;
    }
}

TEST(Info, GetArchNameGivesAFreeableStringOfTheCurrentDevice)
{
    int device = 0;
    ASSERT_EQ(zqGetDevice(&device), zqSuccess);
    _zqDeviceProp_t prop{};
    ASSERT_EQ(zqGetDeviceProperties(&prop, device), zqSuccess);
    // Starts non-null, so a null found afterwards must have been written by the call.
    char* name = reinterpret_cast<char*>(0x1);
    ASSERT_EQ(zqblasLtGetArchName(&name), 0);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), ArchName{}(prop));
    EXPECT_EQ(std::string(name).find(':'), std::string::npos);
    // The caller owns the string and releases it with free, not delete.
    std::free(name);
    EXPECT_EQ(zqblasLtGetArchName(nullptr), ZQBLAS_STATUS_INVALID_VALUE);
}

TEST(Info, RuntimeVersionOrZeroOnFailure)
{
    int version = 0;
    ASSERT_EQ(zqRuntimeGetVersion(&version), zqSuccess);
    EXPECT_EQ(zqblasLtGetTovartVersion(), version);
    // The function returns the version itself and has no status, so 0 is how a failure shows.
    zqtest::injectFault("zqRuntimeGetVersion", zqErrorInvalidValue);
    EXPECT_EQ(zqblasLtGetTovartVersion(), 0);
    zqtest::clearFaults();
}

}  // namespace
