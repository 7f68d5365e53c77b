/*
 * Checks the fault injection of the test interface: a fault is armed under a function's name, and
 * the matching call then answers the armed code instead of doing its work. The first test follows
 * the count of calls, the second arms and calls each entry of a table in turn. Armed faults are
 * kept outside the tests, so each one has to be used up or cleared before the next ordinary call
 * of that function.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime_test_kernels.h"
#include "zq_testing.h"

namespace {

TEST(FaultInjection, NthCallFailsTheGivenNumberOfTimes) {
    // The last two arguments are the first call to fail and how many fail from there: with 2, 2
    // call 1 succeeds, calls 2 and 3 fail and call 4 succeeds.
    zqtest::injectFault("zqMalloc", zqErrorMemoryAllocation, 2, 2);
    void* p[4] = {};
    EXPECT_EQ(zqMalloc(&p[0], 64), zqSuccess);
    EXPECT_EQ(zqMalloc(&p[1], 64), zqErrorMemoryAllocation);
    EXPECT_EQ(zqMalloc(&p[2], 64), zqErrorMemoryAllocation);
    EXPECT_EQ(zqMalloc(&p[3], 64), zqSuccess);
    EXPECT_EQ(p[1], nullptr) << "a failed call does nothing";
    EXPECT_EQ(zqFree(p[0]), zqSuccess);
    EXPECT_EQ(zqFree(p[3]), zqSuccess);
}

TEST(FaultInjection, EveryListedFunctionCanFail) {
    int v = 0;
    size_t g = 0;
    void* p = nullptr;
    zqModule_t m = nullptr;
    zqFunction_t f = nullptr;
    zqMemAllocationProp prop{};
    // Results are converted to int so that calls with different return types fit one table. Many
    // arguments are null, empty or name a missing file, since the armed code has to be answered
    // before they matter.
    struct Case {
        const char* name;
        std::function<int()> call;
    } cases[] = {
        {"zqGetDevice", [&] { return int(zqGetDevice(&v)); }},
        {"zqSetDevice", [&] { return int(zqSetDevice(0)); }},
        {"zqDeviceGetAttribute", [&] { return int(zqDeviceGetAttribute(&v, 75, 0)); }},
        {"zqGetDeviceProperties", [&] {
             zqDeviceProp_t prop2;
             return int(zqGetDeviceProperties(&prop2, 0));
         }},
        {"zqMemGetAllocationGranularity", [&] { return int(zqMemGetAllocationGranularity(&g, &prop, 0)); }},
        {"zqRuntimeGetVersion", [&] { return int(zqRuntimeGetVersion(&v)); }},
        {"zqMalloc", [&] { return int(zqMalloc(&p, 8)); }},
        {"zqMallocAsync", [&] { return int(zqMallocAsync(&p, 8, nullptr)); }},
        {"zqFree", [&] { return int(zqFree(nullptr)); }},
        {"zqFreeAsync", [&] { return int(zqFreeAsync(nullptr, nullptr)); }},
        {"zqMemset", [&] { return int(zqMemset(&v, 0, 0)); }},
        {"zqMemsetAsync", [&] { return int(zqMemsetAsync(&v, 0, 0, nullptr)); }},
        {"zqMemcpy", [&] { return int(zqMemcpy(&v, &v, 0, 4)); }},
        {"zqMemcpyAsync", [&] { return int(zqMemcpyAsync(&v, &v, 0, 2, nullptr)); }},
        {"zqPointerGetAttributes", [&] {
             zqPointerAttributes a;
             return int(zqPointerGetAttributes(&a, &v));
         }},
        {"zqStreamQuery", [&] { return int(zqStreamQuery(nullptr)); }},
        {"zqStreamIsCapturing", [&] { return int(zqStreamIsCapturing(nullptr, &v)); }},
        {"zqStreamSynchronize", [&] { return int(zqStreamSynchronize(nullptr)); }},
        {"zqDeviceSynchronize", [&] { return int(zqDeviceSynchronize()); }},
        {"zqModuleLoad", [&] { return int(zqModuleLoad(&m, "/nonexistent")); }},
        {"zqModuleGetFunction", [&] { return int(zqModuleGetFunction(&f, m, "x")); }},
        {"zqModuleLaunchKernel",
         [&] { return int(zqModuleLaunchKernel(f, 1, 1, 1, 1, 1, 1, 0, nullptr, nullptr, nullptr)); }},
        {"__zqPushCallConfiguration", [&] { return int(__zqPushCallConfiguration(dim3(1), dim3(1), 0, nullptr)); }},
        {"zqLaunchKernel", [&] { return zqLaunchKernel(&v, dim3(1), dim3(1), nullptr, 0, nullptr); }},
        {"zqExtBatchCopyFlagAndWait", [&] { return int(zqExtBatchCopyFlagAndWait(nullptr, 0, 0, 0, nullptr)); }},
    };
    for (const Case& c : cases) {
        // 4711 is no code the runtime knows, so it can only come from the injection. One armed
        // failure is used up by the call that follows.
        zqtest::injectFault(c.name, static_cast<zqError_t>(4711));
        EXPECT_EQ(c.call(), 4711) << c.name;
    }
    // Without the clear, the next five zqMalloc calls would fail.
    zqtest::injectFault("zqMalloc", zqErrorMemoryAllocation, 1, 5);
    zqtest::clearFaults();
    EXPECT_EQ(zqMalloc(&p, 0), zqSuccess);
}

}  // namespace
