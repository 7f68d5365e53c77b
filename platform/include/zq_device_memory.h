// Device memory operations: predicated copies and loads, atomics, fences and
// the 64-bit flags that blocks and devices signal each other with.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

#include "zq_device_block.h"
#include "zq_types.h"

namespace zq {

// Predicated global -> shared copy of S bytes per lane (S = 1, 2, 4, 8, 16):
// lane L's bytes land at dst + L*S. A lane whose bit in `pred` is clear reads
// nothing and its destination bytes become zero. Copies complete before the
// call returns, so wait_copies() has nothing left to wait for.
template <size_t S>
void copy_to_shared(void* dst, const Lanes<const void*>& src, LaneMask pred) {
    static_assert(S == 1 || S == 2 || S == 4 || S == 8 || S == 16);
    auto* out = static_cast<std::byte*>(dst);
    for (unsigned l = 0; l < kWaveSize; ++l) {
        if ((pred >> l) & 1u)
            std::memcpy(out + l * S, src[l], S);
        else
            std::memset(out + l * S, 0, S);
    }
}

// Waits until at most `in_flight` copies of the wave are outstanding.
inline void wait_copies(unsigned in_flight = 0) { (void)in_flight; }

// Predicated load (any trivially copyable value of up to 16 bytes, from any
// alignment): with a false predicate no memory is touched and the value is zero.
template <class T>
T load_if(const T* p, bool pred) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 16);
    T value;
    if (pred)
        std::memcpy(static_cast<void*>(&value), p, sizeof(T));
    else
        std::memset(static_cast<void*>(&value), 0, sizeof(T));
    return value;
}

// Atomic additions. The same relaxed atomics serve device scope (global
// memory, blocks of a grid run concurrently) and block scope (shared memory).
// Each returns the old value.
inline float atomic_add(float* p, float v) { return std::atomic_ref<float>(*p).fetch_add(v, std::memory_order_relaxed); }
inline double atomic_add(double* p, double v) {
    return std::atomic_ref<double>(*p).fetch_add(v, std::memory_order_relaxed);
}
// Wraps modulo 2^32.
inline int32_t atomic_add(int32_t* p, int32_t v) {
    return std::atomic_ref<int32_t>(*p).fetch_add(v, std::memory_order_relaxed);
}
inline uint32_t atomic_add(uint32_t* p, uint32_t v) {
    return std::atomic_ref<uint32_t>(*p).fetch_add(v, std::memory_order_relaxed);
}

// Compare-and-swap of a 16-, 32- or 64-bit word; returns the value found.
template <class T>
T atomic_cas(T* p, T expected, T desired) {
    static_assert(std::is_integral_v<T> && (sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));
    std::atomic_ref<T>(*p).compare_exchange_strong(expected, desired, std::memory_order_relaxed);
    return expected;
}

namespace detail {
template <class F>
uint16_t atomic_update16(uint16_t* p, F next) {
    std::atomic_ref<uint16_t> word(*p);
    uint16_t old = word.load(std::memory_order_relaxed);
    while (!word.compare_exchange_weak(old, next(old), std::memory_order_relaxed)) {
    }
    return old;
}
}  // namespace detail

// Half addition, each rounded to half.
inline __half atomic_add(__half* p, __half v) {
    return __half{detail::atomic_update16(&p->bits, [v](uint16_t old) { return (__half{old} + v).bits; })};
}

// bf16 addition by a compare-and-swap loop on the 16-bit entry: widen, add in
// float, narrow with the bf16 rule (bit pattern rounded to nearest even, NaN
// not special).
inline __tova_bfloat16 atomic_add(__tova_bfloat16* p, float v) {
    return __tova_bfloat16{detail::atomic_update16(
        &p->bits, [v](uint16_t old) { return bf16_rule(bf16_to_float(__tova_bfloat16{old}) + v).bits; })};
}

// Device-scope fence: orders this block's memory accesses for other blocks and devices.
inline void device_fence() { std::atomic_thread_fence(std::memory_order_seq_cst); }

// Volatile 64-bit flag words: the store releases everything written before
// it, the load acquires, so a flag seen means the data before it is seen.
inline void flag_store(uint64_t* p, uint64_t v) { std::atomic_ref<uint64_t>(*p).store(v, std::memory_order_release); }
inline uint64_t flag_load(const uint64_t* p) {
    return std::atomic_ref<uint64_t>(*const_cast<uint64_t*>(p)).load(std::memory_order_acquire);
}
// Spins until the flag equals `value`, yielding the host thread on every
// failed poll. No time-out: the writer is expected to come.
inline void flag_wait(const uint64_t* p, uint64_t value) {
    while (flag_load(p) != value) std::this_thread::yield();
}

}  // namespace zq
