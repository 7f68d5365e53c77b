#include "wake_word.h"

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace zqrt {

// Both sides are sequentially consistent: a sleeper that counted itself in
// before the word moved is woken, and one that counted itself in after sees
// the new value and does not sleep.
void WakeWord::sleepWhile(uint32_t seen) const {
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    if (word_.load(std::memory_order_seq_cst) == seen) {
#if defined(__linux__)
        // The kernel sleeps only while the word still holds `seen`.
        syscall(SYS_futex, &word_, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
#else
        word_.wait(seen, std::memory_order_seq_cst);
#endif
    }
    sleepers_.fetch_sub(1, std::memory_order_release);
}

void WakeWord::advance(int most) {
    word_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
#if defined(__linux__)
    syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, most, nullptr, nullptr, 0);
#else
    if (most == 1)
        word_.notify_one();
    else
        word_.notify_all();
#endif
}

}  // namespace zqrt
