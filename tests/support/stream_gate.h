// A built-in kernel that holds its stream until the test opens the gate, so
// that a test can tell that a call returned while earlier work on its stream
// was still running. It gives up after 20 s (and says so), so that a call that
// waits for its stream fails the test instead of hanging it.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <zq_launch.h>
#include <zqblasLt.h>

namespace zqtest_support {

inline std::atomic<bool> gate_open{false};
inline std::atomic<bool> gate_gave_up{false};

inline void HoldStream(zq::Block&, int /*unused*/)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gate_open.load()) {
        if (std::chrono::steady_clock::now() > until) {
            gate_gave_up.store(true);
            return;
        }
        std::this_thread::yield();
    }
}

// Queues the gate, closed, on `stream`.
inline int hold_stream(zqStream_t stream)
{
    gate_open.store(false);
    gate_gave_up.store(false);
    return zq::launch<HoldStream>(dim3(1, 1, 1), dim3(1, 1, 1), 0, stream, 0);
}

// `call` (which enqueues on `stream`) returns while the work queued before it
// on its stream still runs, and the stream then completes.
template <class Call>
void expect_only_enqueues(zqStream_t stream, Call call)
{
    ASSERT_EQ(hold_stream(stream), 0);
    EXPECT_EQ(call(), ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(zqStreamQuery(stream), zqErrorNotReady);
    gate_open.store(true);
    EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess);
    EXPECT_FALSE(gate_gave_up.load()) << "the call waited for the work queued before it";
}

}  // namespace zqtest_support
