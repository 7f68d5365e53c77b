// Built-in kernels registered by hand, as the launch kit would, for tests of
// the runtime's launch path.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "zq_runtime.h"

namespace zqtest_kernels {

template <class Args>
void packOne(void** args, void* storage) {
    std::memcpy(storage, args[0], sizeof(Args));
}

template <class Args, void (*Body)(const Args&, const zqBlockCoord&)>
void runOne(const void* storage, const zqBlockCoord& coord) {
    Body(*static_cast<const Args*>(storage), coord);
}

// Registers a kernel whose single parameter is an `Args` record; the returned
// address is its kernel handle. One registration per template instance: a
// body run with other flags is another instance.
template <class Args, void (*Body)(const Args&, const zqBlockCoord&), unsigned Flags = 0>
const void* handKernel(const char* name) {
    static char handle;
    static const bool registered = [&] {
        void** bundle = __zqRegisterFatBinary(&handle);
        static const zqKernelInfo info{name, sizeof(Args), alignof(Args), &packOne<Args>, &runOne<Args, Body>, Flags};
        __zqRegisterFunction(bundle, &handle, name, &info);
        return true;
    }();
    (void)registered;
    return &handle;
}

template <class Args>
int launch(const void* kernel, dim3 grid, dim3 block, Args args, zqStream_t stream) {
    void* params[] = {&args};
    return zqLaunchKernel(kernel, grid, block, params, 0, stream);
}

inline uint64_t linearBlock(const zqBlockCoord& c) {
    return c.blockIdx.x + uint64_t(c.gridDim.x) * (c.blockIdx.y + uint64_t(c.gridDim.y) * c.blockIdx.z);
}

// A flag wait as device code does it: acquire loads with a yield per poll.
inline void waitFlag(uint64_t* flag, uint64_t value) {
    while (std::atomic_ref<uint64_t>(*flag).load(std::memory_order_acquire) != value) std::this_thread::yield();
}
inline void setFlag(uint64_t* flag, uint64_t value) {
    std::atomic_ref<uint64_t>(*flag).store(value, std::memory_order_release);
}

// Appends the linear block index to `order` (one slot per block, claimed by `next`).
struct RecordArgs {
    int64_t* order;
    std::atomic<int>* next;
    int64_t offset;
};
inline void recordBody(const RecordArgs& a, const zqBlockCoord& c) {
    a.order[a.next->fetch_add(1)] = a.offset + int64_t(linearBlock(c));
}
inline const void* recordKernel() { return handKernel<RecordArgs, &recordBody>("record_blocks"); }
inline const void* serialRecordKernel() {
    return handKernel<RecordArgs, &recordBody, ZQ_KERNEL_WAITS_ON_PEERS>("record_blocks_serial");
}

// Block 0 publishes `set` (when non-null); every block then waits for `wait`.
struct FlagArgs {
    uint64_t* wait;
    uint64_t waitValue;
    uint64_t* set;
    uint64_t setValue;
};
inline void flagBody(const FlagArgs& a, const zqBlockCoord& c) {
    if (linearBlock(c) == 0 && a.set != nullptr) setFlag(a.set, a.setValue);
    if (a.wait != nullptr) waitFlag(a.wait, a.waitValue);
}
inline const void* flagKernel() {
    return handKernel<FlagArgs, &flagBody, ZQ_KERNEL_WAITS_ON_PEERS>("flag_exchange");
}

}  // namespace zqtest_kernels
