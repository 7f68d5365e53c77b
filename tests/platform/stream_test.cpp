/*
 * Runs small kernels on streams and checks in which order they run, which calls wait for them and
 * which do not. Many kernels report through a shared counter that hands out slots of an array, so
 * the array shows the order of execution. Where a test needs work to stay queued, a flag kernel
 * holds the stream until the test sets its gate. The kernels hold pointers to a test's local
 * variables, so work must be finished before those go out of scope. Waits that would never end
 * show up as a hang or, where a deadline is used, as a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "runtime_test_kernels.h"
#include "zq_testing.h"

namespace {

using namespace zqtest_kernels;

// `order` needs a free slot for each block that runs, and it and `next` must outlive the kernel,
// which holds only their addresses.
struct SleepArgs {
    int64_t* order;
    std::atomic<int>* next;
    int64_t value;
    int micros;
};
// Sleeps before it claims a slot, so a short kernel that overtook a long one would take the
// earlier slot and show up in the order.
void sleepThenRecord(const SleepArgs& a, const zqBlockCoord&) {
    std::this_thread::sleep_for(std::chrono::microseconds(a.micros));
    a.order[a.next->fetch_add(1)] = a.value;
}
const void* sleepKernel() { return handKernel<SleepArgs, &sleepThenRecord>("sleep_record"); }

// Gives each test a stream of its own. TearDown runs after the test's locals are gone and the
// destroy finishes queued work, so a test has to open its gates and synchronise before it returns.
class Streams : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zqStreamCreate(&stream_), zqSuccess); }
    void TearDown() override { EXPECT_EQ(zqStreamDestroy(stream_), zqSuccess); }
    zqStream_t stream_ = nullptr;
};

TEST_F(Streams, WorkRunsInOrderAndAsynchronously) {
    constexpr int kLaunches = 40;
    std::vector<int64_t> order(kLaunches, -1);
    std::atomic<int> next{0};
    // Sleeps of 0, 300 and 600 microseconds alternate: launch 3 does not sleep and would overtake
    // launch 2 if order were not kept. Together they make 11.7 ms of work, which is what the query
    // below relies on to find the stream busy.
    for (int i = 0; i < kLaunches; ++i)
        ASSERT_EQ(launch(sleepKernel(), dim3(1), dim3(64), SleepArgs{order.data(), &next, i, (i % 3) * 300}, stream_),
                  zqSuccess);
    EXPECT_EQ(zqStreamQuery(stream_), zqErrorNotReady) << "the launches return before the work is done";
    ASSERT_EQ(zqStreamSynchronize(stream_), zqSuccess);
    EXPECT_EQ(zqStreamQuery(stream_), zqSuccess);
    for (int i = 0; i < kLaunches; ++i) EXPECT_EQ(order[i], i);
}

// Arguments too large to travel inside the queued work itself.
struct PaddedRecordArgs {
    RecordArgs record;
    char padding[600];
};
// Passes the record on to recordBody, so large and small pieces share one counter and one order
// array.
void paddedRecord(const PaddedRecordArgs& a, const zqBlockCoord& c) { recordBody(a.record, c); }
const void* paddedRecordKernel() { return handKernel<PaddedRecordArgs, &paddedRecord>("padded_record"); }

TEST_F(Streams, WorkQueuedBehindAHeldPieceRunsInOrder) {
    // The executor is held while many times more pieces than the queue keeps
    // at hand pile up, small and large ones mixed: they run in their order,
    // whether they waited in the queue's slots or beyond them.
    constexpr int kPieces = 300;
    uint64_t gate = 0;
    ASSERT_EQ(launch(flagKernel(), dim3(1), dim3(1), FlagArgs{&gate, 1, nullptr, 0}, stream_), zqSuccess);
    std::vector<int64_t> order(kPieces, -1);
    std::atomic<int> next{0};
    for (int i = 0; i < kPieces; ++i) {
        const RecordArgs record{order.data(), &next, i};
        const int e = i % 3 == 2 ? launch(paddedRecordKernel(), dim3(1), dim3(1), PaddedRecordArgs{record, {}}, stream_)
                                 : launch(recordKernel(), dim3(1), dim3(1), record, stream_);
        ASSERT_EQ(e, zqSuccess) << i;
    }
    EXPECT_EQ(zqStreamQuery(stream_), zqErrorNotReady);
    EXPECT_EQ(next.load(), 0);
    // The gate opens before the wait; the other way round the synchronisation would never return.
    setFlag(&gate, 1);
    ASSERT_EQ(zqStreamSynchronize(stream_), zqSuccess);
    for (int i = 0; i < kPieces; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(Streams, WaitsPastTheSpinBoundsAreWoken) {
    // Each round the executor has gone to sleep before the launch (an idle
    // executor spins for a millisecond), and the waiter goes to sleep before
    // the work ends (it spins for a tenth of that): every hand-off is a
    // wake-up, by stream and by device synchronisation. A lost wake-up hangs
    // here.
    constexpr int kRounds = 60;
    std::vector<int64_t> order(kRounds, -1);
    std::atomic<int> next{0};
    for (int r = 0; r < kRounds; ++r) {
        // 1500 microseconds outlast the executor's spin of 1000, and the 400 of the kernel outlast
        // the waiter's 100.
        std::this_thread::sleep_for(std::chrono::microseconds(1500));
        ASSERT_EQ(launch(sleepKernel(), dim3(1), dim3(64), SleepArgs{order.data(), &next, r, 400}, stream_),
                  zqSuccess);
        ASSERT_EQ(r % 2 == 0 ? zqStreamSynchronize(stream_) : zqDeviceSynchronize(), zqSuccess);
        ASSERT_EQ(next.load(), r + 1) << "the wait returned before the work ended";
    }
    for (int r = 0; r < kRounds; ++r) EXPECT_EQ(order[r], r);
}

TEST_F(Streams, TwoStreamsProgressIndependently) {
    // The kernel on `stream_` waits for a flag that only the later kernel on
    // the other stream sets; each also waits for the other's answer.
    zqStream_t other = nullptr;
    ASSERT_EQ(zqStreamCreate(&other), zqSuccess);
    uint64_t x = 0, y = 0;
    // Block 0 here sets y to 2 and waits for x to become 1; the other kernel sets x to 1 and waits
    // for y to become 2. Setting comes before waiting, so both finish, but only if both are
    // running at the same time.
    ASSERT_EQ(launch(flagKernel(), dim3(8), dim3(64), FlagArgs{&x, 1, &y, 2}, stream_), zqSuccess);
    ASSERT_EQ(launch(flagKernel(), dim3(8), dim3(64), FlagArgs{&y, 2, &x, 1}, other), zqSuccess);
    EXPECT_EQ(zqStreamSynchronize(stream_), zqSuccess);
    EXPECT_EQ(zqStreamSynchronize(other), zqSuccess);
    EXPECT_EQ(zqStreamDestroy(other), zqSuccess);
}

TEST_F(Streams, NullStreamDoesNotWaitForOtherStreams) {
    uint64_t flag = 0;
    ASSERT_EQ(launch(flagKernel(), dim3(1), dim3(64), FlagArgs{&flag, 1, nullptr, 0}, stream_), zqSuccess);
    // Has nothing to wait for and releases the kernel above. Were the null stream to wait for
    // stream_, neither would finish.
    ASSERT_EQ(launch(flagKernel(), dim3(1), dim3(64), FlagArgs{nullptr, 0, &flag, 1}, nullptr), zqSuccess);
    EXPECT_EQ(zqStreamSynchronize(stream_), zqSuccess);
    EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
}

TEST_F(Streams, DeadAndForgedHandlesAnswer400) {
    zqStream_t dead = nullptr;
    ASSERT_EQ(zqStreamCreate(&dead), zqSuccess);
    ASSERT_EQ(zqStreamDestroy(dead), zqSuccess);
    alignas(64) char forged[64] = {};
    int status = -1;
    void* p = nullptr;
    // One handle was valid once, the other points at zeroed memory that zqStreamCreate never
    // returned; both must be refused with the same error.
    for (zqStream_t s : {dead, reinterpret_cast<zqStream_t>(forged)}) {
        EXPECT_EQ(zqStreamQuery(s), zqErrorInvalidResourceHandle);
        EXPECT_EQ(zqStreamIsCapturing(s, &status), zqErrorInvalidResourceHandle);
        EXPECT_EQ(zqStreamSynchronize(s), zqErrorInvalidResourceHandle);
        EXPECT_EQ(zqStreamDestroy(s), zqErrorInvalidResourceHandle);
        EXPECT_EQ(zqMallocAsync(&p, 64, s), zqErrorInvalidResourceHandle);
        EXPECT_EQ(zqMemsetAsync(forged, 0, 8, s), zqErrorInvalidResourceHandle);
    }
    // Null stands for the default stream in other calls, but that stream cannot be destroyed.
    EXPECT_EQ(zqStreamDestroy(nullptr), zqErrorInvalidResourceHandle);
}

TEST_F(Streams, CaptureStatus) {
    int status = -1;
    ASSERT_EQ(zqStreamIsCapturing(nullptr, &status), zqSuccess);
    EXPECT_EQ(status, 0);
    zqtest::setStreamCapturing(nullptr, true);
    ASSERT_EQ(zqStreamIsCapturing(nullptr, &status), zqSuccess);
    EXPECT_EQ(status, 1);
    // The default stream outlives the test, so its mark is taken back; stream_ is destroyed when
    // the test ends.
    zqtest::setStreamCapturing(nullptr, false);
    zqtest::setStreamCapturing(stream_, true);
    ASSERT_EQ(zqStreamIsCapturing(stream_, &status), zqSuccess);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(zqStreamIsCapturing(nullptr, &status), zqSuccess);
    EXPECT_EQ(status, 0);
}

TEST_F(Streams, AsynchronousCopiesThatLookSynchronous) {
    void* d = nullptr;
    ASSERT_EQ(zqMalloc(&d, 4096), zqSuccess);
    std::vector<int64_t> order(1);
    std::atomic<int> next{0};
    // Slow work first: the copies must still be ordered after it.
    ASSERT_EQ(zqMemsetAsync(d, 0, 4096, stream_), zqSuccess);
    ASSERT_EQ(launch(sleepKernel(), dim3(1), dim3(1), SleepArgs{order.data(), &next, 0, 20000}, stream_), zqSuccess);
    {
        // Host to device from pageable memory: the source may die on return.
        std::vector<uint32_t> src(1024, 0xC0FFEEu);
        ASSERT_EQ(zqMemcpyAsync(d, src.data(), 4096, zqMemcpyHostToDevice, stream_), zqSuccess);
        // Overwritten as soon as the call returns: a copy that read the source later would bring
        // back zeros instead of 0xC0FFEE.
        std::fill(src.begin(), src.end(), 0u);
    }
    // Device to pageable host: complete on return, after the earlier work.
    std::vector<uint32_t> back(1024, 1);
    ASSERT_EQ(zqMemcpyAsync(back.data(), d, 4096, zqMemcpyDeviceToHost, stream_), zqSuccess);
    // The kernel sleeps 20 ms and was queued before both copies, so a count of 1 shows that the
    // last copy waited for it.
    EXPECT_EQ(next.load(), 1) << "the earlier kernel has run";
    for (uint32_t v : back) ASSERT_EQ(v, 0xC0FFEEu);
    EXPECT_EQ(zqMemcpyAsync(back.data(), d, 4, 7, stream_), zqErrorInvalidMemcpyDirection);
    EXPECT_EQ(zqFree(d), zqSuccess);
}

TEST_F(Streams, FreeWaitsForQueuedWorkAndFreeAsyncIsStreamOrdered) {
    const auto before = zqtest::allocStats(0);
    void* d = nullptr;
    ASSERT_EQ(zqMallocAsync(&d, 1 << 16, stream_), zqSuccess);
    std::atomic<int> next{0};
    // Writes its result into the block itself, so the release queued behind it must not happen
    // before the kernel ends.
    ASSERT_EQ(launch(sleepKernel(), dim3(1), dim3(1),
                     SleepArgs{static_cast<int64_t*>(d), &next, 42, 20000}, stream_),
              zqSuccess);
    ASSERT_EQ(zqFreeAsync(d, stream_), zqSuccess);
    // The pointer counts as released from the first call on, even though the kernel may still be
    // using the memory.
    EXPECT_EQ(zqFreeAsync(d, stream_), zqErrorInvalidDevicePointer) << "already released";
    ASSERT_EQ(zqStreamSynchronize(stream_), zqSuccess);
    EXPECT_EQ(zqtest::allocStats(0).liveBytes, before.liveBytes);

    void* e = nullptr;
    ASSERT_EQ(zqMalloc(&e, 64), zqSuccess);
    // The counter also picks the slot: left at 1 it would send the write to the second element and
    // spoil the check for 1 below.
    next = 0;
    ASSERT_EQ(launch(sleepKernel(), dim3(1), dim3(1), SleepArgs{static_cast<int64_t*>(e), &next, 7, 20000}, stream_),
              zqSuccess);
    ASSERT_EQ(zqFree(e), zqSuccess);
    EXPECT_EQ(next.load(), 1) << "zqFree returned only after the kernel using the block";
}

// Runs a host callable as a kernel block, as work of the stream it is queued on.
struct CallArgs {
    const std::function<void()>* call;
    uint64_t callingBlock;
    std::atomic<int>* done;
};
void callBody(const CallArgs& a, const zqBlockCoord& c) {
    // One block makes the call, and `done` is raised after it, so reaching the size of the grid
    // proves that the call has returned.
    if (linearBlock(c) == a.callingBlock) (*a.call)();
    a.done->fetch_add(1);
}
const void* callKernel() { return handKernel<CallArgs, &callBody>("host_call"); }

// Polls `done` until it reaches `target`; false after `seconds`.
bool reaches(const std::atomic<int>& done, int target, int seconds = 20) {
    // The deadline turns a deadlock into a failed expectation; the steady clock is not moved by
    // changes of the system time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (done.load() < target) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

TEST(StreamWork, SynchronousCallsFromInsideAStreamsOwnWorkReturn) {
    // Work cannot wait for itself: a synchronous call made by a kernel waits
    // for everything but the kernel making it, on the stream's thread (one
    // block) and on pool workers (a block of a larger grid) alike.
    struct Case {
        const char* name;
        std::function<void(zqStream_t, void* device, void* host)> call;
    } cases[] = {
        {"zqStreamSynchronize", [](zqStream_t s, void*, void*) { EXPECT_EQ(zqStreamSynchronize(s), zqSuccess); }},
        {"zqDeviceSynchronize", [](zqStream_t, void*, void*) { EXPECT_EQ(zqDeviceSynchronize(), zqSuccess); }},
        {"zqFree", [](zqStream_t, void* d, void*) { EXPECT_EQ(zqFree(d), zqSuccess); }},
        {"zqHostFree", [](zqStream_t, void*, void* h) { EXPECT_EQ(zqHostFree(h), zqSuccess); }},
        {"zqMemset", [](zqStream_t, void* d, void*) { EXPECT_EQ(zqMemset(d, 1, 64), zqSuccess); }},
        {"zqMemcpy", [](zqStream_t, void* d, void*) {
             char local[64];
             EXPECT_EQ(zqMemcpy(local, d, 64, zqMemcpyDeviceToHost), zqSuccess);
         }},
        {"zqMemcpyAsync into pageable memory", [](zqStream_t s, void* d, void*) {
             char local[64];
             EXPECT_EQ(zqMemcpyAsync(local, d, 64, zqMemcpyDeviceToHost, s), zqSuccess);
         }},
        {"zqStreamDestroy", [](zqStream_t s, void*, void*) { EXPECT_EQ(zqStreamDestroy(s), zqSuccess); }},
    };
    for (const Case& c : cases) {
        for (unsigned blocks : {1u, 8u}) {
            SCOPED_TRACE(std::string(c.name) + ", grid of " + std::to_string(blocks));
            zqStream_t s = nullptr;
            void *d = nullptr, *h = nullptr;
            ASSERT_EQ(zqStreamCreate(&s), zqSuccess);
            ASSERT_EQ(zqMalloc(&d, 64), zqSuccess);
            ASSERT_EQ(zqHostMalloc(&h, 64), zqSuccess);
            const std::function<void()> call = [&] { c.call(s, d, h); };
            std::atomic<int> done{0};
            // The last block calls: block 0 of a grid of one, block 7 of a grid of eight.
            ASSERT_EQ(launch(callKernel(), dim3(blocks), dim3(64), CallArgs{&call, blocks - 1, &done}, s), zqSuccess);
            ASSERT_TRUE(reaches(done, int(blocks))) << "the call waits for the work making it";
            // What the call did not release is released here.
            const std::string name = c.name;
            // Some rows expect a resource to be gone already: after the zqStreamDestroy row the
            // handle is dead, after the zqFree row `d` is refused. The others are released
            // normally, the stream first.
            EXPECT_EQ(name == "zqStreamDestroy" ? zqStreamQuery(s) : zqStreamDestroy(s),
                      name == "zqStreamDestroy" ? zqErrorInvalidResourceHandle : zqSuccess);
            EXPECT_EQ(zqFree(d), name == "zqFree" ? zqErrorInvalidDevicePointer : zqSuccess);
            EXPECT_EQ(zqHostFree(h), name == "zqHostFree" ? zqErrorInvalidDevicePointer : zqSuccess);
        }
    }
}

TEST(StreamWork, FreeDoesNotWaitForWorkQueuedAfterIt) {
    // A kernel sees zqFree begin (the block leaves the table) and only then
    // queues gated work on another stream: zqFree must not wait for that work,
    // or a thread that keeps queueing could hold it back for ever.
    zqStream_t first = nullptr, second = nullptr;
    ASSERT_EQ(zqStreamCreate(&first), zqSuccess);
    ASSERT_EQ(zqStreamCreate(&second), zqSuccess);
    void* block = nullptr;
    ASSERT_EQ(zqMalloc(&block, 256), zqSuccess);
    uint64_t gate = 0;
    const std::function<void()> queueLater = [&] {
        zqPointerAttributes a{};
        // Polls until the pointer is no longer reported as device memory, the sign that zqFree has
        // begun in the other thread. Only then is the gated kernel queued on `second`.
        do {
            std::this_thread::yield();
            ASSERT_EQ(zqPointerGetAttributes(&a, block), zqSuccess);
        } while (a.type == zqMemoryTypeDevice);
        EXPECT_EQ(launch(flagKernel(), dim3(1), dim3(1), FlagArgs{&gate, 1, nullptr, 0}, second), zqSuccess);
    };
    std::atomic<int> queued{0}, freed{0};
    ASSERT_EQ(launch(callKernel(), dim3(1), dim3(1), CallArgs{&queueLater, 0, &queued}, first), zqSuccess);
    // zqFree has to wait for the kernel on `first`, which ends once it has queued the gated one;
    // it must then return although `second` is still held.
    std::thread freeing([&] {
        EXPECT_EQ(zqFree(block), zqSuccess);
        freed = 1;
    });
    // Checked with the gate still shut. A failure does not stop the test, so the gate is opened
    // and the thread joined in either case.
    EXPECT_TRUE(reaches(freed, 1)) << "zqFree waited for work queued after it began";
    setFlag(&gate, 1);
    freeing.join();
    EXPECT_EQ(queued.load(), 1);
    EXPECT_EQ(zqStreamDestroy(first), zqSuccess);
    EXPECT_EQ(zqStreamDestroy(second), zqSuccess);
}

TEST(StreamWork, DestroyFinishesQueuedWorkFirst) {
    zqStream_t s = nullptr;
    ASSERT_EQ(zqStreamCreate(&s), zqSuccess);
    uint64_t gate = 0;
    uint32_t* d = nullptr;
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&d), 4096), zqSuccess);
    ASSERT_EQ(launch(flagKernel(), dim3(1), dim3(1), FlagArgs{&gate, 1, nullptr, 0}, s), zqSuccess);
    ASSERT_EQ(zqMemsetAsync(d, 0x5A, 4096, s), zqSuccess);
    std::atomic<int> destroyed{0};
    // Runs in a thread of its own because the destroy blocks until this thread opens the gate.
    std::thread destroying([&] {
        EXPECT_EQ(zqStreamDestroy(s), zqSuccess);
        destroyed = 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(destroyed.load(), 0) << "the gated kernel is still queued";
    setFlag(&gate, 1);
    destroying.join();
    // The last of the 1024 words, four bytes of 0x5A each.
    EXPECT_EQ(d[1023], 0x5A5A5A5Au) << "work queued before the destroy has run";
    EXPECT_EQ(zqStreamQuery(s), zqErrorInvalidResourceHandle);
    EXPECT_EQ(zqFree(d), zqSuccess);
}

// A stream that another thread is destroying still has work to run: a free
// or a device synchronisation that begins meanwhile waits for that work, so
// that it never runs on freed memory.
TEST(StreamWork, FreeAndDeviceSynchronizeWaitForAStreamBeingDestroyed) {
    const std::vector<std::pair<const char*, std::function<zqError_t(void*)>>> waits = {
        {"zqFree", [](void* block) { return zqFree(block); }},
        {"zqDeviceSynchronize", [](void*) { return zqDeviceSynchronize(); }},
    };
    for (const auto& [name, wait] : waits) {
        SCOPED_TRACE(name);
        zqStream_t s = nullptr;
        ASSERT_EQ(zqStreamCreate(&s), zqSuccess);
        void* block = nullptr;
        ASSERT_EQ(zqMalloc(&block, 256), zqSuccess);
        uint64_t gate = 0;
        std::atomic<int> ran{0}, returned{0};
        const std::function<void()> nothing = [] {};
        ASSERT_EQ(launch(flagKernel(), dim3(1), dim3(1), FlagArgs{&gate, 1, nullptr, 0}, s), zqSuccess);
        ASSERT_EQ(launch(callKernel(), dim3(1), dim3(1), CallArgs{&nothing, 0, &ran}, s), zqSuccess);
        std::thread destroying([&] { EXPECT_EQ(zqStreamDestroy(s), zqSuccess); });
        // The destroy has begun once the handle is dead.
        while (zqStreamQuery(s) != zqErrorInvalidResourceHandle) std::this_thread::yield();
        std::thread waiting([&, &wait = wait] {
            EXPECT_EQ(wait(block), zqSuccess);
            EXPECT_EQ(ran.load(), 1) << name << " returned before the stream's work ran";
            returned = 1;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(returned.load(), 0) << "the gated kernel is still queued";
        setFlag(&gate, 1);
        waiting.join();
        destroying.join();
        // The zqFree round has already released the block. The comparison goes through std::string
        // to compare the text and not the pointers.
        if (name == std::string("zqDeviceSynchronize")) {
            EXPECT_EQ(zqFree(block), zqSuccess);
        }
    }
}

TEST(StreamWork, ConcurrentProducersKeepTheirOrderOnOneStream) {
    zqStream_t s = nullptr;
    ASSERT_EQ(zqStreamCreate(&s), zqSuccess);
    constexpr int kThreads = 4, kLaunches = 150;
    std::vector<int64_t> order(kThreads * kLaunches, -1);
    std::atomic<int> next{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < kLaunches; ++i) {
                void* scratch = nullptr;
                ASSERT_EQ(zqMallocAsync(&scratch, 512, s), zqSuccess);
                ASSERT_EQ(zqMemsetAsync(scratch, t, 512, s), zqSuccess);
                // The value carries thread and launch, so 2149 is launch 149 of thread 2; this
                // needs fewer than 1001 launches per thread. A thread stays on one stream, odd
                // ones on `s` and even ones on the default, because order is promised only within
                // a stream.
                ASSERT_EQ(launch(recordKernel(), dim3(1), dim3(64), RecordArgs{order.data(), &next, t * 1000 + i},
                                 t % 2 ? s : nullptr),
                          zqSuccess);
                ASSERT_EQ(zqFreeAsync(scratch, s), zqSuccess);
                // At launches 0, 50 and 100 each thread synchronises the device while the others
                // may still be queueing.
                if (i % 50 == 0) {
                    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
                }
            }
        });
    for (auto& p : producers) p.join();
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    ASSERT_EQ(next.load(), kThreads * kLaunches);
    // Starts at -1 so that launch 0 passes as greater. Threads may interleave freely; only the
    // launches of one thread are compared.
    std::vector<int64_t> last(kThreads, -1);
    for (int64_t v : order) {
        EXPECT_GT(v % 1000, last[v / 1000]) << "launches of one thread run in their order";
        last[v / 1000] = v % 1000;
    }
    EXPECT_EQ(zqStreamDestroy(s), zqSuccess);
}

}  // namespace
