#include "stream.h"

#include <exception>

#include "log_service.h"

ZQstream_st::ZQstream_st(int dev, zqrt::DeviceState& state)
    : device(dev), state_(state), executor_([this] { drain(); }) {}

ZQstream_st::~ZQstream_st() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    executor_.join();
}

void ZQstream_st::enqueue(zqrt::Task task) {
    pending_.fetch_add(1, std::memory_order_relaxed);
    zqrt::workEnqueued(state_);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void ZQstream_st::synchronize() {
    for (uint64_t n = pending_.load(std::memory_order_acquire); n != 0; n = pending_.load(std::memory_order_acquire))
        pending_.wait(n, std::memory_order_acquire);
}

void ZQstream_st::drain() {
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
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_all();
        zqrt::workFinished(state_);
    }
}
