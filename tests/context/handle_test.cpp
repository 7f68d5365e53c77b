// Handle construction with its environment, runtime failures, destruction,
// ownership transitions and the exported handle functions.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "handle_support.h"

namespace {

using zqtest_api::Handle;
using zqtest_api::make_handle;
using zqtest_api::ScopedEnv;

// A handle created with memory and no size setting gets 32 * kMiB = 33554432 bytes, the figure
// several tests below add up or compare against.
constexpr size_t kMiB = 1048576;

// Counts device 0 alone, so a test that uses it relies on its handles living there. The usual
// pattern takes the count before a handle exists, adds the exact sizes expected while it lives,
// and wants the first count back once it is destroyed.
size_t live_bytes()
{
    return zqtest::allocStats(0).liveBytes;
}

TEST(Handle, ConstructionQueriesTheCurrentDevice)
{
    // The capture has to exist before the handle, because the messages checked at the end are
    // written during construction.
    zqtest::LogCapture log(2);
    const Handle handle = make_handle(false);
    ASSERT_TRUE(handle);
    // The attributes are read again straight from the runtime, so the test holds on whatever
    // device profile the process runs with. The -1 start values cannot pass for a real answer.
    int device = -1, major = -1, minor = -1;
    ASSERT_EQ(zqGetDevice(&device), zqSuccess);
    ASSERT_EQ(zqDeviceGetAttribute(&major, zqDevAttrComputeCapabilityMajor, device), zqSuccess);
    ASSERT_EQ(zqDeviceGetAttribute(&minor, zqDevAttrComputeCapabilityMinor, device), zqSuccess);
    EXPECT_EQ(handle->device_id, device);
    EXPECT_EQ(handle->cc_major, major);
    EXPECT_EQ(handle->cc_minor, minor);
    EXPECT_GT(handle->page_size, 0u);
    EXPECT_EQ(handle->pointer_mode, 0);
    EXPECT_EQ(handle->math_mode, ZQBLAS_DEFAULT_MATH);
    EXPECT_EQ(handle->stream, nullptr);
    EXPECT_FALSE(handle->with_mem);
    EXPECT_FALSE(handle->is_size_query);
    EXPECT_EQ(handle->device_memory[0], nullptr);
    EXPECT_TRUE(log.contains("The handle of zqBlas/zqBlasLt is not thread-safe and cannot be shared across threads.\n"));
    EXPECT_TRUE(log.contains("allocated memory for signal buffer\n"));
}

// The signal buffer is 262144 bytes (256 * 1024) of device memory, taken even by a handle created
// without a workspace. It is the handle's own, so destruction has to give it back.
TEST(Handle, SignalBufferIsZeroFilledAndFreed)
{
    const size_t before = live_bytes();
    {
        zqtest::LogCapture log(2);
        const Handle handle = make_handle(false);
        ASSERT_NE(handle->signal_buffer, nullptr);
        EXPECT_EQ(live_bytes(), before + 262144);
        // Filling the host copy with 0xFF first means that a zero found after the copy must have
        // come from the device. All 262144 bytes have to be zero for the count to match.
        std::vector<unsigned char> bytes(262144, 0xFF);
        ASSERT_EQ(zqMemcpy(bytes.data(), handle->signal_buffer, bytes.size(), zqMemcpyDeviceToHost), zqSuccess);
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 262144);
        zqblasLtDestroy(const_cast<Handle&>(handle).release());
        EXPECT_TRUE(log.contains("succeed in freeing signal buffer\n"));
    }
    EXPECT_EQ(live_bytes(), before);
}

// A switch acts by being set, not by its text: "0" disables as "1" does. Without memory, the
// handle's own switch alone decides. With memory, the own switch alone still leaves a buffer, and
// it takes both switches to remove it.
TEST(Handle, SignalBufferSwitchesByEnvironment)
{
    struct Case {
        const char* own;      // ZQBLASLT_DISABLE_SIGNAL_BUFFER
        const char* sibling;  // ZQBLAS_DISABLE_SIGNAL_BUFFER
        bool with_mem;
        bool buffer;
    };
    const Case cases[] = {
        {nullptr, nullptr, false, true}, {"", nullptr, false, false}, {"1", nullptr, true, true},
        {"1", "1", true, false},         {nullptr, "1", false, true}, {"0", "", false, false},
    };
    // A small fixed workspace keeps the sums simple: a handle with memory and a buffer adds 262144
    // + 4096 = 266240 bytes, and one with both switches set adds 4096.
    const ScopedEnv size("ZQBLAS_DEVICE_MEMORY_SIZE", "4096");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.own ? c.own : "-") << "/" << (c.sibling ? c.sibling : "-") << " mem "
                                        << c.with_mem);
        const size_t before = live_bytes();
        {
            // Both variables must be in place before the handle is made. They are declared ahead
            // of it, so they are also still set while it is destroyed.
            const ScopedEnv own("ZQBLASLT_DISABLE_SIGNAL_BUFFER", c.own);
            const ScopedEnv sibling("ZQBLAS_DISABLE_SIGNAL_BUFFER", c.sibling);
            const Handle handle = make_handle(c.with_mem);
            ASSERT_TRUE(handle);
            EXPECT_EQ(handle->signal_buffer != nullptr, c.buffer);
            // The two flags record their own variable each, whatever the outcome for the buffer.
            // In the third case both are false and no buffer exists; in the second the sibling
            // flag is true and the buffer does.
            EXPECT_EQ(handle->signal_buffer_enabled, c.own == nullptr);
            EXPECT_EQ(handle->sibling_signal_buffer_enabled, c.sibling == nullptr);
            EXPECT_EQ(live_bytes(), before + (c.buffer ? 262144 : 0) + (c.with_mem ? 4096 : 0));
        }
        EXPECT_EQ(live_bytes(), before);
    }
}

// The value is parsed with C prefixes: 0x1000 is 4096 and 010 is octal, so 8. A size taken from
// the environment is not rounded, and a nonzero one makes the memory user_managed. With "0" or no
// variable the handle stays zqblas_managed, and "0" allocates no block.
TEST(Handle, DeviceMemorySizeFromEnvironment)
{
    struct Case {
        const char* value;
        size_t size;
        zqblas_device_memory_ownership ownership;
    };
    const Case cases[] = {
        {"0x1000", 4096, user_managed}, {"4096", 4096, user_managed}, {"010", 8, user_managed},
        {"0", 0, zqblas_managed},       {nullptr, 32 * kMiB, zqblas_managed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        const size_t before = live_bytes();
        {
            const ScopedEnv size("ZQBLAS_DEVICE_MEMORY_SIZE", c.value);
            const Handle handle = make_handle(true);
            ASSERT_TRUE(handle);
            EXPECT_TRUE(handle->with_mem);
            EXPECT_EQ(handle->device_memory_size[0], c.size);
            EXPECT_EQ(handle->device_memory[0] != nullptr, c.size != 0);
            EXPECT_EQ(handle->ownership, c.ownership);
            // The exact sum shows that nothing beyond the signal buffer and the requested size is
            // allocated; for "010" that is 262144 + 8 bytes.
            EXPECT_EQ(live_bytes(), before + 262144 + c.size);
        }
        EXPECT_EQ(live_bytes(), before);
    }
}

// The default is kept per thread and is used up by the next handle with memory that this thread
// creates. The one after it falls back to 32 MiB.
TEST(Handle, ThreadDefaultMemorySizeServesOnlyTheNextHandle)
{
    const ScopedEnv unset("ZQBLAS_DEVICE_MEMORY_SIZE", nullptr);
    zqblaslt_device_malloc_set_default_memory_size(kMiB);
    // The thread is joined before this thread creates a handle, so the default is still pending
    // while the other handle is built. Were it shared between threads, the other handle would have
    // used it up.
    std::thread([] {
        // Another thread's default does not reach this one.
        const Handle other = make_handle(true);
        EXPECT_EQ(other->device_memory_size[0], 32 * kMiB);
    }).join();
    // The order of these two lines matters: the first handle takes the 1 MiB default and the
    // second finds none left.
    const Handle first = make_handle(true);
    const Handle second = make_handle(true);
    EXPECT_EQ(first->device_memory_size[0], kMiB);
    EXPECT_EQ(second->device_memory_size[0], 32 * kMiB);
    // Unlike a nonzero size from the environment, a size from the thread default leaves the memory
    // managed by the library.
    EXPECT_EQ(first->ownership, zqblas_managed);
}

// Makes one runtime call of the constructor fail per case and checks the logged call site, the
// status derived from the runtime error, the null handle and the release of what was already
// allocated. Error 2 becomes ALLOC_FAILED, 701 MAPPING_ERROR, 600 INTERNAL_ERROR, and 17, 101 and
// 400 INVALID_VALUE.
TEST(Handle, RuntimeFailuresAreLoggedAndReturned)
{
    struct Case {
        const char* function;
        // Counts calls of the named function from 1 after the fault is injected, so it depends on
        // the order of calls in the constructor. The second zqDeviceGetAttribute, for example, is
        // the query for the minor version.
        int nth;
        zqError_t code;
        bool with_mem;
        // Sets the handle's own signal buffer switch. The constructor then takes another path: the
        // second zqMalloc is reported at 138 instead of 131, and the first zqMemset at 141 instead
        // of 105.
        bool disable_own_buffer;
        const char* message;
        zqblasStatus_t status;
    };
    const Case cases[] = {
        {"zqGetDevice", 1, zqErrorInvalidValue, false, false, "zqruntime error 1 : getActiveDevice:38\n",
         ZQBLAS_STATUS_INTERNAL_ERROR},
        {"zqDeviceGetAttribute", 1, zqErrorInvalidDevice, false, false,
         "zqruntime error 101 : getActiveComputeCapabilityMajor:45\n", ZQBLAS_STATUS_INVALID_VALUE},
        {"zqDeviceGetAttribute", 2, zqErrorInvalidDevice, false, false,
         "zqruntime error 101 : getActiveComputeCapabilityMinor:52\n", ZQBLAS_STATUS_INVALID_VALUE},
        {"zqMemGetAllocationGranularity", 1, zqErrorNotReady, false, false, "zqruntime error 600 : getActivePageSize:63\n",
         ZQBLAS_STATUS_INTERNAL_ERROR},
        {"zqMalloc", 1, zqErrorMemoryAllocation, false, false, "zqruntime error 2 : zqblasLtContext:102\n",
         ZQBLAS_STATUS_ALLOC_FAILED},
        {"zqMemset", 1, zqErrorInvalidDevicePointer, false, false, "zqruntime error 17 : zqblasLtContext:105\n",
         ZQBLAS_STATUS_INVALID_VALUE},
        {"zqMalloc", 2, zqErrorLaunchOutOfResources, true, false, "zqruntime error 701 : zqblasLtContext:131\n",
         ZQBLAS_STATUS_MAPPING_ERROR},
        {"zqMalloc", 2, zqErrorMemoryAllocation, true, false, "zqruntime error 2 : zqblasLtContext:131\n",
         ZQBLAS_STATUS_ALLOC_FAILED},
        {"zqMalloc", 2, zqErrorMemoryAllocation, true, true, "zqruntime error 2 : zqblasLtContext:138\n",
         ZQBLAS_STATUS_ALLOC_FAILED},
        {"zqMemset", 1, zqErrorInvalidResourceHandle, true, true, "zqruntime error 400 : zqblasLtContext:141\n",
         ZQBLAS_STATUS_INVALID_VALUE},
    };
    // With the size variable unset, a handle with memory asks for its default workspace, so there
    // is a second zqMalloc for the cases that need one.
    const ScopedEnv size("ZQBLAS_DEVICE_MEMORY_SIZE", nullptr);
    { const Handle warm = make_handle(false); }  // module and selection libraries exist from here on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ScopedEnv own("ZQBLASLT_DISABLE_SIGNAL_BUFFER", c.disable_own_buffer ? "1" : nullptr);
        const size_t before = live_bytes();
        zqtest::LogCapture log(4);
        // Injected last, right before creation, so that no setup call can use up the count.
        zqtest::injectFault(c.function, c.code, c.nth);
        zqblasLtHandle_t handle = reinterpret_cast<zqblasLtHandle_t>(&log);  // overwritten with null
        EXPECT_EQ(c.with_mem ? zqblasLtCreateWithMem(&handle) : zqblasLtCreate(&handle), c.status);
        // Cleared before the next case, so a fault the constructor did not reach cannot fire
        // there.
        zqtest::clearFaults();
        EXPECT_EQ(handle, nullptr);
        EXPECT_TRUE(log.contains(c.message));
        // Device memory taken before the failing call is given back.
        EXPECT_EQ(live_bytes(), before);
    }
}

// Out of device memory, each creating function answers ZQBLAS_STATUS_ALLOC_FAILED
// to its C caller with a null handle and nothing left allocated.
TEST(Handle, CreatingFunctionsAnswerAllocationFailures)
{
    using Create = zqblasStatus_t (*)(zqblasLtHandle_t*);
    struct Function {
        const char* name;
        Create create;
        bool with_mem;
    };
    // Two of the three create a handle without memory. For them the provocations marked
    // workspace_only must not matter, because they never ask for a workspace.
    const Function functions[] = {
        {"zqblasLtCreate", zqblasLtCreate, false},
        {"zqblasCreateWithoutMem", zqblasCreateWithoutMem, false},
        {"zqblasLtCreateWithMem", zqblasLtCreateWithMem, true},
    };
    struct Provocation {
        const char* name;
        const char* memory_size;  // ZQBLAS_DEVICE_MEMORY_SIZE
        size_t limit;             // live device memory allowed beyond what is live now; 0: none
        size_t thread_default;    // zqblaslt_device_malloc_set_default_memory_size
        bool fault;               // the first zqMalloc fails
        bool workspace_only;      // only a handle with memory runs out
    };
    // The limits are chosen around the two allocations. 100000 is below the 262144 of the signal
    // buffer, so every function fails. 1000000 leaves room for the buffer, but the remaining
    // 737856 bytes cannot hold the 32 MiB workspace, so only a handle with memory fails.
    const Provocation provocations[] = {
        {"fault injection", nullptr, 0, 0, true, false},
        {"memory limit below the signal buffer", nullptr, 100000, 0, false, false},
        {"memory limit below the workspace", nullptr, 1000000, 0, false, true},
        {"workspace size -1", "-1", 0, 0, false, true},
        {"default size SIZE_MAX", nullptr, 0, SIZE_MAX, false, true},
    };
    { const Handle warm = make_handle(false); }
    for (const auto& f : functions) {
        for (const auto& p : provocations) {
            // For zqblasLtCreate with a limit below the workspace this is false || !true, so
            // creation must succeed; with a limit below the signal buffer it is false || !false,
            // so it must fail.
            const bool fails = f.with_mem || !p.workspace_only;
            SCOPED_TRACE(testing::Message() << f.name << ", " << p.name);
            const ScopedEnv size("ZQBLAS_DEVICE_MEMORY_SIZE", p.memory_size);
            const size_t before = live_bytes();
            // The limit covers all live bytes of device 0, so what is already allocated is added
            // to the allowance.
            if (p.limit != 0)
                zqtest::setMemoryLimit(0, before + p.limit);
            if (p.fault)
                zqtest::injectFault("zqMalloc", zqErrorMemoryAllocation);
            // A zero here means no thread default, not a workspace of zero bytes: with a limit
            // below the workspace, a handle with memory still asks for its usual size and fails.
            zqblaslt_device_malloc_set_default_memory_size(p.thread_default);
            zqblasLtHandle_t handle = nullptr;
            const zqblasStatus_t status = f.create(&handle);
            // All three provocations are withdrawn before any check, so a failed expectation
            // cannot carry them into the next round. Resetting the thread default matters most
            // after a function without memory, which may leave SIZE_MAX pending for a later
            // handle.
            zqtest::clearFaults();
            zqtest::setMemoryLimit(0, 0);
            zqblaslt_device_malloc_set_default_memory_size(0);
            if (fails) {
                EXPECT_EQ(status, ZQBLAS_STATUS_ALLOC_FAILED);
                EXPECT_EQ(handle, nullptr);
            } else {
                EXPECT_EQ(status, ZQBLAS_STATUS_SUCCESS);
                EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
            }
            EXPECT_EQ(live_bytes(), before);
        }
    }
}

// A null handle answers NOT_INITIALIZED, while a null output or workspace pointer with a valid
// handle answers INVALID_VALUE. The first group passes valid other arguments where it can, so the
// null handle alone decides the answer.
TEST(Handle, NullArgumentsOfExportedFunctions)
{
    zqblasMath_t mode = ZQBLAS_DEFAULT_MATH;
    EXPECT_EQ(zqblasLtCreate(nullptr), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqblasCreateWithoutMem(nullptr), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqblasLtCreateWithMem(nullptr), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqblasLtDestroy(nullptr), ZQBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(zqblasLtGetMathMode(nullptr, &mode), ZQBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(zqblasLtSetMathMode(nullptr, ZQBLAS_DEFAULT_MATH), ZQBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(zqblasLtSetWorkspace(nullptr, &mode, 4), ZQBLAS_STATUS_NOT_INITIALIZED);
    zqtest::LogCapture log(2);
    // A null stream is an acceptable argument in itself, as it selects the default stream, so this
    // error comes from the handle.
    EXPECT_EQ(zqblasLtSetStream(nullptr, nullptr), ZQBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_TRUE(log.contains("The handle pointer is invalid\n"));

    const Handle handle = make_handle(false);
    EXPECT_EQ(zqblasLtGetMathMode(handle.get(), nullptr), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqblasLtSetWorkspace(handle.get(), nullptr, 4), ZQBLAS_STATUS_INVALID_VALUE);
    zqblasLtHandle_t sibling = nullptr;
    // A handle from zqblasCreateWithoutMem is of the same type and is destroyed through
    // zqblasLtDestroy as well.
    ASSERT_EQ(zqblasCreateWithoutMem(&sibling), ZQBLAS_STATUS_SUCCESS);
    EXPECT_FALSE(sibling->with_mem);
    EXPECT_EQ(zqblasLtDestroy(sibling), ZQBLAS_STATUS_SUCCESS);
}

TEST(Handle, MathModes)
{
    const Handle handle = make_handle(false);
    // The accepted modes are 0 to 3 and 16. Mode 16 has to come last, because the loop below
    // expects it to be still installed.
    for (int mode : {0, 1, 2, 3, 16}) {
        EXPECT_EQ(zqblasLtSetMathMode(handle.get(), zqblasMath_t(mode)), ZQBLAS_STATUS_SUCCESS) << mode;
        zqblasMath_t got = ZQBLAS_DEFAULT_MATH;
        EXPECT_EQ(zqblasLtGetMathMode(handle.get(), &got), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(got, mode);
    }
    // These values sit just outside the accepted ones: 4 after 3, 15 and 17 around 16, and -1
    // below 0. A refused mode leaves the stored one untouched.
    for (int mode : {4, 15, 17, -1}) {
        EXPECT_EQ(zqblasLtSetMathMode(handle.get(), zqblasMath_t(mode)), ZQBLAS_STATUS_INVALID_VALUE) << mode;
        EXPECT_EQ(handle->math_mode, 16);
    }
}

// The pointer mode is a default that each call copies when it starts: a
// change made by another thread while a call runs applies from the next call.
TEST(Handle, PointerModeIsCopiedByEachCall)
{
    const Handle handle = make_handle(false);
    {
        // Opens a call on this thread for the length of the block. The copy of the pointer mode is
        // taken here, while the default is still HOST.
        const zqblasLtCall call(handle.get());
        // This thread has no call open on the handle, so the setter changes the handle's default.
        // Joining before the check makes sure that the change has been made and is truly being
        // ignored by the running call.
        std::thread other([&] {
            EXPECT_EQ(zqblasLtSetPointerMode(handle.get(), ZQBLAS_POINTER_MODE_DEVICE), ZQBLAS_STATUS_SUCCESS);
        });
        other.join();
        EXPECT_EQ(handle->call_pointer_mode(), ZQBLAS_POINTER_MODE_HOST);
        // A change inside the call is the call's own.
        handle->set_call_pointer_mode(ZQBLAS_POINTER_MODE_DEVICE);
        // The same exported setter, used on the thread whose call is open, changes the call's copy
        // instead of the default. The getter follows the same rule, so it reads HOST back although
        // the default is DEVICE.
        EXPECT_EQ(zqblasLtSetPointerMode(handle.get(), ZQBLAS_POINTER_MODE_HOST), ZQBLAS_STATUS_SUCCESS);
        zqblasPointerMode_t inside = ZQBLAS_POINTER_MODE_DEVICE;
        EXPECT_EQ(zqblasLtGetPointerMode(handle.get(), &inside), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(inside, ZQBLAS_POINTER_MODE_HOST);
    }
    // The other thread's change was the handle's default, which the call's own
    // change did not touch.
    EXPECT_EQ(handle->pointer_mode, ZQBLAS_POINTER_MODE_DEVICE);
    // Starts as the opposite of the expected answer, so the check fails if the getter writes
    // nothing. With the call closed, the getter reads the handle's default again.
    zqblasPointerMode_t after = ZQBLAS_POINTER_MODE_HOST;
    EXPECT_EQ(zqblasLtGetPointerMode(handle.get(), &after), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(after, ZQBLAS_POINTER_MODE_DEVICE);
}

// Installing a stream first asks the runtime whether it is capturing. A refused stream leaves the
// installed one in place, which is checked after both refusals.
TEST(Handle, SetStream)
{
    const Handle handle = make_handle(false);
    zqStream_t stream = nullptr, dead = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    ASSERT_EQ(zqStreamCreate(&dead), zqSuccess);
    // Destroyed at once to have a stream value that the runtime no longer accepts.
    ASSERT_EQ(zqStreamDestroy(dead), zqSuccess);
    zqtest::LogCapture log(2);

    EXPECT_EQ(zqblasLtSetStream(handle.get(), stream), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(handle->stream, stream);
    EXPECT_TRUE(log.contains("The Stream is not Capturing.\n"));

    // The installed stream again: no runtime query at all (the pending fault stays unused).
    zqtest::injectFault("zqStreamIsCapturing", zqErrorInvalidValue);
    EXPECT_EQ(zqblasLtSetStream(handle.get(), stream), ZQBLAS_STATUS_SUCCESS);
    int capture = 0;
    // This direct query meets the injected error, which proves that the fault was still pending
    // and that zqblasLtSetStream made no such query.
    EXPECT_EQ(zqStreamIsCapturing(stream, &capture), zqErrorInvalidValue);
    zqtest::clearFaults();

    log.clear();
    EXPECT_EQ(zqblasLtSetStream(handle.get(), dead), ZQBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_TRUE(log.contains("The Stream is not Capturing. Hit Error Invalid Resource.\n"));
    EXPECT_EQ(handle->stream, stream);

    // Null is installed as the default stream. It also makes the next installation of the same
    // stream a real change, which therefore queries the runtime again.
    EXPECT_EQ(zqblasLtSetStream(handle.get(), nullptr), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(handle->stream, nullptr);

    // A capturing stream is installed; the capturing default stream is refused.
    log.clear();
    zqtest::setStreamCapturing(stream, true);
    EXPECT_EQ(zqblasLtSetStream(handle.get(), stream), ZQBLAS_STATUS_SUCCESS);
    EXPECT_TRUE(log.contains("The Stream is Capturing.\n"));
    EXPECT_EQ(handle->stream, stream);
    zqtest::setStreamCapturing(stream, false);
    zqtest::setStreamCapturing(nullptr, true);
    EXPECT_EQ(zqblasLtSetStream(handle.get(), nullptr), ZQBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(handle->stream, stream);
    zqtest::setStreamCapturing(nullptr, false);

    // The handle outlives the stream in this test, so it must let go of it before the stream is
    // destroyed. Otherwise its destructor would run with a dead stream installed.
    handle->stream = nullptr;
    EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
}

// Walks one handle through the three ownership states. zqblas_managed and user_managed blocks are
// freed by the handle; a user_owned block belongs to the caller and is merely dropped. Each step
// starts from the state the previous one left, so the order cannot be changed.
TEST(Handle, OwnershipTransitions)
{
    const ScopedEnv size("ZQBLAS_DEVICE_MEMORY_SIZE", nullptr);
    const size_t before = live_bytes();
    {
        const Handle handle = make_handle(true);
        EXPECT_EQ(handle->getOwnerShip(), "zqblas_device_memory_ownership::zqblas_managed");

        // A caller's workspace replaces (and frees) the library's memory.
        void* workspace = nullptr;
        ASSERT_EQ(zqMalloc(&workspace, 16 * kMiB), zqSuccess);
        zqtest::LogCapture log(2);
        EXPECT_EQ(zqblasLtSetWorkspace(handle.get(), workspace, 16 * kMiB), ZQBLAS_STATUS_SUCCESS);
        EXPECT_TRUE(log.contains("set_workspace is called ! user allocated size: 16777216B = 16.000000MB\n"));
        EXPECT_TRUE(log.contains(
            "For optimal performance in most problem sizes, it is recommended to set the workspace size to 32MB.\n"));
        EXPECT_EQ(handle->ownership, user_owned);
        EXPECT_EQ(handle->getOwnerShip(), "zqblas_device_memory_ownership::user_owned");
        EXPECT_EQ(handle->device_memory[0], workspace);
        EXPECT_EQ(handle->device_memory_size[0], 16 * kMiB);
        // The library's 32 MiB are gone. The 16 MiB still counted are the caller's block, which
        // this test allocated and frees itself at the end.
        EXPECT_EQ(live_bytes(), before + 262144 + 16 * kMiB);

        // Freeing a caller's workspace only forgets it.
        EXPECT_EQ(handle->free_existing_device_memory(), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(handle->ownership, zqblas_managed);
        EXPECT_EQ(handle->device_memory[0], nullptr);
        EXPECT_EQ(handle->device_memory_size[0], 0u);

        // Library memory with nothing allocated cannot be freed.
        log.clear();
        // Replacing memory starts by freeing what is there. The step before left the handle
        // zqblas_managed with an empty slot, which a handle with memory treats as an error, so the
        // workspace is not installed. The 14 in the log is the numeric value of the returned
        // status.
        EXPECT_EQ(zqblasLtSetWorkspace(handle.get(), workspace, 64 * kMiB), ZQBLAS_STATUS_INTERNAL_ERROR);
        EXPECT_TRUE(log.contains("device_memory is nullptr and not user owned\n"));
        EXPECT_TRUE(log.contains("failed to free existing device memory, status: 14\n"));

        EXPECT_EQ(handle->set_device_memory_size(1000), ZQBLAS_STATUS_INTERNAL_ERROR);  // the same empty slot
        // Set by hand to leave the dead end: for a user_owned slot the freeing step has nothing to
        // free and succeeds, even with a null pointer.
        handle->ownership = user_owned;
        EXPECT_EQ(handle->set_device_memory_size(1000), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(handle->ownership, user_managed);
        EXPECT_EQ(handle->getOwnerShip(), "zqblas_device_memory_ownership::user_managed");
        // Sizes set this way are rounded up to a multiple of 128: 1000 needs 8 * 128 = 1024 bytes.
        EXPECT_EQ(handle->device_memory_size[0], 1024u);
        EXPECT_EQ(handle->set_device_memory_size(0), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(handle->ownership, zqblas_managed);
        EXPECT_EQ(handle->device_memory[0], nullptr);
        ASSERT_EQ(zqFree(workspace), zqSuccess);
    }
    EXPECT_EQ(live_bytes(), before);
}

// A handle created without memory starts as user_owned with an empty slot, so it can take a
// workspace at once, with no library block to free first.
TEST(Handle, HandleWithoutMemoryKeepsTheCallersWorkspaceOnly)
{
    const size_t before = live_bytes();
    // Host memory will do, since these calls record the pointer and size without using the
    // contents. It also stays out of the device byte count.
    std::vector<char> workspace(1024);
    {
        const Handle handle = make_handle(false);
        EXPECT_EQ(handle->ownership, user_owned);
        EXPECT_EQ(handle->workspace_available(), 0u);
        EXPECT_EQ(zqblasLtSetWorkspace(handle.get(), workspace.data(), workspace.size()), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(handle->workspace_available(), 1024u);
        // Memory sized by the library belongs to the handle even without memory at creation.
        EXPECT_EQ(handle->set_device_memory_size(300), ZQBLAS_STATUS_SUCCESS);
        // 300 is rounded up to 3 * 128 = 384, and the 600 below to 5 * 128 = 640. The byte count
        // after the second call holds 640 alone, so the 384 byte block was freed on the way.
        EXPECT_EQ(handle->device_memory_size[0], 384u);
        EXPECT_EQ(handle->set_device_memory_size(600), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(live_bytes(), before + 262144 + 640);
        // Once that memory is given back, the handle again takes a caller's workspace.
        EXPECT_EQ(handle->set_device_memory_size(0), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(handle->ownership, zqblas_managed);
        // The slot is empty and zqblas_managed, the state in which a handle created with memory
        // refuses a workspace. One created without memory accepts it.
        EXPECT_EQ(zqblasLtSetWorkspace(handle.get(), workspace.data(), workspace.size()), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(handle->ownership, user_owned);
        EXPECT_EQ(handle->device_memory[0], workspace.data());
        EXPECT_EQ(live_bytes(), before + 262144);
    }
    EXPECT_EQ(live_bytes(), before);
}

// free_existing_device_memory frees slot 0 and then slot 1, through zqFreeAsync when a stream is
// installed and zqFree otherwise. That makes four call sites, and each case hits one of them.
TEST(Handle, FreeFailuresCarryTheirCallSite)
{
    struct Case {
        bool with_stream;
        int failing_slot;
        const char* message;
    };
    const Case cases[] = {
        {false, 0, "zqruntime error 17 : free_existing_device_memory:323\n"},
        {true, 0, "zqruntime error 17 : free_existing_device_memory:325\n"},
        {false, 1, "zqruntime error 17 : free_existing_device_memory:329\n"},
        {true, 1, "zqruntime error 17 : free_existing_device_memory:331\n"},
    };
    const ScopedEnv size("ZQBLAS_DEVICE_MEMORY_SIZE", "4096");
    zqStream_t stream = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Handle handle = make_handle(true);
        // The size from the environment made the handle user_managed. It is changed here so that
        // the check below can show that a failed free leaves the ownership as it was.
        handle->ownership = zqblas_managed;
        ASSERT_TRUE(handle->device_allocator(8192, 1));  // slot 1 exists
        handle->stream = c.with_stream ? stream : nullptr;
        zqtest::LogCapture log(4);
        // Slots count from 0 and calls from 1, so a failure in slot 1 is the second free.
        zqtest::injectFault(c.with_stream ? "zqFreeAsync" : "zqFree", zqErrorInvalidDevicePointer, c.failing_slot + 1);
        EXPECT_EQ(handle->free_existing_device_memory(), ZQBLAS_STATUS_INVALID_VALUE);
        zqtest::clearFaults();
        EXPECT_TRUE(log.contains(c.message));
        EXPECT_EQ(handle->ownership, zqblas_managed);
        // The block that could not be freed keeps its pointer, so the handle still owns it and can
        // free it at destruction.
        EXPECT_NE(handle->device_memory[c.failing_slot], nullptr);
        // A slot freed before the failure is empty: no lease can be carved from its old base.
        EXPECT_EQ(handle->device_memory[0] == nullptr, c.failing_slot == 1);
        // When slot 1 fails, slot 0 is already freed and its size is 0. When slot 0 fails, it
        // keeps its 4096 bytes.
        EXPECT_EQ(handle->device_memory_size[0], c.failing_slot == 1 ? 0u : 4096u);
        // Lets the stream-ordered frees finish before the handle is destroyed at the end of the
        // round. The stream itself is shared by all cases and goes last.
        ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
        handle->stream = nullptr;
    }
    ASSERT_EQ(zqStreamDestroy(stream), zqSuccess);
}

// The destructor frees the signal buffer, slot 0 and slot 1 in this order. A failure is logged
// with its status and does not stop the frees after it.
TEST(Handle, DestructorFreesEachBlockAndReportsFailures)
{
    struct Case {
        int failing_free;  // which zqFree of the destructor fails: 1 signal buffer, 2 slot 0, 3 slot 1; 0 none
        zqError_t code;
        std::vector<const char*> messages;
    };
    const Case cases[] = {
        {0, zqSuccess,
         {"succeed in freeing signal buffer\n", "succeed in freeing device_memory[0]\n",
          "succeed in freeing device_memory[1]\n"}},
        {1, zqErrorInvalidValue,
         {"failed to free signal_buffer in handle destructor: 14\n", "succeed in freeing device_memory[0]\n",
          "succeed in freeing device_memory[1]\n"}},
        {2, zqErrorMemoryAllocation,
         {"failed to free device_memory[0] in handle destructor: 11\n", "succeed in freeing device_memory[1]\n"}},
        {3, zqErrorInvalidResourceHandle, {"failed to free device_memory[1] in handle destructor: 7\n"}},
    };
    const ScopedEnv size("ZQBLAS_DEVICE_MEMORY_SIZE", nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing_free);
        const size_t before = live_bytes();
        Handle handle = make_handle(true);
        ASSERT_TRUE(handle->device_allocator(4096, 1));
        // Saved in the order of the destructor's frees, because the handle can no longer be read
        // afterwards and a block it failed to free has to be found again.
        void* blocks[3] = {handle->signal_buffer, handle->device_memory[0], handle->device_memory[1]};
        zqtest::LogCapture log(2);
        if (c.failing_free != 0)
            zqtest::injectFault("zqFree", c.code, c.failing_free);
        zqblasLtDestroy(handle.release());
        zqtest::clearFaults();
        for (const char* message : c.messages)
            EXPECT_TRUE(log.contains(message)) << message;
        // A block whose free failed stays allocated; give it back here.
        if (c.failing_free != 0) {
            EXPECT_GT(live_bytes(), before);
            // The failing call number counts from 1 and the array from 0: case 2 gives back
            // blocks[1], which was slot 0.
            ASSERT_EQ(zqFree(blocks[c.failing_free - 1]), zqSuccess);
        }
        EXPECT_EQ(live_bytes(), before);
    }
}

// A failed allocation here is returned as a status and logs nothing, unlike one during
// construction. The mapping differs too: running out of memory answers MAPPING_ERROR here and
// ALLOC_FAILED in the constructor.
TEST(Handle, SetDeviceMemorySizeFailureClearsTheSlotSilently)
{
    struct Case {
        zqError_t code;
        zqblasStatus_t status;
        bool with_stream;
    };
    const Case cases[] = {
        {zqErrorMemoryAllocation, ZQBLAS_STATUS_MAPPING_ERROR, false},
        {zqErrorInvalidValue, ZQBLAS_STATUS_INTERNAL_ERROR, false},
        {zqErrorInvalidResourceHandle, ZQBLAS_STATUS_INVALID_VALUE, true},
    };
    zqStream_t stream = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Without memory at creation there is no earlier block to free, so the injected allocation
        // error is the one failure the call can meet.
        const Handle handle = make_handle(false);
        handle->stream = c.with_stream ? stream : nullptr;
        zqtest::LogCapture log(1);
        // An installed stream moves the allocation to zqMallocAsync, so the fault has to be placed
        // on that function instead.
        zqtest::injectFault(c.with_stream ? "zqMallocAsync" : "zqMalloc", c.code);
        EXPECT_EQ(handle->set_device_memory_size(1000), c.status);
        zqtest::clearFaults();
        EXPECT_EQ(handle->device_memory[0], nullptr);
        EXPECT_EQ(handle->device_memory_size[0], 0u);
        EXPECT_TRUE(log.records("ZQBLASLT").empty());
        handle->stream = nullptr;
    }
    ASSERT_EQ(zqStreamDestroy(stream), zqSuccess);
}

// A size of zero succeeds and is logged, but the pointer is not kept even though it is valid. The
// handle stays user_owned with an empty slot, as it was after creation.
TEST(Handle, SetWorkspaceOfZeroBytesInstallsNothing)
{
    const Handle handle = make_handle(false);
    char byte = 0;
    zqtest::LogCapture log(2);
    EXPECT_EQ(zqblasLtSetWorkspace(handle.get(), &byte, 0), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(handle->device_memory[0], nullptr);
    EXPECT_EQ(handle->ownership, user_owned);
    EXPECT_TRUE(log.contains("set_workspace is called ! user allocated size: 0B = 0.000000MB\n"));
    EXPECT_TRUE(log.contains(
        "For optimal performance in most problem sizes, it is recommended to set the workspace size to 32MB.\n"));
}

TEST(Handle, DestructorReportsLeasesStillInUse)
{
    zqtest::LogCapture log(4);
    Handle handle = make_handle(true);
    // Written directly to imitate a lease that was never given back; the destructor looks at this
    // count and reports it.
    handle->device_memory_in_use[0] = 128;
    // Destroyed by hand through release, so that the message is written before the check and the
    // handle is not destroyed a second time at scope exit.
    zqblasLtDestroy(handle.release());
    EXPECT_TRUE(log.contains("zqBLAS internal error: Handle object destroyed while device memory still in use\n"));
}

}  // namespace
