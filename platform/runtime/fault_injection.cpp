/*
 * Keeps a table of armed failures keyed by function name. injectFault() arms an entry,
 * injectedFault() counts it down as the function is called and erases it when used up, and
 * clearFaults() drops them all. The mutex guards the map, and the armed flag is changed under it
 * too.
 */
#include "fault_injection.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

#include "zq_testing.h"

namespace zqrt {
namespace {

struct Fault {
    zqError_t code;
    int skip;   // calls that still succeed before the first failure
    int times;  // failing calls left
};

struct FaultTable {
    std::mutex mutex;
    std::unordered_map<std::string, Fault> faults;
    std::atomic<bool> armed{false};
};

FaultTable& table() {
    static FaultTable* t = new FaultTable;  // immortal, like all platform state
    return *t;
}

}  // namespace

std::optional<zqError_t> injectedFault(const char* function) {
    FaultTable& t = table();
    // Keeps the unarmed path to an atomic load, without taking the mutex.
    if (!t.armed.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lock(t.mutex);
    auto it = t.faults.find(function);
    if (it == t.faults.end()) return std::nullopt;
    Fault& f = it->second;
    if (f.skip > 0) {
        --f.skip;
        return std::nullopt;
    }
    const zqError_t code = f.code;
    if (--f.times <= 0) {
        t.faults.erase(it);
        if (t.faults.empty()) t.armed.store(false, std::memory_order_release);
    }
    return code;
}

}  // namespace zqrt

namespace zqtest {

void injectFault(const char* function, zqError_t code, int nth, int times) {
    if (function == nullptr || times < 1) return;
    auto& t = zqrt::table();
    std::lock_guard lock(t.mutex);
    // With nth 3 and times 2, skip is 2: two calls pass, the third and fourth fail, and the entry
    // is erased. An earlier fault for the same function is replaced.
    t.faults[function] = zqrt::Fault{code, nth > 1 ? nth - 1 : 0, times};
    t.armed.store(true, std::memory_order_release);
}

void clearFaults() {
    auto& t = zqrt::table();
    std::lock_guard lock(t.mutex);
    t.faults.clear();
    t.armed.store(false, std::memory_order_release);
}

}  // namespace zqtest
