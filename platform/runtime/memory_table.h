// The table of live allocations: device memory (256-byte aligned host memory,
// counted against the device's limit) and platform-registered host memory.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "zq_runtime.h"

namespace zqrt {

inline constexpr size_t kAllocationAlignment = 256;

enum class MemoryKind { Device, Host };

struct Allocation {
    const std::byte* base;
    size_t size;
    int device;  // -1 for host memory
    MemoryKind kind;
};

// Frees a block and takes it off its device's statistics.
struct BlockRelease {
    int device;
    size_t size;
    void operator()(std::byte* p) const;
};
using OwnedBlock = std::unique_ptr<std::byte, BlockRelease>;

// `bytes` == 0 gives success and a null pointer.
zqError_t allocateBlock(int device, size_t bytes, MemoryKind kind, void** out);
// Takes the live allocation based at `p` of that kind off the table; the caller
// frees it by dropping the result. zqErrorInvalidDevicePointer when there is none.
zqError_t detachBlock(void* p, MemoryKind kind, OwnedBlock* out);
// The live allocation containing `p`, if any.
std::optional<Allocation> findAllocation(const void* p);
// False when [p, p + n) starts inside a live allocation and runs past its end.
bool rangeFits(const void* p, size_t n);

size_t memoryLimit(int device);

}  // namespace zqrt
