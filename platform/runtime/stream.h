// Streams: in-order queues, each drained by its own executor thread, so that
// streams and devices make progress independently of each other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "task.h"
#include "wake_word.h"
#include "zq_runtime.h"

namespace zqrt {

// Thrown by queued work to fail with `code` (injected faults).
struct WorkFailed {
    zqError_t code;
};

}  // namespace zqrt

struct ZQstream_st {
public:
    explicit ZQstream_st(int device) : device(device) {}
    ZQstream_st(const ZQstream_st&) = delete;
    ZQstream_st& operator=(const ZQstream_st&) = delete;

    // Queues work; zqErrorInvalidResourceHandle once the stream has been stopped.
    zqError_t enqueue(zqrt::Task task) {
        return enqueueCommitted(std::move(task), [] { return zqSuccess; });
    }
    // Queues `task` and then runs `commit` (returning a zqError_t) while no
    // other thread can queue or run work of this stream, so that what commit
    // changes and the queued work stand or fall together: a failing commit
    // takes the task back, and a stopped stream refuses before commit runs.
    // Either way a refused call has changed nothing.
    template <class Commit>
    zqError_t enqueueCommitted(zqrt::Task task, Commit&& commit) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return zqErrorInvalidResourceHandle;
            const uint64_t number = enqueued_.load(std::memory_order_relaxed) + 1;
            Slot& slot = slotOf(number);
            const bool inSlot = slot.number.load(std::memory_order_acquire) == 0;
            if (inSlot)
                slot.task = std::move(task);
            else
                overflow_.push_back(std::move(task));
            if (const zqError_t e = commit(); e != zqSuccess) {
                if (inSlot)
                    slot.task = zqrt::Task{};
                else
                    overflow_.pop_back();
                return e;
            }
            if (inSlot) slot.number.store(number, std::memory_order_relaxed);
            enqueued_.store(number, std::memory_order_release);
        }
        wake_.notify_one();
        return zqSuccess;
    }
    // How much work has been queued so far; waitFor(ticket()) waits for all of it.
    uint64_t ticket() const { return enqueued_.load(std::memory_order_acquire); }
    // Returns when the first `ticket` pieces of work have run. On a thread that
    // is running this stream's work it returns at once: everything queued
    // before that work is done already, and the work itself cannot be waited for.
    void waitFor(uint64_t ticket) const;
    void synchronize() const { waitFor(ticket()); }
    bool idle() const { return completed_.load(std::memory_order_acquire) == ticket(); }
    // The first failure of this stream's work since the last call that took
    // it (zqSuccess: none), and forgets it: each failure is answered once, by
    // the next launch on the stream or synchronisation that covers it. It is
    // recorded before the failed work counts as done, so a caller that has
    // waited for the work sees its failure. After a trap, the work queued
    // before this answer stays skipped, whether it has run yet or not.
    zqError_t takeFailure();
    // A kernel of this stream trapped (__zqTrap): its launch fails, and the
    // kernels queued before the failure is answered are skipped. The trap
    // belongs to the launch, not to the block: the first trap of the running
    // work records its failure, and the traps of its other blocks, answered
    // or not, record nothing more. Called while that work runs.
    void trap(zqError_t code);
    // Whether the piece of work that the executor is running is skipped after
    // a trap. Asked only by that work, on the executor's thread.
    bool skipsRunningWork() const {
        return running_.load(std::memory_order_relaxed) <= skipThrough_.load(std::memory_order_acquire);
    }
    // No more work is accepted; the executor leaves once the queue is empty.
    void stop();
    // The executor's loop: runs the queued work in order until stopped and drained.
    void drain();

    const int device;
    std::atomic<int> captureStatus{zqStreamCaptureStatusNone};

private:
    // Queued work sits in the slot of its number (the first piece is number 1)
    // when that slot is free, else in overflow_, in order. The executor takes
    // a piece from its slot without the queue's lock: a hand-off then moves
    // only the slot's lines and the two counters between the threads, and
    // the queue needs no allocation while fewer pieces than slots wait.
    struct alignas(64) Slot {
        std::atomic<uint64_t> number{0};  // of the piece it holds; 0: free (set by the executor)
        zqrt::Task task;
    };
    static constexpr size_t kSlots = 32;
    Slot& slotOf(uint64_t number) const { return slots_[number % kSlots]; }
    // The piece numbered `number`, which has been queued, taken out of the queue.
    zqrt::Task take(uint64_t number);

    std::mutex mutex_;
    std::condition_variable wake_;
    const std::unique_ptr<Slot[]> slots_ = std::make_unique<Slot[]>(kSlots);
    std::deque<zqrt::Task> overflow_;  // under mutex_
    bool stopping_ = false;
    std::atomic<uint64_t> enqueued_{0};   // written under mutex_
    std::atomic<int> failure_{zqSuccess};
    // Work numbered up to skipThrough_ is skipped: kUnanswered from a trap
    // until its failure is taken, then the number queued at that moment.
    // Written under trapMutex_, so that a trap and an answer never cross.
    static constexpr uint64_t kUnanswered = UINT64_MAX;
    std::mutex trapMutex_;
    std::atomic<uint64_t> skipThrough_{0};
    uint64_t trappedWork_ = 0;  // the number of the latest work that trapped; under trapMutex_
    // What the executor writes after each piece of work, on a cache line of
    // its own: a waiter spinning on it does not also take the queue's line
    // from the thread that queues the next piece.
    alignas(64) std::atomic<uint64_t> completed_{0};  // written by the executor only
    // The number of the work it runs: written by the executor only, read by
    // that work's blocks wherever they run.
    std::atomic<uint64_t> running_{0};
    zqrt::WakeWord done_;                  // moves on after each completion: waiters sleep on it
    // The processors the executor and the latest waiter last spun on, each
    // on its own line and written only when it changes.
    alignas(64) mutable std::atomic<int> executorCpu_{-1};
    alignas(64) mutable std::atomic<int> waiterCpu_{-1};
};

namespace zqrt {

using StreamRef = std::shared_ptr<ZQstream_st>;

// A stream with its executor running. The executor holds a reference of its
// own, so the stream lives until it has stopped and drained, whichever thread
// lets go of it last (its own executor included).
StreamRef startStream(int device);

// Marks the calling thread as running work of `stream` for its lifetime, so
// that waits on that stream from inside its own work do not wait for themselves.
class RunningOn {
public:
    explicit RunningOn(const ZQstream_st* stream);
    ~RunningOn();
    RunningOn(const RunningOn&) = delete;
    RunningOn& operator=(const RunningOn&) = delete;

private:
    const ZQstream_st* previous_;
};

// The stream whose work the calling thread runs (null: none).
ZQstream_st* runningStream();

// The live stream behind a handle; null is the current device's default stream.
// Dead or forged handles give zqErrorInvalidResourceHandle and are never dereferenced.
zqError_t resolveStream(zqStream_t handle, StreamRef* out);

// The work queued so far on every stream of a device (device < 0: of every
// device). wait() returns when that work has run; work queued later by other
// threads is not waited for, so a busy producer cannot hold a caller back.
class QueuedWork {
public:
    explicit QueuedWork(int device);
    void wait() const;
    // After wait(): the first failure of that work not answered yet (see
    // ZQstream_st::takeFailure), taken from every stream it covers.
    zqError_t takeFailure() const;

private:
    std::vector<std::pair<StreamRef, uint64_t>> tickets_;
};
inline constexpr int kAllDevices = -1;

}  // namespace zqrt
