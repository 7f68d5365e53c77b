// Test hooks of the CPU platform. The library never calls these; tests and
// benchmarks use them to observe launches and logs and to provoke failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zq_runtime.h"

namespace zqtest {

// ---- logging
struct LogRecord {
    std::string tag;
    int level;
    std::string text;  // exactly as formatted
};

// While alive, every message of every tag at `level` or above is captured, as
// if the threshold were lowered to `level` (shouldLog answers accordingly); the
// output file only gets what the real threshold wants. Process-wide: one at a time.
class ZQ_PLATFORM_API LogCapture {
public:
    explicit LogCapture(int level = 1);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    // Records of one tag ("ZQBLASLT" for the library).
    std::vector<LogRecord> records(std::string_view tag) const;
    // Whether some captured text equals `text` exactly.
    bool contains(std::string_view text) const;
    void clear();
};

// Threshold for all tags: messages at `level` or above are written (0 = off).
ZQ_PLATFORM_API void setLogLevel(int level);

// ---- fault injection
// The `nth` next call (1 = the very next) of the named runtime function, e.g.
// "zqMalloc" or "__zqPushCallConfiguration", returns `code` instead of doing its
// work, `times` times in a row. Every entry point that returns a code can fail so.
// "zqKernelRun" names the running of queued kernels: the nth kernel to run (on
// any stream) fails with `code` instead of running, as a kernel whose host run
// throws does, and its stream answers the failure at the next launch on it or
// synchronisation that covers it.
ZQ_PLATFORM_API void injectFault(const char* function, zqError_t code, int nth = 1, int times = 1);
ZQ_PLATFORM_API void clearFaults();
// The `nth` next kernel launch (built-in or module, on any stream; 1 = the very
// next; 0 disarms) first waits until its stream has run the work queued before
// it, as on a device that has caught up with its queue, so that a failure of
// that work is answered by this launch.
ZQ_PLATFORM_API void catchUpAtLaunch(int nth);
// Makes zqStreamIsCapturing report capture on `stream` (null = the default stream).
ZQ_PLATFORM_API void setStreamCapturing(zqStream_t stream, bool capturing);

// ---- memory
// Per-device limit of live device memory in bytes (0 = unlimited).
ZQ_PLATFORM_API void setMemoryLimit(int device, size_t bytes);
struct AllocStats {
    size_t liveBytes;
    size_t liveCount;
    size_t totalAllocations;
};
ZQ_PLATFORM_API AllocStats allocStats(int device);

// ---- launch trace
struct LaunchRecord {
    std::string name;  // module kernel name, or registered device name of a built-in kernel
    bool module;       // true for zqModuleLaunchKernel
    dim3 grid;
    dim3 block;
    size_t sharedBytes;
    zqStream_t stream;
    std::vector<uint8_t> args;  // packed bytes (module) or the captured argument storage (built-in)
};

// While alive, every accepted launch is recorded. One at a time.
class ZQ_PLATFORM_API LaunchTrace {
public:
    LaunchTrace();
    ~LaunchTrace();
    LaunchTrace(const LaunchTrace&) = delete;
    LaunchTrace& operator=(const LaunchTrace&) = delete;
    std::vector<LaunchRecord> records() const;
    void clear();
};

}  // namespace zqtest
