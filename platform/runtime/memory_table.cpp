/*
 * Hands out aligned host blocks as device or host memory and answers which live block contains an
 * address. One mutex guards an address-ordered map whose entries own their blocks, while the
 * per-device counters are atomics that a release lowers without that mutex. A block enters the map
 * in allocateBlock, is moved out by detachBlock, and is freed when the caller drops the result.
 */
#include "memory_table.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include <sys/mman.h>

#include "device_state.h"
#include "zq_testing.h"

namespace zqrt {
namespace {

constexpr size_t kHugePage = size_t(2) << 20;

struct DeviceMemory {
    std::atomic<size_t> limit{0};
    std::atomic<size_t> liveBytes{0};
    std::atomic<size_t> liveCount{0};
    std::atomic<size_t> totalAllocations{0};
};

struct Entry {
    // The requested byte count, not the rounded one, so range checks stop at what the caller asked
    // for.
    size_t size;
    int device;
    MemoryKind kind;
    OwnedBlock block;
};

struct MemoryTable {
    std::mutex mutex;
    std::map<const std::byte*, Entry> live;
    DeviceMemory devices[kMaxDevices];

    MemoryTable() {
        for (int d = 0; d < deviceCount(); ++d) devices[d].limit = deviceConfig(d)->memoryLimit;
    }

    // The entry containing p; caller holds the mutex.
    std::map<const std::byte*, Entry>::iterator containing(const void* p) {
        const auto* b = static_cast<const std::byte*>(p);
        // Live blocks never overlap, so only the last one starting at or below the address can
        // contain it: with base 0x1000 and size 100, 0x1063 is inside and 0x1064 is not.
        auto it = live.upper_bound(b);
        if (it == live.begin()) return live.end();
        --it;
        return b < it->first + it->second.size ? it : live.end();
    }
};

MemoryTable& table() {
    static MemoryTable* t = new MemoryTable;  // immortal: late frees come from exit-time destructors
    return *t;
}

}  // namespace

void BlockRelease::operator()(std::byte* p) const {
    std::free(p);
    // Host blocks carry device -1, which must not index the counters.
    if (device >= 0) {
        DeviceMemory& m = table().devices[device];
        m.liveBytes.fetch_sub(size, std::memory_order_relaxed);
        m.liveCount.fetch_sub(1, std::memory_order_relaxed);
    }
}

zqError_t allocateBlock(int device, size_t bytes, MemoryKind kind, void** out) {
    if (out == nullptr) return zqErrorInvalidValue;
    if (bytes == 0) {
        *out = nullptr;
        return zqSuccess;
    }
    MemoryTable& t = table();
    const size_t rounded = (bytes + kAllocationAlignment - 1) / kAllocationAlignment * kAllocationAlignment;
    // Near the top of size_t the sum wraps: SIZE_MAX bytes would round to 0.
    if (rounded < bytes) return zqErrorMemoryAllocation;
    // Held from the limit check to the counter update, so two allocations cannot both claim the
    // same remaining room.
    std::lock_guard lock(t.mutex);
    if (kind == MemoryKind::Device) {
        DeviceMemory& m = t.devices[device];
        const size_t limit = m.limit.load(std::memory_order_relaxed);
        // A limit of 0 means unlimited. Testing bytes > limit first keeps the subtraction from
        // wrapping: with limit 1000 and 600 live, 400 bytes pass and 401 fail.
        if (limit != 0 && (bytes > limit || m.liveBytes.load(std::memory_order_relaxed) > limit - bytes))
            return zqErrorMemoryAllocation;
    }
    // Large blocks sit on huge-page boundaries and ask for transparent huge
    // pages: kernels walk a big matrix along its long stride, touching a new
    // 4 KiB page at almost every access, and the address translations would
    // cost more than the reads. The advice may be refused; nothing depends on it.
    const bool huge = rounded >= kHugePage;
    // The size stays a multiple of the alignment passed to aligned_alloc: 300 bytes reserve 512, 3
    // MiB reserve 4 MiB.
    const size_t reserved = huge ? (rounded + kHugePage - 1) / kHugePage * kHugePage : rounded;
    auto* p = static_cast<std::byte*>(std::aligned_alloc(huge ? kHugePage : kAllocationAlignment, reserved));
    if (p == nullptr) return zqErrorMemoryAllocation;
    if (huge) madvise(p, reserved, MADV_HUGEPAGE);
    const int owner = kind == MemoryKind::Device ? device : -1;
    t.live.emplace(p, Entry{bytes, owner, kind, OwnedBlock(p, BlockRelease{owner, bytes})});
    if (owner >= 0) {
        DeviceMemory& m = t.devices[owner];
        m.liveBytes.fetch_add(bytes, std::memory_order_relaxed);
        m.liveCount.fetch_add(1, std::memory_order_relaxed);
        m.totalAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    *out = p;
    return zqSuccess;
}

zqError_t detachBlock(void* p, MemoryKind kind, OwnedBlock* out) {
    MemoryTable& t = table();
    std::lock_guard lock(t.mutex);
    // Matches the exact base only; a pointer into the middle of a block is refused.
    auto it = t.live.find(static_cast<const std::byte*>(p));
    if (it == t.live.end() || it->second.kind != kind) return zqErrorInvalidDevicePointer;
    *out = std::move(it->second.block);
    // The block must be moved out before this, since erasing an entry that still owns it would
    // free the memory.
    t.live.erase(it);
    return zqSuccess;
}

std::optional<Allocation> findAllocation(const void* p) {
    MemoryTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.containing(p);
    if (it == t.live.end()) return std::nullopt;
    return Allocation{it->first, it->second.size, it->second.device, it->second.kind};
}

bool rangeFits(const void* p, size_t n) {
    if (p == nullptr || n == 0) return true;
    const auto a = findAllocation(p);
    if (!a) return true;
    const size_t offset = size_t(static_cast<const std::byte*>(p) - a->base);
    // The offset is below the size, so nothing wraps: at offset 60 of 100 bytes, 40 fit and 41 do
    // not.
    return n <= a->size - offset;
}

size_t memoryLimit(int device) {
    return deviceConfig(device) != nullptr ? table().devices[device].limit.load(std::memory_order_relaxed) : 0;
}

}  // namespace zqrt

namespace zqtest {

void setMemoryLimit(int device, size_t bytes) {
    if (zqrt::deviceConfig(device) != nullptr) zqrt::table().devices[device].limit.store(bytes);
}

AllocStats allocStats(int device) {
    if (zqrt::deviceConfig(device) == nullptr) return {};
    const auto& m = zqrt::table().devices[device];
    // Three separate loads, not one consistent snapshot; the total is never lowered by a release.
    return {m.liveBytes.load(), m.liveCount.load(), m.totalAllocations.load()};
}

}  // namespace zqtest
