// Waiting without a wake-up. Handing work to a sleeping thread costs a wake-up,
// longer than a short product takes, so a thread that expects work or an end
// soon first spins on the pause instruction, then yields, and sleeps (on its
// own terms) only once the bound has passed: an idle thread costs nothing past
// the bound.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace zqrt {

inline constexpr auto kPauseSpin = std::chrono::microseconds(20);
inline constexpr auto kYieldSpin = std::chrono::microseconds(100);
// An idle pool worker or stream executor waits longer for its next piece of
// work: a thread that had gone to sleep costs a wake-up when the work comes,
// which on a virtual machine's halted processors takes 50-150 us. Between the
// grids of calls that last a millisecond or so (the host's wait for one, its
// next call) sleeping workers each cost one at the next grid's start (a
// 4096^2 double-precision product ran 30-40% faster with them awake). An
// executor that slept after kYieldSpin turned a stream of short calls into
// two such wake-ups a call, for good: the waiter gave up spinning while the
// executor woke, and the executor while the waiter woke (8^3 products took
// 280 us instead of 2 in some processes on two processors).
inline constexpr auto kIdleSpin = std::chrono::microseconds(1000);

inline void cpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// True once ready() holds, false when `bound` passed first. betweenRounds()
// runs between rounds of pauses: there a thread that keeps the one it waits
// for off its processor yields to it or moves away.
template <class Ready, class BetweenRounds>
bool spinUntil(Ready ready, BetweenRounds betweenRounds, std::chrono::microseconds bound = kYieldSpin) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (ready()) return true;
            cpuPause();
        }
        betweenRounds();
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited > bound) return false;
        if (waited > kPauseSpin) std::this_thread::yield();
    }
}

template <class Ready>
bool spinUntil(Ready ready, std::chrono::microseconds bound = kYieldSpin) {
    return spinUntil(ready, [] {}, bound);
}

// A lock for a few instructions' worth of bookkeeping between threads that
// run at once: waiting on it never sleeps (a contended mutex would put the
// waiters to sleep and cost a wake-up each).
class SpinLock {
public:
    void lock() {
        for (int spins = 0; held_.exchange(true, std::memory_order_acquire);) {
            while (held_.load(std::memory_order_relaxed)) {
                // The holder may have lost its processor: let it run.
                if (++spins % 1024 == 0) std::this_thread::yield();
                cpuPause();
            }
        }
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

}  // namespace zqrt
