// Hand-offs between a thread and the pool's workers that ThreadSanitizer sees.
// For the runtime and the module files only; the library never uses it.
//
// oneTBB orders a parallel loop's iterations after what the starting thread
// did before the loop, and the thread's code after the loop after every
// iteration. The system's oneTBB is not built with ThreadSanitizer, so the tool
// does not see that order, and an iteration's reads of a kernel's operands look
// as if they raced the free that follows the kernel. Every place that hands
// work to the pool marks the order explicitly through one PoolHandoff, which
// the starting thread creates before the work is handed out and which goes
// once the pool is done with it (returned or thrown); each piece of work runs
// between begin() and end() (runHandedOff). Without ThreadSanitizer every call
// is empty.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define ZQ_POOL_HANDOFF_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZQ_POOL_HANDOFF_TSAN 1
#endif
#endif

#ifdef ZQ_POOL_HANDOFF_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace zqpool {

class PoolHandoff {
public:
    // What the starting thread did so far happens before every begin().
    PoolHandoff() { release(); }
    // Every end() happens before what the starting thread does next.
    ~PoolHandoff() { acquire(); }
    PoolHandoff(const PoolHandoff&) = delete;
    PoolHandoff& operator=(const PoolHandoff&) = delete;

    // On the thread running a piece of the work, before it.
    void begin() const { acquire(); }
    // On the thread running a piece of the work, after it.
    void end() const { release(); }

private:
#ifdef ZQ_POOL_HANDOFF_TSAN
    void release() const { __tsan_release(const_cast<char*>(&token_)); }
    void acquire() const { __tsan_acquire(const_cast<char*>(&token_)); }
#else
    void release() const { (void)token_; }
    void acquire() const { (void)token_; }
#endif
    char token_ = 0;
};

// Runs `work` between begin() and end() of `handoff`, also when it throws.
template <class Work>
void runHandedOff(const PoolHandoff& handoff, Work&& work) {
    struct End {
        const PoolHandoff& h;
        ~End() { h.end(); }
    } end{handoff};
    handoff.begin();
    work();
}

}  // namespace zqpool
