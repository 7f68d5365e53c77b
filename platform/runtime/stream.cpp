#include "stream.h"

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

// True once ready() holds, false when the bound passed first. `mine` is set to
// this thread's processor; where the thread that makes ready() true last ran on
// the same one (`theirs`), spinning only delays it, so this thread yields.
template <class Ready>
bool spinBriefly(Ready ready, std::atomic<int>& mine, const std::atomic<int>& theirs) {
    return zqrt::spinUntil(ready, [&] {
        const int cpu = currentCpu();
        mine.store(cpu, std::memory_order_relaxed);
        return cpu >= 0 && cpu == theirs.load(std::memory_order_relaxed);
    });
}

}  // namespace

void ZQstream_st::waitFor(uint64_t ticket) const {
    if (tRunningStream == this) return;
    if (spinBriefly([&] { return completed_.load(std::memory_order_acquire) >= ticket; }, waiterCpu_, executorCpu_))
        return;
    for (uint64_t done = completed_.load(std::memory_order_acquire); done < ticket;
         done = completed_.load(std::memory_order_acquire))
        completed_.wait(done, std::memory_order_acquire);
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
        }, executorCpu_, waiterCpu_);
        zqrt::Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        zqError_t failure = zqSuccess;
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
        completed_.notify_all();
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

}  // namespace zqrt
