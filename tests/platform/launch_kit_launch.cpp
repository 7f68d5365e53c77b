// The whole launch path of built-in kernels: registration at load, push ->
// stub -> pop -> zqLaunchKernel, arguments captured by value, blocks run on
// the runtime's pool, refused configurations running nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "zq_device.h"
#include "zq_launch.h"
#include "zq_runtime.h"
#include "zq_testing.h"

namespace {

// A by-value record of mixed alignment, like the GEMM argument records.
struct Record {
    // The order of members makes the layout uneven: a one-byte tag before a double, a two-byte
    // half before a pair of floats, and an odd-sized tail. The kernel reads something from each
    // member, so a field that arrives at the wrong offset shows up in the output.
    char tag;
    double scale;
    int32_t count;
    const float* in;
    __half h;
    float2 pair;
    uint8_t pad[97];
};

// Blocks cover consecutive ranges of the output: thread t of block x handles element x *
// num_threads + t. The count check keeps the threads past the end from touching the buffers. With
// 1000 elements in blocks of 128, the 8 blocks hold 1024 threads and the last 24 do nothing.
template <class T>
void scale_copy(zq::Block& b, Record r, char tag2, T* out) {
    b.for_each_thread([&](zq::ThreadIndex t) {
        const int i = int(b.blockIdx.x * b.num_threads() + t.linear);
        if (i < r.count) out[i] = T(r.in[i] * r.scale + r.pair.x + float(r.h) + r.pad[96] + (r.tag == tag2 ? 1 : 0));
    });
}

// Adds the number of active lanes of each wave, so the total ends up as the number of threads that
// ran. The add must be atomic because blocks of one launch may run at the same time. Only block
// (0, 0, 0) sets the flag.
void count_blocks(zq::Block& b, uint32_t* total, uint64_t* order_seen) {
    b.for_each_wave([&](zq::Wave w) { zq::atomic_add(total, uint32_t(std::popcount(w.exec))); });
    if (b.blockIdx.x == 0 && b.blockIdx.y == 0 && b.blockIdx.z == 0) zq::flag_store(order_seen, 1);
}

// Owns one allocation for the length of a test. The tests wait for their launches before the
// buffer goes out of scope, since the destructor frees memory that a running kernel could still
// use.
struct DeviceBuffer {
    void* p = nullptr;
    explicit DeviceBuffer(size_t bytes) { EXPECT_EQ(zqMalloc(&p, bytes), zqSuccess); }
    ~DeviceBuffer() { zqFree(p); }
    template <class T>
    T* as() { return static_cast<T*>(p); }
};

}  // namespace

TEST(LaunchKitLaunch, ArgumentsAreCapturedByValueAtEnqueue) {
    const int n = 1000;
    DeviceBuffer in(n * sizeof(float)), out(n * sizeof(double));
    for (int i = 0; i < n; ++i) in.as<float>()[i] = float(i);
    zqtest::LaunchTrace trace;
    {
        Record r{};
        r.tag = 'q';
        r.scale = 2.0;
        r.count = n;
        r.in = in.as<float>();
        r.h = zq::float_to_half(0.5f);
        r.pair = float2{0.25f, -1.0f};
        r.pad[96] = 3;
        // The grid is rounded up so that the tail is covered: (1000 + 127) / 128 = 8 blocks.
        EXPECT_EQ(zq::launch<scale_copy<double>>(dim3((n + 127) / 128), dim3(128), 0, nullptr, r, 'q', out.as<double>()),
                  0);
        std::memset(&r, 0xFF, sizeof r);  // the launch already owns its copy
    }
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    // The final 1 is there only if the record's tag and the separate tag argument both arrived as
    // 'q'. Element 10, for example, is 20 + 0.25 + 0.5 + 3 + 1 = 24.75.
    for (int i = 0; i < n; ++i) ASSERT_EQ(out.as<double>()[i], double(i) * 2.0 + 0.25 + 0.5 + 3 + 1) << i;
    const auto records = trace.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "{anonymous}::scale_copy<double>");
    EXPECT_FALSE(records[0].module);
    EXPECT_EQ(records[0].grid.x, unsigned((n + 127) / 128));
    EXPECT_EQ(records[0].block.x, 128u);
    EXPECT_EQ(records[0].args.size(), zq::Kernel<scale_copy<double>>::info().argsSize);
}

TEST(LaunchKitLaunch, EveryBlockAndThreadRunsOnThePool) {
    DeviceBuffer total(sizeof(uint32_t)), seen(sizeof(uint64_t));
    *total.as<uint32_t>() = 0;
    *seen.as<uint64_t>() = 0;
    zqStream_t stream = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    const dim3 grid(37, 5, 3), block(10, 7, 3);  // 210 threads: three full waves and a partial one
    EXPECT_EQ(zq::launch<count_blocks>(grid, block, 0, stream, total.as<uint32_t>(), seen.as<uint64_t>()), 0);
    ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
    // 555 blocks of 210 threads give 116550. The partial wave must count only its 18 active lanes
    // (210 - 3 * 64), or the total comes out too high.
    EXPECT_EQ(*total.as<uint32_t>(), 37u * 5 * 3 * 210);
    EXPECT_EQ(*seen.as<uint64_t>(), 1u);
    EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
}

TEST(LaunchKitLaunch, RefusedConfigurationLaunchesNothing) {
    DeviceBuffer total(sizeof(uint32_t)), seen(sizeof(uint64_t));
    *total.as<uint32_t>() = 0;
    zqtest::LaunchTrace trace;
    // The fault makes the push fail, so the launch has to report an error before any kernel is
    // started.
    zqtest::injectFault("__zqPushCallConfiguration", zqErrorLaunchOutOfResources);
    EXPECT_NE(zq::launch<count_blocks>(dim3(4), dim3(64), 0, nullptr, total.as<uint32_t>(), seen.as<uint64_t>()), 0);
    zqtest::clearFaults();
    EXPECT_NE(zq::launch<count_blocks>(dim3(0), dim3(64), 0, nullptr, total.as<uint32_t>(), seen.as<uint64_t>()), 0);
    EXPECT_NE(zq::launch<count_blocks>(dim3(4), dim3(2048), 0, nullptr, total.as<uint32_t>(), seen.as<uint64_t>()), 0);
    // A later launch on this thread still gets its own configuration.
    EXPECT_EQ(zq::launch<count_blocks>(dim3(2), dim3(64), 0, nullptr, total.as<uint32_t>(), seen.as<uint64_t>()), 0);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    // Only the last launch counts: 2 blocks of 64 threads. Had the first refused launch run, it
    // would have added another 256.
    EXPECT_EQ(*total.as<uint32_t>(), 128u);
    EXPECT_EQ(trace.records().size(), 1u);
}
