// Validation and enqueueing of kernel launches (built-in and module kernels).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "grid_runner.h"
#include "stream.h"

namespace zqrt {

inline constexpr unsigned kMaxThreadsPerBlock = 1024;
inline constexpr size_t kMaxDynamicShared = 65536;

// zqErrorInvalidConfiguration for an empty grid or block, zqErrorLaunchOutOfResources
// for a block or dynamic shared memory beyond the device's limits.
zqError_t checkLaunchConfig(dim3 grid, dim3 block, size_t dynamicShared);

// First step of every queued kernel: a fault armed for "zqKernelRun" makes
// the kernel fail with its code instead of running (throws WorkFailed).
void failIfInjected();

// What a launch on `stream` answers before it queues its kernel: the failure
// of the stream's earlier work not answered yet (zqSuccess: none). The launch
// that zqtest::catchUpAtLaunch armed first waits for that work.
zqError_t answerEarlierFailure(ZQstream_st& stream);

// Whether the kernel that `stream` is about to run is skipped: an earlier
// kernel trapped, and this one was queued before that failure was answered.
inline bool skippedAfterTrap(const ZQstream_st& stream) { return stream.skipsRunningWork(); }

// The argument bytes a queued launch owns: inline when they are few (a launch
// then costs one allocation, its queued work), on the heap otherwise.
class ArgBuffer {
public:
    static constexpr size_t kInlineBytes = 256;
    static constexpr size_t kInlineAlign = alignof(std::max_align_t);

    // Room for `bytes` aligned to `align`; false when out of memory.
    bool reserve(size_t bytes, size_t align);
    std::byte* data() { return heap_ ? heap_.get() : inline_; }
    const std::byte* data() const { return heap_ ? heap_.get() : inline_; }

private:
    struct Free {
        void operator()(std::byte* p) const { std::free(p); }
    };
    alignas(kInlineAlign) std::byte inline_[kInlineBytes];
    std::unique_ptr<std::byte, Free> heap_;
};

// Enqueues the grid on `stream`; `body(const zqBlockCoord&)` runs once per block,
// on a thread marked as running the stream's work.
template <class Body>
zqError_t enqueueGrid(ZQstream_st& stream, dim3 grid, dim3 block, size_t dynamicShared, bool serial, Body body) {
    struct Run {
        const ZQstream_st* stream;
        Body body;
    };
    return stream.enqueue(Task([=, run = Run{&stream, std::move(body)}]() mutable {
        failIfInjected();
        if (skippedAfterTrap(*run.stream)) return;
        runGrid(grid, block, dynamicShared, serial,
                [](void* ctx, const zqBlockCoord& c) {
                    Run& r = *static_cast<Run*>(ctx);
                    const RunningOn running(r.stream);
                    r.body(c);
                },
                &run);
    }));
}

// Enqueues a launch-level kernel on `stream`: `body()` runs once, in stream
// order, inside the shared pool's arena, on a thread marked as running the
// stream's work.
template <class Body>
zqError_t enqueueOnce(ZQstream_st& stream, Body body) {
    struct Run {
        const ZQstream_st* stream;
        Body body;
    };
    return stream.enqueue(Task([run = Run{&stream, std::move(body)}]() mutable {
        failIfInjected();
        if (skippedAfterTrap(*run.stream)) return;
        runInPool(
            [](void* ctx) {
                Run& r = *static_cast<Run*>(ctx);
                const RunningOn running(r.stream);
                r.body();
            },
            &run);
    }));
}

// Enqueues a launch-level kernel that waits on peers: `body()` runs once, in
// stream order, on the stream's own thread and outside the pool's arena (a
// waiting kernel must not hold a pool slot that its peers' work needs).
template <class Body>
zqError_t enqueueOnStreamThread(ZQstream_st& stream, Body body) {
    return stream.enqueue(Task([s = &stream, body = std::move(body)]() mutable {
        failIfInjected();
        if (skippedAfterTrap(*s)) return;
        const RunningOn running(s);
        body();
    }));
}

}  // namespace zqrt
