#include "stream.h"

#include <chrono>
#include <exception>
#include <new>
#include <sched.h>
#include <thread>

#include "log_service.h"
#include "spin_wait.h"

namespace {

thread_local const ZQstream_st* tRunningStream = nullptr;

int currentCpu() {
#if defined(__linux__)
    return sched_getcpu();
#else
    return -1;
#endif
}

// Moves the calling thread to another of the processors it may run on; false
// where it may run on no other. At most once a millisecond: a thread
// that meets its partner again and again (a process on two processors) only
// yields in between.
bool moveOffProcessor(int cpu) {
#if defined(__linux__)
    constexpr auto kMoveInterval = std::chrono::milliseconds(1);
    thread_local std::chrono::steady_clock::time_point lastMove{};
    const auto now = std::chrono::steady_clock::now();
    if (now - lastMove < kMoveInterval) return false;
    lastMove = now;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || !CPU_ISSET(cpu, &allowed) || CPU_COUNT(&allowed) < 2)
        return false;
    cpu_set_t elsewhere = allowed;
    CPU_CLR(cpu, &elsewhere);
    // Leaving the processor takes the narrower mask; the thread's own mask
    // comes back at once and does not move it again.
    if (sched_setaffinity(0, sizeof elsewhere, &elsewhere) != 0) return false;
    sched_setaffinity(0, sizeof allowed, &allowed);
    return true;
#else
    (void)cpu;
    return false;
#endif
}

// True once ready() holds, false when the bound passed first. `mine` is set to
// this thread's processor. Where the thread that makes ready() true last ran
// on the same one (`theirs`), spinning only keeps it off its processor: the
// executor moves to another processor (then the hand-offs between the two
// need no system call and no switch), and a waiter, or an executor that
// cannot move, yields to it.
template <class Ready>
bool spinBriefly(Ready ready, std::atomic<int>& mine, const std::atomic<int>& theirs, bool executor,
                 std::chrono::microseconds bound) {
    return zqrt::spinUntil(ready, [&] {
        const int cpu = currentCpu();
        if (mine.load(std::memory_order_relaxed) != cpu) mine.store(cpu, std::memory_order_relaxed);
        if (cpu >= 0 && cpu == theirs.load(std::memory_order_relaxed) && !(executor && moveOffProcessor(cpu)))
            std::this_thread::yield();
    }, bound);
}

}  // namespace

void ZQstream_st::waitFor(uint64_t ticket) const {
    if (tRunningStream == this) return;
    if (spinBriefly([&] { return completed_.load(std::memory_order_acquire) >= ticket; }, waiterCpu_, executorCpu_, false,
                    zqrt::kYieldSpin))
        return;
    for (;;) {
        const uint32_t seen = done_.value();
        if (completed_.load(std::memory_order_acquire) >= ticket) return;
        done_.sleepWhile(seen);
    }
}

zqError_t ZQstream_st::takeFailure() {
    if (failure_.load(std::memory_order_relaxed) == zqSuccess) return zqSuccess;
    std::lock_guard lock(trapMutex_);
    // Skipped work that still waits belongs to the failure just answered: it
    // stays skipped, as a device runs nothing of what was queued behind a fault.
    if (skipThrough_.load(std::memory_order_relaxed) == kUnanswered)
        skipThrough_.store(enqueued_.load(std::memory_order_acquire), std::memory_order_release);
    return static_cast<zqError_t>(failure_.exchange(zqSuccess, std::memory_order_acq_rel));
}

void ZQstream_st::trap(zqError_t code) {
    std::lock_guard lock(trapMutex_);
    // Its blocks all run while the executor runs it: the number is this work's.
    const uint64_t running = running_.load(std::memory_order_relaxed);
    if (running == trappedWork_) return;
    trappedWork_ = running;
    int none = zqSuccess;
    failure_.compare_exchange_strong(none, code, std::memory_order_acq_rel);
    skipThrough_.store(kUnanswered, std::memory_order_release);
}

zqrt::Task ZQstream_st::take(uint64_t number) {
    Slot& slot = slotOf(number);
    if (slot.number.load(std::memory_order_acquire) == number) {
        zqrt::Task task = std::move(slot.task);
        slot.number.store(0, std::memory_order_release);
        return task;
    }
    // Pieces that found their slot taken wait in order: the first of them is this one.
    std::lock_guard lock(mutex_);
    zqrt::Task task = std::move(overflow_.front());
    overflow_.pop_front();
    return task;
}

void ZQstream_st::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
}

void ZQstream_st::drain() {
    const zqrt::RunningOn running(this);
    for (;;) {
        // Work queued while the executor spins starts without a wake-up. Every
        // piece counted in enqueued_ is in the queue or done, and only this
        // thread takes work, so more queued than completed means work waits.
        spinBriefly([this] {
            return enqueued_.load(std::memory_order_relaxed) != completed_.load(std::memory_order_relaxed);
        }, executorCpu_, waiterCpu_, true, zqrt::kIdleSpin);
        const uint64_t number = completed_.load(std::memory_order_relaxed) + 1;
        if (enqueued_.load(std::memory_order_acquire) < number) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || enqueued_.load(std::memory_order_relaxed) >= number; });
            if (enqueued_.load(std::memory_order_relaxed) < number) return;
        }
        zqrt::Task task = take(number);
        zqError_t failure = zqSuccess;
        running_.store(number, std::memory_order_relaxed);
        try {
            task();
        } catch (const zqrt::WorkFailed& f) {
            failure = f.code;
            zqrt::platformLog(4, "work on a stream of device %d failed: error %d\n", device, int(f.code));
        } catch (const std::bad_alloc& e) {
            failure = zqErrorMemoryAllocation;
            zqrt::platformLog(4, "work on a stream of device %d failed: %s\n", device, e.what());
        } catch (const std::exception& e) {
            failure = zqErrorLaunchFailure;
            zqrt::platformLog(4, "work on a stream of device %d failed: %s\n", device, e.what());
        } catch (...) {
            failure = zqErrorLaunchFailure;
            zqrt::platformLog(4, "work on a stream of device %d failed\n", device);
        }
        task = zqrt::Task{};  // what the work owned goes before the work counts as done
        if (failure != zqSuccess) {
            // The first failure stands until it is answered; later ones only reach the log.
            int none = zqSuccess;
            failure_.compare_exchange_strong(none, failure, std::memory_order_relaxed);
        }
        completed_.fetch_add(1, std::memory_order_release);
        done_.advance();
    }
}

namespace zqrt {

StreamRef startStream(int device) {
    auto stream = std::make_shared<ZQstream_st>(device);
    std::thread([stream] { stream->drain(); }).detach();
    return stream;
}

RunningOn::RunningOn(const ZQstream_st* stream) : previous_(tRunningStream) { tRunningStream = stream; }
RunningOn::~RunningOn() { tRunningStream = previous_; }

// Work is marked as running a stream's work only by that stream's queue, which
// owns the stream mutably.
ZQstream_st* runningStream() { return const_cast<ZQstream_st*>(tRunningStream); }

}  // namespace zqrt
