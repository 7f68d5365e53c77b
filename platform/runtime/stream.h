// Streams: in-order queues, each drained by its own executor thread, so that
// streams and devices make progress independently of each other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "device_state.h"
#include "task.h"
#include "zq_runtime.h"

struct ZQstream_st {
public:
    ZQstream_st(int device, zqrt::DeviceState& state);
    // Finishes the queued work, then stops the executor.
    ~ZQstream_st();
    ZQstream_st(const ZQstream_st&) = delete;
    ZQstream_st& operator=(const ZQstream_st&) = delete;

    void enqueue(zqrt::Task task);
    // Returns when everything enqueued before the call has run.
    void synchronize();
    bool idle() const { return pending_.load(std::memory_order_acquire) == 0; }

    const int device;
    std::atomic<int> captureStatus{zqStreamCaptureStatusNone};

private:
    void drain();

    zqrt::DeviceState& state_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<zqrt::Task> queue_;
    bool stopping_ = false;
    std::atomic<uint64_t> pending_{0};
    std::thread executor_;
};

namespace zqrt {

using StreamRef = std::shared_ptr<ZQstream_st>;

// The live stream behind a handle; null is the current device's default stream.
// Dead or forged handles give zqErrorInvalidResourceHandle and are never dereferenced.
zqError_t resolveStream(zqStream_t handle, StreamRef* out);

}  // namespace zqrt
