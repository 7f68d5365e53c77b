// Workspace leases: 128-byte shares, LIFO order, growth of library-managed
// slots and the overflow into slot 1.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <atomic>
#include <thread>
#include <vector>

#include "handle_support.h"

namespace {

using Lease = zqblasLtContext::_device_malloc;
using zqtest_api::Handle;
using zqtest_api::make_handle;
using zqtest_api::ScopedEnv;

constexpr size_t kMiB = 1048576;
constexpr const char* kLifoMessage =
    "zqBLASLt internal error: device_malloc() RAII object not destroyed in LIFO order.\n"
    "Objects returned by device_malloc() must be 0-sized, unsuccessfully allocated,\n"
    "or destroyed in the reverse order that they are created.\n"
    "device_malloc() objects cannot be assigned to unless they are 0-sized\n"
    "or they were unsuccessfully allocated previously.\n";

// Counts the records whose whole text equals the given one, final newline included. A count is
// needed because each lease ended out of order must log its own message.
size_t count_of(const zqtest::LogCapture& log, const char* text)
{
    size_t n = 0;
    for (const auto& record : log.records("ZQBLASLT"))
        n += record.text == text;
    return n;
}

// A handle without memory of its own, with a caller's workspace of `bytes`.
struct UserWorkspace : ::testing::Test {
    // Resizing may move the buffer, so this has to run before a lease is taken or base() is
    // compared. The handle gets a bare pointer into the vector.
    void install(size_t bytes)
    {
        workspace.resize(bytes);
        ASSERT_EQ(zqblasLtSetWorkspace(handle.get(), workspace.data(), bytes), ZQBLAS_STATUS_SUCCESS);
    }
    char* base() { return workspace.data(); }

    Handle handle = make_handle(false);
    std::vector<char> workspace;
};

TEST_F(UserWorkspace, NestedLeasesTakeAlignedSharesAndReturnThem)
{
    install(1024);
    zqtest::LogCapture log(4);
    {
        const Lease outer(handle.get(), 100);
        ASSERT_TRUE(outer.success);
        EXPECT_EQ(outer.pointers.size(), 1u);
        EXPECT_EQ(outer.pointers[0], base());
        // 100 bytes are rounded up to one share of 128.
        EXPECT_EQ(outer.size[0], 128u);
        {
            const Lease inner(handle.get(), 200);
            ASSERT_TRUE(inner.success);
            // 200 bytes become 256 and start where the outer share ends. That makes 128 + 256 =
            // 384 bytes in use and leaves 1024 - 384 = 640.
            EXPECT_EQ(inner.pointers[0], base() + 128);
            EXPECT_EQ(inner.prev_in_use[0], 128u);
            EXPECT_EQ(handle->device_memory_in_use[0], 384u);
            EXPECT_EQ(handle->workspace_available(), 640u);
        }
        // The inner lease has given back its 256 bytes, so this one starts at offset 128 again. A
        // single byte still takes a full share, which brings the use to 256.
        const Lease one_byte(handle.get(), 1);
        EXPECT_EQ(one_byte.pointers[0], base() + 128);
        EXPECT_EQ(handle->device_memory_in_use[0], 256u);
    }
    EXPECT_EQ(handle->device_memory_in_use[0], 0u);
    EXPECT_TRUE(log.records("ZQBLASLT").empty());
}

TEST_F(UserWorkspace, OutOfOrderDestructionIsLoggedForEachLease)
{
    install(1024);
    zqtest::LogCapture log(4);
    // Held by pointer so the test can choose the order of destruction; plain locals would always
    // end in reverse order.
    auto outer = std::make_unique<Lease>(handle.get(), 100);
    auto inner = std::make_unique<Lease>(handle.get(), 200);
    // The outer lease ends while 384 bytes are in use, although its own share ends at 128. The
    // inner one then no longer finds the count it left, so both report.
    outer.reset();
    inner.reset();
    EXPECT_EQ(count_of(log, kLifoMessage), 2u);
    EXPECT_EQ(handle->device_memory_in_use[0], 0u);  // the counters recover once all are gone
}

// Calls of two threads on one handle take its workspace in turn: the second
// thread's lease waits for the first call to end instead of stacking on top of
// a lease that another thread ends in its own order.
TEST_F(UserWorkspace, CallsOfTwoThreadsTakeTheHandlesWorkspaceInTurn)
{
    install(1024);
    zqtest::LogCapture log(4);
    std::atomic<bool> started{false};
    // A plain pointer is enough here: it is read only after join, which orders the other thread's
    // write before the read.
    void* second = nullptr;
    std::thread other;
    {
        // Declared before the lease, so it is destroyed after it: the workspace is given back
        // before the call ends and the other thread may go on.
        const zqblasLtCall call(handle.get());
        const Lease first(handle.get(), 256);
        ASSERT_TRUE(first.success);
        EXPECT_EQ(first.pointers[0], base());
        other = std::thread([&] {
            const zqblasLtCall own(handle.get());
            // Set once the second call object exists, while the first call is still open. Opening
            // a call must therefore not block, or the loop below would never end; the waiting
            // belongs to the lease.
            started = true;
            const Lease lease(handle.get(), 256);
            second = lease.success ? lease.pointers[0] : nullptr;
        });
        while (!started)
            std::this_thread::yield();
    }
    other.join();
    // A lease stacked on the first one would start at base() + 256 instead.
    EXPECT_EQ(second, base());
    EXPECT_EQ(handle->device_memory_in_use[0], 0u);
    EXPECT_EQ(count_of(log, kLifoMessage), 0u);
}

// A call on another stream waits for the work the last call left on its
// stream, and leaves that work's failure to the stream's owner: their next
// synchronisation answers it.
TEST_F(UserWorkspace, WaitingForTheLastCallsStreamLeavesItsFailureToItsOwner)
{
    install(1024);
    zqStream_t first = nullptr, second = nullptr;
    ASSERT_EQ(zqStreamCreate(&first), zqSuccess);
    ASSERT_EQ(zqStreamCreate(&second), zqSuccess);
    void* buffer = nullptr;
    // One buffer holds all operands: the 4 by 4 matrix in floats 0 to 15, x from float 16 and y
    // from float 32.
    ASSERT_EQ(zqMalloc(&buffer, 64 * sizeof(float)), zqSuccess);
    float* const A = static_cast<float*>(buffer);
    const float one = 1.0f, zero = 0.0f;
    ASSERT_EQ(zqblasLtSetStream(handle.get(), first), ZQBLAS_STATUS_SUCCESS);
    {
        // The call's kernel fails when it runs on the first stream.
        const zqblasLtCall call(handle.get());
        const Lease lease(handle.get(), 256);
        ASSERT_TRUE(lease.success);
        // The fault strikes when the kernel runs, not when it is queued, so the gemv call itself
        // still returns success.
        zqtest::injectFault("zqKernelRun", zqErrorLaunchOutOfResources);
        ASSERT_EQ(zqblaslt_for_zqblas_gemv(handle.get(), ZQBLAS_OP_N, 4, 4, &one, 0, A, 0, 4, 0, A + 16, 0, 1, 0,
                                           &zero, 0, A + 32, 0, 1, 0, 1, 'S', 'S', 'S', 'S'),
                  ZQBLAS_STATUS_SUCCESS);
    }
    ASSERT_EQ(zqblasLtSetStream(handle.get(), second), ZQBLAS_STATUS_SUCCESS);
    {
        const zqblasLtCall call(handle.get());
        const Lease lease(handle.get(), 256);
        // The lease succeeds even though the work it waited for has failed.
        EXPECT_TRUE(lease.success);
        EXPECT_EQ(zqStreamQuery(first), zqSuccess) << "the first stream's work is done";
    }
    // Clearing the faults does not erase the failure already recorded on the first stream, which
    // the next line still receives. The second stream must stay free of it.
    zqtest::clearFaults();
    EXPECT_EQ(zqStreamSynchronize(first), zqErrorLaunchOutOfResources);
    EXPECT_EQ(zqStreamSynchronize(second), zqSuccess);
    // Takes the second stream off the handle before that stream is destroyed.
    ASSERT_EQ(zqblasLtSetStream(handle.get(), nullptr), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqFree(buffer), zqSuccess);
    EXPECT_EQ(zqStreamDestroy(first), zqSuccess);
    EXPECT_EQ(zqStreamDestroy(second), zqSuccess);
}

TEST_F(UserWorkspace, ZeroByteLeaseSucceedsWithNullPointer)
{
    install(1024);
    const Lease lease(handle.get(), 0);
    // Success has to be read from the flag, since the pointer is null here just as it is after a
    // failed lease.
    EXPECT_TRUE(lease.success);
    ASSERT_EQ(lease.pointers.size(), 1u);
    EXPECT_EQ(lease.pointers[0], nullptr);
    EXPECT_EQ(handle->device_memory_in_use[0], 0u);
}

TEST_F(UserWorkspace, TooSmallFixedWorkspaceFailsWithoutGrowing)
{
    install(kMiB);
    // Baseline that shows below that the failed request allocated no device memory.
    const size_t live = zqtest::allocStats(0).liveBytes;
    {
        const Lease lease(handle.get(), 2 * kMiB);
        EXPECT_FALSE(lease.success);
        EXPECT_EQ(lease.pointers[0], nullptr);
        EXPECT_EQ(lease.size[0], 0u);
        // The refused size remains recorded for slot 1 although neither counter moved. The
        // destructor must not subtract it, or the counter of slot 1 would go wrong.
        EXPECT_EQ(lease.size[1], 2 * kMiB);
        EXPECT_EQ(handle->device_memory_in_use[0], 0u);
        EXPECT_EQ(handle->device_memory_in_use[1], 0u);
    }
    EXPECT_EQ(handle->device_memory_in_use[1], 0u);  // an unsuccessful lease gives back nothing
    EXPECT_EQ(zqtest::allocStats(0).liveBytes, live);
    EXPECT_EQ(handle->device_memory_size[0], kMiB);
}

TEST(ManagedWorkspace, IdleSlotGrowsByRequestPlusOldSize)
{
    const ScopedEnv size("ZQBLAS_DEVICE_MEMORY_SIZE", nullptr);
    const Handle handle = make_handle(true);
    ASSERT_EQ(handle->device_memory_size[0], 32 * kMiB);
    zqtest::LogCapture log(2);
    {
        // 48 MiB does not fit into the idle 32 MiB, so the slot is replaced by one of 48 + 32 = 80
        // MiB.
        const Lease lease(handle.get(), 48 * kMiB);
        ASSERT_TRUE(lease.success);
        EXPECT_EQ(lease.pointers[0], handle->device_memory[0]);
    }
    EXPECT_EQ(handle->device_memory_size[0], 80 * kMiB);
    // The message gives the state before the growth: 48 MiB needed, 32 MiB assigned and nothing in
    // use.
    EXPECT_TRUE(log.contains("own_ship: zqblas_device_memory_ownership::zqblas_managed, zqblas internal size needed: "
                             "49152.00KB, already assigned device_memory_size: 32768.00KB, device_memory_in_use: "
                             "0.00KB with mem_index:0\n"));
}

TEST(ManagedWorkspace, BusySlotOverflowsIntoSlotOne)
{
    // With a size of 0 the handle manages its memory but starts with an empty slot 0, so small
    // requests are enough to force growth.
    const ScopedEnv size("ZQBLAS_DEVICE_MEMORY_SIZE", "0");
    const Handle handle = make_handle(true);
    ASSERT_EQ(handle->ownership, zqblas_managed);
    const Lease first(handle.get(), 1000);  // grows the empty slot 0 to 1024
    ASSERT_TRUE(first.success);
    EXPECT_EQ(handle->device_memory_size[0], 1024u);
    zqtest::LogCapture log(2);
    {
        // Slot 0 is fully used and cannot be reallocated while the first lease points into it, so
        // the request goes to slot 1 as a whole, with no part taken from slot 0.
        const Lease second(handle.get(), 4096);
        ASSERT_TRUE(second.success);
        EXPECT_TRUE(log.contains("zqBLAS internal error: Cannot reallocate device memory_0 while it is already in use\n"));
        EXPECT_EQ(second.size[0], 0u);
        EXPECT_EQ(second.size[1], 4096u);
        EXPECT_EQ(second.pointers[0], handle->device_memory[1]);
        EXPECT_EQ(handle->device_memory_size[1], 4096u);
        EXPECT_EQ(handle->device_memory_in_use[1], 4096u);
    }
    EXPECT_EQ(handle->device_memory_in_use[1], 0u);
    // Ending the second lease touches only slot 1; the first still holds its 1024 bytes.
    EXPECT_EQ(handle->device_memory_in_use[0], 1024u);
}

TEST(ManagedWorkspace, FailedGrowthLeavesAnEmptySlot)
{
    const ScopedEnv size("ZQBLAS_DEVICE_MEMORY_SIZE", nullptr);
    const Handle handle = make_handle(true);
    // Injected after the handle is made, so that the handle's own first allocation is not the one
    // to fail.
    zqtest::injectFault("zqMalloc", zqErrorMemoryAllocation, 1, 2);
    {
        const Lease lease(handle.get(), 64 * kMiB);
        EXPECT_FALSE(lease.success);
        EXPECT_EQ(lease.pointers[0], nullptr);
    }
    zqtest::clearFaults();
    // The old 32 MiB are gone as well, so pointer and size must both be reset; a stale size would
    // let a later lease hand out memory that no longer exists.
    EXPECT_EQ(handle->device_memory[0], nullptr);
    EXPECT_EQ(handle->device_memory_size[0], 0u);
    // The next request grows the empty slot again.
    const Lease lease(handle.get(), 256);
    EXPECT_TRUE(lease.success);
    // Request plus old size again: 256 + 0.
    EXPECT_EQ(handle->device_memory_size[0], 256u);
}

TEST(ManagedWorkspace, GrowthOnAStreamStaysStreamOrdered)
{
    const ScopedEnv size("ZQBLAS_DEVICE_MEMORY_SIZE", nullptr);
    const Handle handle = make_handle(true);
    zqStream_t stream = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    handle->stream = stream;
    // Were the synchronous calls used, these faults would fail the growth.
    zqtest::injectFault("zqFree", zqErrorInvalidValue);
    zqtest::injectFault("zqMalloc", zqErrorInvalidValue);
    {
        // 33 MiB is just more than the 32 MiB at hand, so the slot has to grow, to 33 + 32 = 65
        // MiB.
        const Lease lease(handle.get(), 33 * kMiB);
        EXPECT_TRUE(lease.success);
    }
    zqtest::clearFaults();
    EXPECT_EQ(handle->device_memory_size[0], 65 * kMiB);
    // Lets the work queued by the growth finish before the stream is destroyed. The handle
    // outlives the stream, so its stream is reset first.
    ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
    handle->stream = nullptr;
    ASSERT_EQ(zqStreamDestroy(stream), zqSuccess);
}

}  // namespace
