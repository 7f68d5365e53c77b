// A stream that a thread of its own keeps destroying and replacing, for tests
// of calls that race the destruction of their stream. Header-only: the platform
// suite, which links nothing of the library, uses it too.
#pragma once

#include <atomic>
#include <thread>

#include <zq_runtime.h>

namespace zqtest_support {

class StreamChurn {
public:
    StreamChurn()
    {
        zqStream_t first = nullptr;
        zqStreamCreate(&first);
        current_.store(first);
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                zqStream_t next = nullptr;
                if (zqStreamCreate(&next) != zqSuccess || zqStreamDestroy(current_.exchange(next)) != zqSuccess)
                    ++failures_;
            }
        });
    }
    ~StreamChurn() { stop(); }
    StreamChurn(const StreamChurn&) = delete;
    StreamChurn& operator=(const StreamChurn&) = delete;

    // The stream of the moment; it may be destroyed at any time.
    zqStream_t current() const { return current_.load(); }
    // Stops replacing and destroys the last stream: from here on, every stream
    // it made is destroyed.
    void stop()
    {
        stop_.store(true);
        if (!thread_.joinable())
            return;
        thread_.join();
        if (zqStreamDestroy(current_.exchange(nullptr)) != zqSuccess)
            ++failures_;
    }
    // Stream creations or destructions that failed.
    int failures() const { return failures_.load(); }

private:
    std::atomic<zqStream_t> current_{nullptr};
    std::atomic<bool> stop_{false};
    std::atomic<int> failures_{0};
    std::thread thread_;
};

}  // namespace zqtest_support
