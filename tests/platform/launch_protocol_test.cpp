/*
 * Drives the two layers of a kernel launch directly: the pushed call configuration, and
 * zqLaunchKernel with its array of argument pointers. The kernels write their results to host
 * memory through pointers in their argument records. Launches only enqueue work, so each test
 * synchronizes the device before it reads those results, and the argument targets must live until
 * then. Refused launches are checked both by their error code and by the absence of any effect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "runtime_test_kernels.h"
#include "zq_testing.h"

namespace {

using namespace zqtest_kernels;

TEST(LaunchProtocol, PushPopGivesBackTheConfiguration) {
    zqStream_t s = nullptr;
    ASSERT_EQ(zqStreamCreate(&s), zqSuccess);
    ASSERT_EQ(__zqPushCallConfiguration(dim3(3, 2, 1), dim3(64, 4), 128, s), 0u);
    dim3 grid, block;
    size_t shared = 0;
    zqStream_t popped = nullptr;
    ASSERT_EQ(__zqPopCallConfiguration(&grid, &block, &shared, &popped), 0u);
    // Packs two extents into one number, so a swap is caught as well: 3 and 2 give 32, 64 and 4
    // give 644.
    EXPECT_EQ(grid.x * 10 + grid.y, 32u);
    EXPECT_EQ(block.x * 10 + block.y, 644u);
    EXPECT_EQ(shared, 128u);
    EXPECT_EQ(popped, s);
    // The first pop removed the only entry, so a second one has to fail instead of repeating the
    // old values.
    EXPECT_NE(__zqPopCallConfiguration(&grid, &block, &shared, &popped), 0u) << "nothing pushed";
    EXPECT_EQ(zqStreamDestroy(s), zqSuccess);
}

// An extent of zero is an invalid configuration, while too many threads or too much shared memory
// is a lack of resources. The thread limit applies to the product of the extents: 64 * 17 = 1088
// is refused although neither extent is large.
TEST(LaunchProtocol, RefusedConfigurationsLaunchNothing) {
    struct Case {
        dim3 grid, block;
        size_t shared;
        int code;
    } cases[] = {
        {dim3(0), dim3(64), 0, zqErrorInvalidConfiguration},
        {dim3(1, 0), dim3(64), 0, zqErrorInvalidConfiguration},
        {dim3(1), dim3(0), 0, zqErrorInvalidConfiguration},
        {dim3(1), dim3(1025), 0, zqErrorLaunchOutOfResources},
        {dim3(1), dim3(64, 17), 0, zqErrorLaunchOutOfResources},
        {dim3(1), dim3(64), 65537, zqErrorLaunchOutOfResources},
    };
    std::vector<int64_t> order(4, -1);
    std::atomic<int> next{0};
    for (const Case& c : cases) {
        EXPECT_EQ(int(__zqPushCallConfiguration(c.grid, c.block, c.shared, nullptr)), c.code);
        void* params[] = {nullptr};
        RecordArgs args{order.data(), &next, 0};
        params[0] = &args;
        // The direct launch must refuse with the same code as the push, because it can be called
        // without one.
        EXPECT_EQ(zqLaunchKernel(recordKernel(), c.grid, c.block, params, c.shared, nullptr), c.code);
    }
    EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
    // Read after the synchronize, so a block that had been enqueued by mistake would already have
    // raised the counter.
    EXPECT_EQ(next.load(), 0);
    EXPECT_NE(__zqPopCallConfiguration(nullptr, nullptr, nullptr, nullptr), 0u) << "refused pushes stack nothing";

    // Kernels are looked up by address; this one is valid memory that was never registered as a
    // kernel.
    static char unregistered;
    EXPECT_EQ(launch(&unregistered, dim3(1), dim3(1), 0, nullptr), zqErrorInvalidDeviceFunction);
    // Readable memory that zqStreamCreate never returned, so the runtime has to tell a real stream
    // from a mere non-null pointer.
    uint64_t forged[8] = {};
    EXPECT_EQ(launch(recordKernel(), dim3(1), dim3(1), RecordArgs{order.data(), &next, 0},
                     reinterpret_cast<zqStream_t>(forged)),
              zqErrorInvalidResourceHandle);
}

// A record beyond what a launch keeps inline, with a stricter alignment.
struct alignas(64) WideArgs {
    // These values alone take 160 * 8 = 1280 bytes.
    int64_t values[160];
    int64_t* out;
};
// Reports two properties through one number: the sum if the runtime's copy sits on a 64-byte
// boundary, -1 if it does not.
void sumWide(const WideArgs& a, const zqBlockCoord&) {
    int64_t sum = 0;
    for (int64_t v : a.values) sum += v;
    *a.out = reinterpret_cast<uintptr_t>(&a) % alignof(WideArgs) == 0 ? sum : -1;
}

TEST(LaunchProtocol, ArgumentsAreCapturedAtEnqueue) {
    // The first kernel blocks the stream; the records of the later launches
    // are changed after their launches returned and must not matter.
    uint64_t gate = 0;
    ASSERT_EQ(launch(flagKernel(), dim3(1), dim3(1), FlagArgs{&gate, 1, nullptr, 0}, nullptr), zqSuccess);
    std::vector<int64_t> order(1, -1);
    std::atomic<int> next{0};
    RecordArgs args{order.data(), &next, 1000};
    void* params[] = {&args};
    ASSERT_EQ(zqLaunchKernel(recordKernel(), dim3(1), dim3(1), params, 0, nullptr), zqSuccess);
    args.offset = -5;

    int64_t wideSum = 0;
    WideArgs wide{};
    for (int i = 0; i < 160; ++i) wide.values[i] = i + 1;
    wide.out = &wideSum;
    void* wideParams[] = {&wide};
    ASSERT_EQ(zqLaunchKernel(handKernel<WideArgs, &sumWide>("sum_wide"), dim3(1), dim3(1), wideParams, 0, nullptr),
              zqSuccess);
    wide.values[0] = 1000000;

    // Opened only after both records were changed. Until then the launches wait behind the first
    // kernel on the default stream, so a runtime that kept pointers instead of copies would read
    // the new values every time, not just now and then.
    setFlag(&gate, 1);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    EXPECT_EQ(order[0], 1000);
    // 12880, the sum of 1 to 160. Reading the changed first value would give 1012879.
    EXPECT_EQ(wideSum, 160 * 161 / 2) << "copied whole and aligned";
}

// Each block stores its index in the next free slot of the order array, so the array shows the
// sequence in which the 105 blocks ran.
TEST(LaunchProtocol, EveryBlockRunsOnceAndPeerWaitingKernelsRunInAscendingOrder) {
    const dim3 grid(7, 5, 3);
    constexpr int kBlocks = 7 * 5 * 3;
    for (const void* kernel : {recordKernel(), serialRecordKernel()}) {
        std::vector<int64_t> order(kBlocks, -1);
        std::atomic<int> next{0};
        ASSERT_EQ(launch(kernel, grid, dim3(256), RecordArgs{order.data(), &next, 0}, nullptr), zqSuccess);
        ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
        ASSERT_EQ(next.load(), kBlocks);
        if (kernel == serialRecordKernel()) {
            ASSERT_NE(kernel, recordKernel());
            for (int i = 0; i < kBlocks; ++i) EXPECT_EQ(order[i], i);
        } else {
            // Blocks of this kernel may finish in any order, so only the set is compared. After
            // sorting, a block that ran twice or not at all leaves some slot different from its
            // index.
            std::sort(order.begin(), order.end());
            for (int i = 0; i < kBlocks; ++i) EXPECT_EQ(order[i], i);
        }
    }
}

TEST(LaunchProtocol, TraceRecordsBuiltInLaunches) {
    std::vector<int64_t> order(2, -1);
    std::atomic<int> next{0};
    zqtest::LaunchTrace trace;
    const RecordArgs args{order.data(), &next, 77};
    ASSERT_EQ(launch(recordKernel(), dim3(2), dim3(16), args, nullptr), zqSuccess);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    const auto records = trace.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "record_blocks");
    EXPECT_FALSE(records[0].module);
    EXPECT_EQ(records[0].grid.x, 2u);
    EXPECT_EQ(records[0].block.x, 16u);
    EXPECT_EQ(records[0].stream, nullptr);
    // Must hold before the byte comparison below, which reads sizeof(args) bytes from the recorded
    // copy.
    ASSERT_EQ(records[0].args.size(), sizeof(RecordArgs));
    EXPECT_EQ(std::memcmp(records[0].args.data(), &args, sizeof args), 0);
}

}  // namespace
