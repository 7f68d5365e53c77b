#include "stream.h"

#include <exception>
#include <thread>

#include "log_service.h"

namespace {

thread_local const ZQstream_st* tRunningStream = nullptr;

}  // namespace

void ZQstream_st::waitFor(uint64_t ticket) const {
    if (tRunningStream == this) return;
    for (uint64_t done = completed_.load(std::memory_order_acquire); done < ticket;
         done = completed_.load(std::memory_order_acquire))
        completed_.wait(done, std::memory_order_acquire);
}

void ZQstream_st::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
}

void ZQstream_st::drain() {
    const zqrt::RunningOn running(this);
    for (;;) {
        zqrt::Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (const std::exception& e) {
            zqrt::platformLog(4, "work on a stream of device %d failed: %s\n", device, e.what());
        } catch (...) {
            zqrt::platformLog(4, "work on a stream of device %d failed\n", device);
        }
        task = zqrt::Task{};  // what the work owned goes before the work counts as done
        completed_.fetch_add(1, std::memory_order_release);
        completed_.notify_all();
    }
}

namespace zqrt {

StreamRef startStream(int device) {
    auto stream = std::make_shared<ZQstream_st>(device);
    std::thread([stream] { stream->drain(); }).detach();
    return stream;
}

RunningOn::RunningOn(const ZQstream_st* stream) : previous_(tRunningStream) { tRunningStream = stream; }
RunningOn::~RunningOn() { tRunningStream = previous_; }

}  // namespace zqrt
