// The block a kernel body runs for: coordinates, the block's threads grouped in
// waves of 64 lanes, per-lane values, shared memory and barriers.
//
// A kernel body is ordinary C++ that runs once per block on one host thread. It
// handles the block's threads explicitly: a loop over the threads (or over the
// waves and their lanes) between two barriers is one phase of every thread, so a
// barrier is simply the boundary between two such loops. Lanes of a wave act in
// lockstep because a wave-level operation reads the values every lane produced
// in the loop before it.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "zq_launch_abi.h"
#include "zq_types.h"

namespace zq {

inline constexpr unsigned kWaveSize = 64;
inline constexpr unsigned kRowSize = 16;  // a wave is four rows of 16 lanes
inline constexpr unsigned kMaxBlockThreads = 1024;
inline constexpr size_t kMaxStaticShared = 32768;

// One bit per lane of a wave, bit l = lane l.
using LaneMask = uint64_t;
inline constexpr LaneMask kAllLanes = ~LaneMask(0);

// One value per lane of a wave. Lanes that do not exist or have exited hold
// values nobody reads.
template <class T>
struct Lanes {
    T v[kWaveSize];

    constexpr T& operator[](unsigned lane) { return v[lane]; }
    constexpr const T& operator[](unsigned lane) const { return v[lane]; }

    static constexpr Lanes splat(const T& x) {
        Lanes out;
        for (unsigned l = 0; l < kWaveSize; ++l) out.v[l] = x;
        return out;
    }
};

// A thread of the block: linear index (x fastest) and its coordinates.
struct ThreadIndex {
    unsigned linear;
    unsigned x, y, z;

    constexpr unsigned lane() const { return linear % kWaveSize; }
    constexpr unsigned wave() const { return linear / kWaveSize; }
};

// A wave as seen by wave-level code: its uniform index and the mask of lanes
// that exist and have not exited.
struct Wave {
    unsigned index;
    LaneMask exec;

    constexpr unsigned first_thread() const { return index * kWaveSize; }
    constexpr bool active(unsigned lane) const { return (exec >> lane) & 1u; }
};

// Per-thread values that live across phases (the threads' registers): one
// Lanes per wave, addressed by thread or by wave.
template <class T>
struct PerThread {
    std::array<Lanes<T>, kMaxBlockThreads / kWaveSize> waves;

    T& operator[](const ThreadIndex& t) { return waves[t.wave()][t.lane()]; }
    const T& operator[](const ThreadIndex& t) const { return waves[t.wave()][t.lane()]; }
    Lanes<T>& operator[](const Wave& w) { return waves[w.index]; }
    const Lanes<T>& operator[](const Wave& w) const { return waves[w.index]; }
};

class Block {
public:
    // `shared` holds kMaxStaticShared bytes of static shared memory followed by
    // the launch's dynamic shared bytes, aligned to 64.
    Block(const zqBlockCoord& coord, std::byte* shared)
        : blockIdx(coord.blockIdx), gridDim(coord.gridDim), blockDim(coord.blockDim),
          shared_(shared), dynamic_bytes_(coord.dynamicSharedBytes),
          threads_(coord.blockDim.x * coord.blockDim.y * coord.blockDim.z) {
        for (unsigned w = 0; w < num_waves(); ++w) {
            const unsigned lanes = threads_ - w * kWaveSize;
            live_[w] = lanes >= kWaveSize ? kAllLanes : ((LaneMask(1) << lanes) - 1);
        }
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    const dim3 blockIdx, gridDim, blockDim;

    unsigned num_threads() const { return threads_; }
    unsigned num_waves() const { return (threads_ + kWaveSize - 1) / kWaveSize; }

    ThreadIndex thread(unsigned linear) const {
        const unsigned x = linear % blockDim.x, yz = linear / blockDim.x;
        return {linear, x, yz % blockDim.y, yz / blockDim.y};
    }

    // The block's static shared memory as one object of the kernel's type (a
    // struct or array of at most 32 KiB). Every call answers the same storage;
    // its contents are undefined until the kernel writes them.
    template <class T>
    T& shared() {
        static_assert(sizeof(T) <= kMaxStaticShared, "static shared memory is limited to 32 KiB per block");
        static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
        static_assert(alignof(T) <= 64);
        return *std::launder(reinterpret_cast<T*>(shared_));
    }
    // Dynamic shared memory of the launch: dynamic_shared_bytes() bytes.
    template <class T>
    T* dynamic_shared() {
        static_assert(alignof(T) <= 64);
        return std::launder(reinterpret_cast<T*>(shared_ + kMaxStaticShared));
    }
    size_t dynamic_shared_bytes() const { return dynamic_bytes_; }

    // Runs f(ThreadIndex) for every live thread in ascending linear order.
    template <class F>
    void for_each_thread(F&& f) {
        unsigned x = 0, y = 0, z = 0;
        for (unsigned linear = 0; linear < threads_; ++linear) {
            if (live(linear)) f(ThreadIndex{linear, x, y, z});
            if (++x == blockDim.x) {
                x = 0;
                if (++y == blockDim.y) y = 0, ++z;
            }
        }
    }
    // Runs f(Wave) for every wave with at least one live lane, in order.
    template <class F>
    void for_each_wave(F&& f) {
        for (unsigned w = 0; w < num_waves(); ++w)
            if (live_[w] != 0) f(Wave{w, live_[w]});
    }

    // The thread returns from the kernel: later phases skip it and it does not
    // count at barriers.
    void exit(const ThreadIndex& t) { live_[t.wave()] &= ~(LaneMask(1) << t.lane()); }
    void exit_lanes(const Wave& w, LaneMask lanes) { live_[w.index] &= ~lanes; }

    bool live(unsigned linear) const { return (live_[linear / kWaveSize] >> (linear % kWaveSize)) & 1u; }
    LaneMask live_lanes(unsigned wave) const { return live_[wave]; }
    unsigned live_threads() const {
        unsigned n = 0;
        for (LaneMask m : live_) n += unsigned(std::popcount(m));
        return n;
    }

    // Block barrier with block-scope release before and acquire after. Every
    // live thread has finished the phase before the barrier when the next phase
    // starts, because phases are consecutive loops on this thread; the barrier
    // only keeps the compiler from moving memory accesses across it.
    void barrier() const { std::atomic_signal_fence(std::memory_order_seq_cst); }

private:
    std::byte* shared_;
    size_t dynamic_bytes_;
    unsigned threads_;
    std::array<LaneMask, kMaxBlockThreads / kWaveSize> live_{};
};

// Block-scope fence: the block runs on one host thread, so ordering against
// the compiler is all it needs.
inline void block_fence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

}  // namespace zq
