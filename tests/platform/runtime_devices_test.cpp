/*
 * Asks the runtime about its devices and compares the answers with fixed expected values: count,
 * attributes, properties, allocation granularity, current device and error texts. The Devices
 * tests expect one default device, while the ProfileProcess tests hold only in a process
 * configured for them; their DISABLED_ prefix makes GoogleTest skip them unless they are asked
 * for. Two helpers turn out-parameter calls into return values, so an expectation can compare a
 * result directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "zq_runtime.h"

namespace {

// A value-returning function cannot use ASSERT_EQ, so a failed call is only recorded and the start
// value 0 can come back, which matches no expected granularity.
size_t granularity(int device) {
    zqMemAllocationProp prop{};
    prop.type = 1;
    prop.location.type = 1;
    prop.location.id = device;
    size_t g = 0;
    EXPECT_EQ(zqMemGetAllocationGranularity(&g, &prop, 0), zqSuccess);
    return g;
}

// Starts from -1, which no test expects, so a call that succeeds without writing its result still
// fails the comparison.
int attribute(int attr, int device = 0) {
    int v = -1;
    EXPECT_EQ(zqDeviceGetAttribute(&v, attr, device), zqSuccess);
    return v;
}

TEST(Devices, DefaultIsOneKelp1000) {
    int count = 0;
    ASSERT_EQ(zqGetDeviceCount(&count), zqSuccess);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(attribute(75), 10);
    EXPECT_EQ(attribute(76), 0);
    EXPECT_EQ(granularity(0), 2097152u);
    zqDeviceProp_t p;
    ASSERT_EQ(zqGetDeviceProperties(&p, 0), zqSuccess);
    EXPECT_STREQ(p.archName, "kelp1000");
    EXPECT_EQ(p.multiProcessorCount, 104);
    EXPECT_EQ(p.warpSize, 64);
    EXPECT_EQ(p.maxThreadsPerBlock, 1024);
    int version = 0;
    ASSERT_EQ(zqRuntimeGetVersion(&version), zqSuccess);
    EXPECT_GT(version, 0);
}

TEST(Devices, BadOrdinalsAndArguments) {
    int v = 0;
    zqDeviceProp_t p;
    EXPECT_EQ(zqSetDevice(1), zqErrorInvalidDevice);
    EXPECT_EQ(zqSetDevice(-1), zqErrorInvalidDevice);
    EXPECT_EQ(zqDeviceGetAttribute(&v, 75, 3), zqErrorInvalidDevice);
    EXPECT_EQ(zqGetDeviceProperties(&p, 8), zqErrorInvalidDevice);
    // The device is valid here and the attribute is not, so the error code tells which argument
    // was refused.
    EXPECT_EQ(zqDeviceGetAttribute(&v, 12345, 0), zqErrorInvalidValue);
    EXPECT_EQ(zqGetDevice(nullptr), zqErrorInvalidValue);
    zqMemAllocationProp prop{};
    prop.type = 1;
    prop.location.type = 1;
    prop.location.id = 5;
    size_t g = 0;
    EXPECT_EQ(zqMemGetAllocationGranularity(&g, &prop, 0), zqErrorInvalidDevice);
    // Back to the valid device, so that location type 0 is the only thing left to refuse.
    prop.location.id = 0;
    prop.location.type = 0;
    EXPECT_EQ(zqMemGetAllocationGranularity(&g, &prop, 0), zqErrorInvalidValue);
}

TEST(Devices, CurrentDeviceIsPerThreadAndStartsAtZero) {
    int d = -1;
    ASSERT_EQ(zqSetDevice(0), zqSuccess);
    // Joined at once, so the new thread's reads are over before this thread asks again. Both
    // variables start at -1, so the 0 must come from the call.
    std::thread([] {
        int inner = -1;
        EXPECT_EQ(zqGetDevice(&inner), zqSuccess);
        EXPECT_EQ(inner, 0);
    }).join();
    EXPECT_EQ(zqGetDevice(&d), zqSuccess);
    EXPECT_EQ(d, 0);
}

TEST(Devices, ErrorStrings) {
    EXPECT_STREQ(zqGetErrorString(zqSuccess), "no error");
    EXPECT_STREQ(zqGetErrorString(zqErrorMemoryAllocation), "out of memory");
    EXPECT_STREQ(zqGetErrorString(static_cast<zqError_t>(4711)), "unrecognized error code");
}

// The cases below run in processes of their own (see CMakeLists.txt).
TEST(ProfileProcess, DISABLED_Kelp1500) {
    EXPECT_EQ(attribute(75), 15);
    EXPECT_EQ(attribute(76), 0);
    zqDeviceProp_t p;
    ASSERT_EQ(zqGetDeviceProperties(&p, 0), zqSuccess);
    EXPECT_STREQ(p.archName, "kelp1500");
    EXPECT_EQ(p.multiProcessorCount, 32);
}

TEST(ProfileProcess, DISABLED_Overrides) {
    // The numbers read 15 and 3 while the architecture name below still begins with kelp1000:
    // neither is derived from the other.
    EXPECT_EQ(attribute(75), 15);
    EXPECT_EQ(attribute(76), 3);
    EXPECT_EQ(granularity(0), 67108864u);
    zqDeviceProp_t p;
    ASSERT_EQ(zqGetDeviceProperties(&p, 0), zqSuccess);
    EXPECT_STREQ(p.archName, "kelp1000:ecc+");
    EXPECT_EQ(p.multiProcessorCount, 7);
    EXPECT_EQ(p.totalGlobalMem, 1048576u) << "the memory limit";
    void* block = nullptr;
    // One byte more than the 1048576 reported above, so the request exceeds the limit even with
    // nothing else allocated.
    EXPECT_EQ(zqMalloc(&block, 1048577), zqErrorMemoryAllocation);
    int version = 0;
    ASSERT_EQ(zqRuntimeGetVersion(&version), zqSuccess);
    EXPECT_EQ(version, 4242);
}

// Unknown profiles, malformed or disagreeing variables: no device at all.
TEST(ProfileProcess, DISABLED_UnusableConfiguration) {
    // The -1 shows that the failing count call still writes 0.
    int count = -1, v = 0;
    EXPECT_EQ(zqGetDeviceCount(&count), zqErrorNoDevice);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(zqDeviceGetAttribute(&v, 75, 0), zqErrorNoDevice);
    void* p = nullptr;
    EXPECT_EQ(zqMalloc(&p, 256), zqErrorNoDevice);
}

// Runs in processes of their own, each configured with a list of profiles (one
// per device); together they cover every profile.
TEST(ProfileProcess, DISABLED_EveryDeviceMatchesItsProfile) {
    // The -64m rows share architecture, version and compute units with their plain row and differ
    // in granularity alone, so a device is looked up by id and not by arch.
    struct Profile {
        const char* id;
        const char* arch;
        int major, minor;
        size_t granularity;
        int computeUnits;
    };
    constexpr size_t k2M = 2097152, k64M = 67108864;
    const Profile table[] = {
        {"kelp1000", "kelp1000", 10, 0, k2M, 104},      {"kelp1000-64m", "kelp1000", 10, 0, k64M, 104},
        {"kelp1002", "kelp1002", 10, 2, k2M, 104},      {"kelp1004", "kelp1004", 10, 4, k2M, 104},
        {"kelp1020", "kelp1020", 10, 20, k2M, 56},      {"kelp1088", "kelp1088", 10, 88, k2M, 104},
        {"kelp1088-64m", "kelp1088", 10, 88, k64M, 104}, {"kelp1089", "kelp1089", 10, 89, k2M, 104},
        {"kelp1089-64m", "kelp1089", 10, 89, k64M, 104}, {"kelp1500", "kelp1500", 15, 0, k2M, 32},
        {"kelp1501", "kelp1501", 15, 1, k2M, 32},       {"kelp1502", "kelp1502", 15, 2, k2M, 32},
        {"kelp1503", "kelp1503", 15, 3, k2M, 32},       {"kelp1505", "kelp1505", 15, 5, k2M, 32},
        {"kelp1520", "kelp1520", 15, 20, k2M, 28},      {"kelp1521", "kelp1521", 15, 21, k2M, 28},
        {"kelp1523", "kelp1523", 15, 23, k2M, 28},      {"kelp1600", "kelp1600", 16, 0, k2M, 32},
        {"kelp1605", "kelp1605", 16, 5, k2M, 32},       {"kelp1200", "kelp1200", 12, 0, k2M, 64},
    };
    int count = 0;
    ASSERT_EQ(zqGetDeviceCount(&count), zqSuccess) << "every profile id of the list is known";
    for (int d = 0; d < count; ++d) {
        zqDeviceProp_t p;
        ASSERT_EQ(zqGetDeviceProperties(&p, d), zqSuccess);
        // Keeps the name up to its first space. Without a space find gives npos and substr keeps
        // the whole name.
        const std::string id = std::string(p.name).substr(0, std::string(p.name).find(' '));
        const Profile* expected = nullptr;
        for (const Profile& row : table)
            if (id == row.id) expected = &row;
        // Stops before the null pointer is used below when the name matches no row.
        ASSERT_NE(expected, nullptr) << p.name;
        SCOPED_TRACE(id);
        EXPECT_STREQ(p.archName, expected->arch);
        EXPECT_EQ(attribute(75, d), expected->major);
        EXPECT_EQ(attribute(76, d), expected->minor);
        EXPECT_EQ(p.major, expected->major);
        EXPECT_EQ(p.minor, expected->minor);
        EXPECT_EQ(granularity(d), expected->granularity);
        EXPECT_EQ(p.multiProcessorCount, expected->computeUnits);
    }
}

}  // namespace
