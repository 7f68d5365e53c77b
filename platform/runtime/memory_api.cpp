// Allocation functions of the runtime.
#include <memory>

#include "device_state.h"
#include "fault_injection.h"
#include "memory_table.h"
#include "stream.h"

using namespace zqrt;

namespace {

// Takes the block based at `ptr` off the table and frees it once the work
// queued before the call on `device` (kAllDevices: on every device) has run.
zqError_t freeAfterQueuedWork(void* ptr, MemoryKind kind, int device) {
    const QueuedWork before(device);
    OwnedBlock block;
    if (zqError_t e = detachBlock(ptr, kind, &block)) return e;
    before.wait();
    return zqSuccess;
}

}  // namespace

extern "C" {

zqError_t zqMalloc(void** ptr, size_t bytes) {
    ZQ_FAULT_POINT();
    if (ptr == nullptr) return zqErrorInvalidValue;
    const int device = currentDevice();
    if (zqError_t e = checkDevice(device)) return e;
    return allocateBlock(device, bytes, MemoryKind::Device, ptr);
}

// Waits until no queued work of the owning device can still use the block.
zqError_t zqFree(void* ptr) {
    ZQ_FAULT_POINT();
    if (ptr == nullptr) return zqSuccess;
    const auto a = findAllocation(ptr);
    if (!a || a->base != ptr || a->kind != MemoryKind::Device) return zqErrorInvalidDevicePointer;
    return freeAfterQueuedWork(ptr, MemoryKind::Device, a->device);
}

// The block is usable at once by work enqueued later on `stream`.
zqError_t zqMallocAsync(void** ptr, size_t bytes, zqStream_t stream) {
    ZQ_FAULT_POINT();
    if (ptr == nullptr) return zqErrorInvalidValue;
    StreamRef s;
    if (zqError_t e = resolveStream(stream, &s)) return e;
    return allocateBlock(s->device, bytes, MemoryKind::Device, ptr);
}

// Released in stream order, after the work enqueued before it on `stream`.
// The block leaves the table only together with the queued release: a call
// refused because the stream is going away leaves it allocated and the
// caller's, so that it can be freed again later.
zqError_t zqFreeAsync(void* ptr, zqStream_t stream) {
    ZQ_FAULT_POINT();
    StreamRef s;
    if (zqError_t e = resolveStream(stream, &s)) return e;
    if (ptr == nullptr) return zqSuccess;
    auto block = std::make_unique<OwnedBlock>();
    OwnedBlock* slot = block.get();
    Task release([block = std::move(block)]() mutable { block->reset(); });
    return s->enqueueCommitted(std::move(release), [&] { return detachBlock(ptr, MemoryKind::Device, slot); });
}

zqError_t zqHostMalloc(void** ptr, size_t bytes) {
    ZQ_FAULT_POINT();
    if (ptr == nullptr) return zqErrorInvalidValue;
    return allocateBlock(-1, bytes, MemoryKind::Host, ptr);
}

// Queued copies may still read or write registered host memory: wait for them.
zqError_t zqHostFree(void* ptr) {
    ZQ_FAULT_POINT();
    if (ptr == nullptr) return zqSuccess;
    return freeAfterQueuedWork(ptr, MemoryKind::Host, kAllDevices);
}

zqError_t zqPointerGetAttributes(zqPointerAttributes* attributes, const void* ptr) {
    ZQ_FAULT_POINT();
    if (attributes == nullptr) return zqErrorInvalidValue;
    *attributes = zqPointerAttributes{zqMemoryTypeUnregistered, -1, nullptr, nullptr};
    const auto a = findAllocation(ptr);
    if (!a) return zqSuccess;
    if (a->kind == MemoryKind::Device) {
        *attributes = {zqMemoryTypeDevice, a->device, const_cast<void*>(ptr), nullptr};
    } else {
        *attributes = {zqMemoryTypeHost, currentDevice(), const_cast<void*>(ptr), const_cast<void*>(ptr)};
    }
    return zqSuccess;
}

}  // extern "C"
