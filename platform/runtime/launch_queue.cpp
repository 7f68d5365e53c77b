/*
 * Screens a launch before it is queued, holds its argument bytes and ties failures inside running
 * kernels to their stream. A built-in launch passes the limit check, collects any unanswered
 * failure of the stream, then reserves argument storage; fault injection comes later, when the
 * queued work starts.
 */
#include "launch_queue.h"

#include <algorithm>
#include <atomic>

#include "fault_injection.h"
#include "log_service.h"
#include "zq_testing.h"
#include "zq_trap.h"

namespace zqrt {

zqError_t checkLaunchConfig(dim3 grid, dim3 block, size_t dynamicShared) {
    if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0)
        return zqErrorInvalidConfiguration;
    if (uint64_t(block.x) * block.y * block.z > kMaxThreadsPerBlock || dynamicShared > kMaxDynamicShared)
        return zqErrorLaunchOutOfResources;
    return zqSuccess;
}

void failIfInjected() {
    if (const auto code = injectedFault("zqKernelRun")) throw WorkFailed{*code};
}

namespace {

std::atomic<int> gLaunchesToCatchUp{0};  // the armed launch is the one that takes it to 0

bool catchesUp() {
    int left = gLaunchesToCatchUp.load(std::memory_order_relaxed);
    // A failed exchange reloads `left`, so concurrent launches each take a different count. Armed
    // with 3, successive calls see 3, 2 and 1, and just the last returns true; at 0 nothing is
    // taken.
    while (left > 0 && !gLaunchesToCatchUp.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
    }
    return left == 1;
}

}  // namespace

zqError_t answerEarlierFailure(ZQstream_st& stream) {
    if (catchesUp()) stream.synchronize();
    return stream.takeFailure();
}

}  // namespace zqrt

extern "C" void __zqTrap(void) {
    ZQstream_st* stream = zqrt::runningStream();
    if (stream == nullptr) return;
    zqrt::platformLog(4, "a kernel on a stream of device %d trapped\n", stream->device);
    stream->trap(zqErrorLaunchFailure);
}

namespace zqrt {

bool ArgBuffer::reserve(size_t bytes, size_t align) {
    if (bytes <= kInlineBytes && align <= kInlineAlign) return true;
    align = std::max<size_t>(align, alignof(std::max_align_t));
    // aligned_alloc wants a multiple of the alignment: 300 bytes at 16 become 304. A sum that
    // wraps comes out below `bytes` and is refused.
    const size_t rounded = (bytes + align - 1) / align * align;
    if (rounded < bytes) return false;
    heap_.reset(static_cast<std::byte*>(std::aligned_alloc(align, rounded)));
    return heap_ != nullptr;
}

}  // namespace zqrt

namespace zqtest {

void catchUpAtLaunch(int nth) { zqrt::gLaunchesToCatchUp.store(nth > 0 ? nth : 0, std::memory_order_relaxed); }

}  // namespace zqtest
