// Calls queued behind a kernel that failed on their stream. A kernel that
// traps (as one does that meets an index outside its buffers, which only the
// device can see) fails its launch, and its stream runs none of the kernels
// queued behind it until the failure is answered, once: by the next launch on
// the stream or by a synchronisation. A call that meets such a stream answers
// the failure exactly once, by its own status or by leaving it to the next
// synchronisation, and leaves the caller's buffers as they were.
#pragma once

#include <gtest/gtest.h>
#include <zq_launch.h>
#include <zq_testing.h>
#include <zq_trap.h>
#include <zqblasLt.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "support/stream_gate.h"

namespace zqtest_support {

inline void TrapKernel(zq::Block&, int /*unused*/)
{
    __zqTrap();
}

// A handle with the library's own device memory, on a stream of its own.
struct HandleOnStream {
    HandleOnStream()
    {
        EXPECT_EQ(zqStreamCreate(&stream), zqSuccess);
        EXPECT_EQ(zqblasLtCreateWithMem(&handle), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(zqblasLtSetStream(handle, stream), ZQBLAS_STATUS_SUCCESS);
    }
    ~HandleOnStream()
    {
        EXPECT_EQ(zqblasLtDestroy(handle), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
    }
    HandleOnStream(const HandleOnStream&) = delete;
    HandleOnStream& operator=(const HandleOnStream&) = delete;

    zqStream_t stream = nullptr;
    zqblasLtHandle_t handle = nullptr;
};

// Device memory of `bytes`, every byte `fill`.
struct DeviceBytes {
    DeviceBytes(size_t n, unsigned char fill) : bytes(n)
    {
        EXPECT_EQ(zqMalloc(&ptr, n), zqSuccess);
        EXPECT_EQ(zqMemset(ptr, fill, n), zqSuccess);
    }
    ~DeviceBytes() { zqFree(ptr); }
    DeviceBytes(const DeviceBytes&) = delete;
    DeviceBytes& operator=(const DeviceBytes&) = delete;

    void* ptr = nullptr;
    size_t bytes;
};

// Device memory that a call which failed must leave as it was.
struct Watched {
    const void* data;
    size_t bytes;
};

inline std::vector<std::vector<unsigned char>> snapshot(const std::vector<Watched>& watched)
{
    std::vector<std::vector<unsigned char>> bytes;
    for (const Watched& w : watched) {
        bytes.emplace_back(w.bytes);
        EXPECT_EQ(zqMemcpy(bytes.back().data(), w.data, w.bytes, zqMemcpyDeviceToHost), zqSuccess);
    }
    return bytes;
}

inline void restore(const std::vector<Watched>& watched, const std::vector<std::vector<unsigned char>>& bytes)
{
    for (size_t i = 0; i < watched.size(); ++i)
        EXPECT_EQ(zqMemcpy(const_cast<void*>(watched[i].data), bytes[i].data(), watched[i].bytes,
                           zqMemcpyHostToDevice),
                  zqSuccess);
}

// Opens the gate once `trace` holds `launches` launches, so that the kernel
// queued behind the gate runs only after they were made.
class GateOpener {
public:
    GateOpener(const zqtest::LaunchTrace& trace, size_t launches)
        : thread_([&trace, launches] {
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              while (trace.records().size() < launches && std::chrono::steady_clock::now() < until)
                  std::this_thread::yield();
              gate_open.store(true);
          })
    {
    }
    ~GateOpener() { thread_.join(); }
    GateOpener(const GateOpener&) = delete;
    GateOpener& operator=(const GateOpener&) = delete;

private:
    std::thread thread_;
};

// `call` enqueues its work on `stream` and answers a status. It runs once on
// the clean stream, which counts its launches L (and must succeed; what it
// wrote is then undone), and then behind a trapped kernel once for each launch
// that can meet the trap, a = 0 .. L. The trap waits behind a held stream:
//   a = 0: the stream is held until the call has queued all its work, so the
//          call answers success and the next synchronisation answers the trap
//          (719); every launch of the call is queued behind it and none runs;
//   a = n: the stream is let go once the call has made n - 1 launches, which
//          wait behind the trap and never run, and the n-th launch catches up
//          with the stream and answers the trap: the call answers 14 and
//          launches nothing after it; the next synchronisation answers 0.
// Either way the synchronisation after that answers 0, and every watched range
// holds the bytes it held before the call. A call that waits for its stream
// before its first launch (it reads device memory on the host) meets the trap
// there whatever is held: `waitsFirst` runs only a = 1.
template <class Call>
void expect_failure_answered_once(zqStream_t stream, const std::vector<Watched>& watched, Call&& call,
                                  bool waitsFirst = false)
{
    const auto before = snapshot(watched);
    size_t launches = 0;
    {
        zqtest::LaunchTrace trace;
        ASSERT_EQ(call(), ZQBLAS_STATUS_SUCCESS) << "on a clean stream";
        ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess) << "on a clean stream";
        launches = trace.records().size();
    }
    ASSERT_GT(launches, 0u) << "the call launches nothing to meet the trap";
    restore(watched, before);
    for (size_t answer = waitsFirst ? 1 : 0; answer <= (waitsFirst ? 1 : launches); ++answer) {
        const std::string what = answer == 0 ? "answered by the synchronisation"
                                             : "answered by launch " + std::to_string(answer) + " of " +
                                                   std::to_string(launches);
        SCOPED_TRACE(what);
        ASSERT_EQ(hold_stream(stream), 0);
        ASSERT_EQ(zq::launch<TrapKernel>(dim3(1), dim3(1), 0, stream, 0), 0);
        zqblasStatus_t status;
        size_t made = 0;
        {
            zqtest::LaunchTrace trace;
            if (answer == 0) {
                status = call();
            } else {
                const GateOpener opener(trace, answer - 1);
                zqtest::catchUpAtLaunch(static_cast<int>(answer));
                status = call();
                zqtest::catchUpAtLaunch(0);
            }
            gate_open.store(true);
            made = trace.records().size();
        }
        const zqError_t first = zqStreamSynchronize(stream);
        const zqError_t second = zqStreamSynchronize(stream);
        EXPECT_FALSE(gate_gave_up.load()) << "the call waited for the work queued before it";
        if (answer == 0) {
            EXPECT_EQ(status, ZQBLAS_STATUS_SUCCESS);
            EXPECT_EQ(first, zqErrorLaunchFailure);
            EXPECT_EQ(made, launches) << "the call queues all its work";
        } else {
            EXPECT_EQ(status, ZQBLAS_STATUS_INTERNAL_ERROR);
            EXPECT_EQ(first, zqSuccess) << "the call answered the failure";
            EXPECT_EQ(made, answer - 1) << "launched after the failure it answered";
        }
        EXPECT_EQ(second, zqSuccess) << "answered once";
        const auto after = snapshot(watched);
        for (size_t i = 0; i < watched.size(); ++i)
            EXPECT_TRUE(after[i] == before[i]) << "watched range " << i << " was written";
        restore(watched, before);
    }
}

}  // namespace zqtest_support
