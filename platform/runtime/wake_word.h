// A word that threads sleep on until it moves on, with a futex of its own.
//
// The standard library's wait on a 64-bit atomic sleeps on one of sixteen
// words that it shares, by address, between every such atomic of the process,
// and a notify of one of them wakes all the sleepers of that shared word: the
// end of each piece of work on a stream then woke every idle pool worker whose
// counter happened to share it, fourteen wake-ups per call that took the
// processors from the stream's executor and its waiter. A WakeWord wakes only
// its own sleepers, and makes no system call while none sleeps.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

namespace zqrt {

class WakeWord {
public:
    // Read it before testing what it guards: a move after that test makes
    // sleepWhile() return.
    uint32_t value() const { return word_.load(std::memory_order_seq_cst); }
    // Sleeps while the word still holds `seen` (it may also return early:
    // callers test their condition again).
    void sleepWhile(uint32_t seen) const;
    // Moves the word on and wakes up to `most` of its sleepers. Whatever the
    // caller changed before is seen by a sleeper that returns.
    void advance(int most = INT_MAX);

private:
    std::atomic<uint32_t> word_{0};
    mutable std::atomic<int> sleepers_{0};
};

}  // namespace zqrt
