// The registry of live streams and the per-device default streams, and the
// stream functions of the runtime.
#include <shared_mutex>
#include <system_error>
#include <unordered_map>

#include "device_state.h"
#include "fault_injection.h"
#include "stream.h"
#include "zq_testing.h"

namespace zqrt {
namespace {

struct StreamRegistry {
    std::shared_mutex mutex;
    std::unordered_map<const ZQstream_st*, StreamRef> live;
    // Streams being destroyed: they take no more work, but what they accepted
    // is still running, and a free or a device synchronisation must wait for it.
    std::unordered_map<const ZQstream_st*, StreamRef> dying;
    StreamRef defaults[kMaxDevices];
    std::atomic<int> nullCapture{zqStreamCaptureStatusNone};
};

StreamRegistry& registry() {
    // Immortal: streams and their executors outlive the library's exit-time destructors.
    static StreamRegistry* r = new StreamRegistry;
    return *r;
}

StreamRef defaultStream(int device) {
    StreamRegistry& r = registry();
    {
        std::shared_lock lock(r.mutex);
        if (r.defaults[device]) return r.defaults[device];
    }
    std::unique_lock lock(r.mutex);
    if (!r.defaults[device]) {
        try {
            r.defaults[device] = startStream(device);
        } catch (const std::system_error&) {
            return nullptr;  // no thread for the executor
        }
    }
    return r.defaults[device];
}

}  // namespace

zqError_t resolveStream(zqStream_t handle, StreamRef* out) {
    if (handle == nullptr) {
        const int device = currentDevice();
        if (zqError_t e = checkDevice(device)) return e;
        *out = defaultStream(device);
        return *out ? zqSuccess : zqErrorMemoryAllocation;
    }
    StreamRegistry& r = registry();
    std::shared_lock lock(r.mutex);
    auto it = r.live.find(handle);
    if (it == r.live.end()) return zqErrorInvalidResourceHandle;
    *out = it->second;
    return zqSuccess;
}

QueuedWork::QueuedWork(int device) {
    StreamRegistry& r = registry();
    std::shared_lock lock(r.mutex);
    const auto take = [&](const StreamRef& s) {
        if (s && (device == kAllDevices || s->device == device)) tickets_.emplace_back(s, s->ticket());
    };
    for (const StreamRef& s : r.defaults) take(s);
    for (const auto& entry : r.live) take(entry.second);
    for (const auto& entry : r.dying) take(entry.second);
}

void QueuedWork::wait() const {
    for (const auto& [stream, ticket] : tickets_) stream->waitFor(ticket);
}

zqError_t QueuedWork::takeFailure() const {
    zqError_t first = zqSuccess;
    for (const auto& entry : tickets_)
        if (const zqError_t e = entry.first->takeFailure(); first == zqSuccess) first = e;
    return first;
}

}  // namespace zqrt

using namespace zqrt;

extern "C" {

zqError_t zqStreamCreateWithFlags(zqStream_t* stream, unsigned int /*flags*/) {
    ZQ_FAULT_POINT();
    if (stream == nullptr) return zqErrorInvalidValue;
    const int device = currentDevice();
    if (zqError_t e = checkDevice(device)) return e;
    StreamRef s;
    try {
        s = startStream(device);
    } catch (const std::system_error&) {
        return zqErrorMemoryAllocation;  // no thread for the executor
    }
    StreamRegistry& r = registry();
    std::unique_lock lock(r.mutex);
    r.live.emplace(s.get(), s);
    *stream = s.get();
    return zqSuccess;
}

zqError_t zqStreamCreate(zqStream_t* stream) { return zqStreamCreateWithFlags(stream, 0); }

zqError_t zqStreamDestroy(zqStream_t stream) {
    ZQ_FAULT_POINT();
    if (stream == nullptr) return zqErrorInvalidResourceHandle;
    StreamRef s;
    StreamRegistry& r = registry();
    {
        std::unique_lock lock(r.mutex);
        auto it = r.live.find(stream);
        if (it == r.live.end()) return zqErrorInvalidResourceHandle;
        s = std::move(it->second);
        r.live.erase(it);
        r.dying.emplace(s.get(), s);
    }
    // No more work is accepted, then the work accepted so far finishes (at once
    // when a stream destroys itself from its own work: that work cannot wait for
    // itself). Waiting before refusing would let work slip in after the wait,
    // which nothing could wait for any more: neither this call, nor a device
    // synchronisation, nor a free of the memory that work uses.
    s->stop();
    s->synchronize();
    std::unique_lock lock(r.mutex);
    r.dying.erase(s.get());
    return zqSuccess;
}

zqError_t zqStreamSynchronize(zqStream_t stream) {
    ZQ_FAULT_POINT();
    StreamRef s;
    if (zqError_t e = resolveStream(stream, &s)) return e;
    s->synchronize();
    return s->takeFailure();
}

zqError_t zqStreamQuery(zqStream_t stream) {
    ZQ_FAULT_POINT();
    StreamRef s;
    if (zqError_t e = resolveStream(stream, &s)) return e;
    return s->idle() ? zqSuccess : zqErrorNotReady;
}

zqError_t zqStreamIsCapturing(zqStream_t stream, int* status) {
    ZQ_FAULT_POINT();
    if (status == nullptr) return zqErrorInvalidValue;
    if (stream == nullptr) {
        *status = registry().nullCapture.load();
        return zqSuccess;
    }
    StreamRef s;
    if (zqError_t e = resolveStream(stream, &s)) return e;
    *status = s->captureStatus.load();
    return zqSuccess;
}

// Capture only changes what zqStreamIsCapturing reports; work still runs.
zqError_t zqStreamBeginCapture(zqStream_t stream, int /*mode*/) {
    ZQ_FAULT_POINT();
    if (stream == nullptr) return zqErrorInvalidResourceHandle;
    StreamRef s;
    if (zqError_t e = resolveStream(stream, &s)) return e;
    s->captureStatus.store(zqStreamCaptureStatusActive);
    return zqSuccess;
}

zqError_t zqStreamEndCapture(zqStream_t stream, void** graph) {
    ZQ_FAULT_POINT();
    if (stream == nullptr) return zqErrorInvalidResourceHandle;
    StreamRef s;
    if (zqError_t e = resolveStream(stream, &s)) return e;
    s->captureStatus.store(zqStreamCaptureStatusNone);
    if (graph != nullptr) *graph = nullptr;
    return zqSuccess;
}

zqError_t zqDeviceSynchronize(void) {
    ZQ_FAULT_POINT();
    const int device = currentDevice();
    if (zqError_t e = checkDevice(device)) return e;
    const QueuedWork work(device);
    work.wait();
    return work.takeFailure();
}

}  // extern "C"

namespace zqtest {

void setStreamCapturing(zqStream_t stream, bool capturing) {
    const int status = capturing ? zqStreamCaptureStatusActive : zqStreamCaptureStatusNone;
    if (stream == nullptr) {
        registry().nullCapture.store(status);
        return;
    }
    StreamRef s;
    if (resolveStream(stream, &s) == zqSuccess) s->captureStatus.store(status);
}

}  // namespace zqtest
