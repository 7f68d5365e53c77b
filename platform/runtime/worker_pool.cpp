#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <sched.h>

#include "device_profiles.h"
#include "log_service.h"
#include "spin_wait.h"
#include "wake_word.h"

namespace zqrt {
namespace {

thread_local int tSlot = 0;

constexpr auto kCallerSpin = std::chrono::microseconds(2000);

// One call of runPieces, listed in the pool while it runs. Its pieces are
// claimed through `taken` (up to 64 pieces) or `next` (more); `done` counts
// the ended ones, and a piece's end is the last thing its thread does with
// the call, so the caller may go once every piece has ended.
struct Job {
    Job(PieceFn f, void* c, int p) : fn(f), context(c), pieces(p) {}
    PieceFn fn;
    void* context;
    int pieces;
    std::atomic<int> next{0}, done{0};  // `next`: the next piece of a call of more than 64
    std::atomic<uint64_t> taken{0};    // of a call of up to 64 pieces: one bit a claimed piece
    std::atomic<bool> failed{false};
    std::exception_ptr error;  // written by the thread that sets `failed`
    Job* before = nullptr;     // the list's links, under the pool's lock
    Job* after = nullptr;
};

class Pool {
public:
    explicit Pool(int threads) {
        // Where the system refuses a thread, the pool makes do with those it has.
        for (; threads_ < threads; ++threads_) {
            try {
                std::thread([this, slot = threads_] { work(slot); }).detach();
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    int threads() const { return threads_; }

    void run(int pieces, PieceFn fn, void* context) {
        Job job(fn, context, pieces);
        {
            const std::lock_guard<SpinLock> guard(lock_);
            job.after = jobs_;
            if (jobs_ != nullptr) jobs_->before = &job;
            jobs_ = &job;
        }
        // The calling thread runs a piece itself: at most pieces - 1 sleeping
        // workers are woken (spinning ones see the post at once).
        posted_.advance(pieces - 1);
        for (int piece; (piece = claim(job)) >= 0;) runPiece(job, piece);
        const auto allEnded = [&] { return job.done.load(std::memory_order_acquire) == pieces; };
        // The pieces left run on other threads: this one has nothing else to
        // do, and a wake-up at their end would cost more than the wait.
        if (!spinUntil(allEnded, kCallerSpin)) {
            for (uint32_t ends = ended_.value(); !allEnded(); ends = ended_.value()) ended_.sleepWhile(ends);
        }
        {
            const std::lock_guard<SpinLock> guard(lock_);
            (job.before != nullptr ? job.before->after : jobs_) = job.after;
            if (job.after != nullptr) job.after->before = job.before;
        }
        if (job.error) std::rethrow_exception(job.error);
    }

private:
    // A piece of `job` for this thread, or -1 when all are claimed. Up to 64
    // pieces, a thread takes the piece of its own slot first where it is
    // free: call after call it meets the same piece, and its operands in its
    // caches. Then, like a call of more pieces, the lowest free one.
    static int claim(Job& job) {
        if (job.pieces > 64) {
            if (job.next.load(std::memory_order_relaxed) >= job.pieces) return -1;
            const int piece = job.next.fetch_add(1, std::memory_order_relaxed);
            return piece < job.pieces ? piece : -1;
        }
        const uint64_t all = job.pieces == 64 ? ~uint64_t(0) : (uint64_t(1) << job.pieces) - 1;
        uint64_t taken = job.taken.load(std::memory_order_relaxed);
        const int own = tSlot % job.pieces;
        for (;;) {
            const uint64_t free = all & ~taken;
            if (free == 0) return -1;
            const int piece = (free >> own) & 1 ? own : __builtin_ctzll(free);
            if (job.taken.compare_exchange_weak(taken, taken | uint64_t(1) << piece, std::memory_order_relaxed))
                return piece;
        }
    }

    // A piece of any listed call, or false when every piece is claimed.
    bool claimAny(Job*& job, int& piece) {
        const std::lock_guard<SpinLock> guard(lock_);
        for (Job* j = jobs_; j != nullptr; j = j->after) {
            if ((piece = claim(*j)) >= 0) {
                job = j;
                return true;
            }
        }
        return false;
    }

    void runPiece(Job& job, int piece) {
        if (!job.failed.load(std::memory_order_acquire)) {
            try {
                job.fn(job.context, piece);
            } catch (...) {
                // The first failure stands; what is not started yet does not start.
                if (!job.failed.exchange(true, std::memory_order_acq_rel)) job.error = std::current_exception();
            }
        }
        // The caller may go with its call once the last piece ended: only the
        // pool is touched past the count.
        const int pieces = job.pieces;
        if (job.done.fetch_add(1, std::memory_order_acq_rel) + 1 == pieces) ended_.advance();
    }

    void work(int slot) {
        tSlot = slot;
        for (;;) {
            const uint32_t seen = posted_.value();
            Job* job;
            int piece;
            if (claimAny(job, piece)) {
                runPiece(*job, piece);
                continue;
            }
            if (spinUntil([&] { return posted_.value() != seen; }, kIdleSpin)) continue;
            posted_.sleepWhile(seen);
        }
    }

    int threads_ = 1;  // the workers started and a calling thread
    // Idle workers poll `posted_`: it keeps a cache line of its own.
    alignas(64) WakeWord posted_;  // moves on with each call listed
    alignas(64) SpinLock lock_;
    Job* jobs_ = nullptr;  // the calls with pieces not yet ended, newest first
    WakeWord ended_;       // moves on with each call whose last piece ended
};

// The processors this process may run on: more threads than that only take
// turns on them, and a spinning idle worker then holds a processor that a
// stream's thread or a waiting caller needs.
int processorsAllowed() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// A pool of more than a few threads per processor gains nothing, and one of
// tens of thousands takes the threads that the system has for every process
// of the machine: other programs' thread creation fails while it lives.
constexpr int kThreadsPerProcessor = 4;

int poolSize() {
    const int processors = processorsAllowed();
    const uint64_t asked = platformConfig().workerThreads;
    if (asked == 0) return processors;
    const int bound = kThreadsPerProcessor * processors;
    if (asked > uint64_t(bound)) {
        platformLog(3, "ZQ_PLATFORM_THREADS=%llu asks for more than %d threads per processor this process may run "
                       "on (%d): the pool has %d threads\n",
                    static_cast<unsigned long long>(asked), kThreadsPerProcessor, processors, bound);
        return bound;
    }
    return int(asked);
}

Pool& pool() {
    // Immortal like all platform state: its workers outlive every static.
    static Pool* p = new Pool(poolSize());
    return *p;
}

}  // namespace

void runPieces(int pieces, PieceFn fn, void* context) {
    if (pieces <= 0) return;
    // A single piece is the calling thread's own: the pool's workers are
    // neither woken nor asked.
    if (pieces == 1) return fn(context, 0);
    pool().run(pieces, fn, context);
}

int poolThreads() { return pool().threads(); }

int poolSlot() { return tSlot; }

}  // namespace zqrt
