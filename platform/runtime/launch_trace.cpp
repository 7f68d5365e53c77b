/*
 * Keeps one process-wide list of launch records, filled between the construction and destruction
 * of a LaunchTrace. The flag is read without the mutex, so launches take no lock here while
 * tracing is off. Recording copies the name and argument bytes first and appends under the mutex.
 * Both ends of a LaunchTrace empty the list, so records must be read before it is destroyed.
 */
#include "launch_trace.h"

#include <atomic>
#include <mutex>

namespace zqrt {
namespace {

struct Trace {
    std::atomic<bool> active{false};
    std::mutex mutex;
    std::vector<zqtest::LaunchRecord> records;
};

Trace& trace() {
    static Trace* t = new Trace;  // immortal
    return *t;
}

}  // namespace

bool launchTraceActive() { return trace().active.load(std::memory_order_relaxed); }

void recordLaunch(const char* name, bool module, dim3 grid, dim3 block, size_t sharedBytes, zqStream_t stream,
                  const void* args, size_t argsSize) {
    Trace& t = trace();
    const auto* bytes = static_cast<const uint8_t*>(args);
    zqtest::LaunchRecord r{name != nullptr ? name : "", module, grid, block, sharedBytes, stream,
                           std::vector<uint8_t>(bytes, bytes + argsSize)};
    std::lock_guard lock(t.mutex);
    // Tested again under the lock: the trace may have ended since the caller's check, and a late
    // record must not enter the cleared list.
    if (t.active.load(std::memory_order_relaxed)) t.records.push_back(std::move(r));
}

}  // namespace zqrt

namespace zqtest {

LaunchTrace::LaunchTrace() {
    auto& t = zqrt::trace();
    std::lock_guard lock(t.mutex);
    t.records.clear();
    t.active = true;
}

LaunchTrace::~LaunchTrace() {
    auto& t = zqrt::trace();
    std::lock_guard lock(t.mutex);
    t.active = false;
    t.records.clear();
}

std::vector<LaunchRecord> LaunchTrace::records() const {
    auto& t = zqrt::trace();
    std::lock_guard lock(t.mutex);
    return t.records;
}

void LaunchTrace::clear() {
    auto& t = zqrt::trace();
    std::lock_guard lock(t.mutex);
    t.records.clear();
}

}  // namespace zqtest
