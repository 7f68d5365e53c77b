// Fills and copies. All memory is host memory, so the copy kind only has to be
// valid; where the bytes go and when is decided by where the pointers live:
// pageable host memory is read or written before an asynchronous call returns,
// because callers read results and free sources right after it.
#include <cstring>
#include <memory>
#include <new>

#include "device_state.h"
#include "fault_injection.h"
#include "memory_table.h"
#include "stream.h"

using namespace zqrt;

namespace {

// Synchronous operations first let the queued work of the owning device finish.
void waitForOwner(const void* p) {
    if (const auto a = findAllocation(p); a && a->device >= 0) QueuedWork(a->device).wait();
}

zqError_t checkCopy(void* dst, const void* src, size_t bytes, int kind) {
    if (kind < zqMemcpyHostToHost || kind > zqMemcpyDefault) return zqErrorInvalidMemcpyDirection;
    if (bytes == 0) return zqSuccess;
    if (dst == nullptr || src == nullptr) return zqErrorInvalidValue;
    if (!rangeFits(dst, bytes) || !rangeFits(src, bytes)) return zqErrorInvalidValue;
    return zqSuccess;
}

zqError_t checkFill(void* ptr, size_t bytes) {
    if (bytes == 0) return zqSuccess;
    if (ptr == nullptr || !rangeFits(ptr, bytes)) return zqErrorInvalidValue;
    return zqSuccess;
}

}  // namespace

extern "C" {

zqError_t zqMemset(void* ptr, int value, size_t bytes) {
    ZQ_FAULT_POINT();
    if (zqError_t e = checkFill(ptr, bytes)) return e;
    if (bytes == 0) return zqSuccess;
    waitForOwner(ptr);
    std::memset(ptr, value & 0xFF, bytes);
    return zqSuccess;
}

zqError_t zqMemsetAsync(void* ptr, int value, size_t bytes, zqStream_t stream) {
    ZQ_FAULT_POINT();
    StreamRef s;
    if (zqError_t e = resolveStream(stream, &s)) return e;
    if (zqError_t e = checkFill(ptr, bytes)) return e;
    if (bytes == 0) return zqSuccess;
    return s->enqueue(Task([ptr, value, bytes] { std::memset(ptr, value & 0xFF, bytes); }));
}

// Overlapping ranges are allowed. A copy onto itself is a region probe: the
// range check is its whole effect, and no byte is touched, so probing plain
// host memory never reads past what the caller owns.
zqError_t zqMemcpy(void* dst, const void* src, size_t bytes, int kind) {
    ZQ_FAULT_POINT();
    if (zqError_t e = checkCopy(dst, src, bytes, kind)) return e;
    if (bytes == 0 || dst == src) return zqSuccess;
    waitForOwner(dst);
    waitForOwner(src);
    std::memmove(dst, src, bytes);
    return zqSuccess;
}

zqError_t zqMemcpyAsync(void* dst, const void* src, size_t bytes, int kind, zqStream_t stream) {
    ZQ_FAULT_POINT();
    StreamRef s;
    if (zqError_t e = resolveStream(stream, &s)) return e;
    if (zqError_t e = checkCopy(dst, src, bytes, kind)) return e;
    if (bytes == 0) return zqSuccess;
    if (!findAllocation(dst)) {
        // Into pageable memory: complete, in stream order, before returning.
        s->synchronize();
        std::memmove(dst, src, bytes);
        return zqSuccess;
    }
    if (!findAllocation(src)) {
        // From pageable memory: take the bytes now, write them in stream order.
        std::unique_ptr<std::byte[]> staged(new (std::nothrow) std::byte[bytes]);
        if (!staged) return zqErrorMemoryAllocation;
        std::memcpy(staged.get(), src, bytes);
        return s->enqueue(Task([dst, bytes, staged = std::move(staged)] { std::memcpy(dst, staged.get(), bytes); }));
    }
    return s->enqueue(Task([dst, src, bytes] { std::memmove(dst, src, bytes); }));
}

}  // extern "C"
