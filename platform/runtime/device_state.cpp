#include "device_state.h"

#include <memory>

namespace zqrt {
namespace {

struct Devices {
    std::unique_ptr<DeviceState[]> states;
    int count = 0;
};

Devices& devices() {
    static Devices* d = [] {
        auto* all = new Devices;  // immortal
        const auto& configs = platformConfig().devices;
        all->count = int(configs.size());
        all->states = std::make_unique<DeviceState[]>(configs.size());
        for (size_t i = 0; i < configs.size(); ++i) all->states[i].config = &configs[i];
        return all;
    }();
    return *d;
}

thread_local int tCurrentDevice = 0;

}  // namespace

int deviceCount() { return devices().count; }

DeviceState* deviceState(int ordinal) {
    Devices& d = devices();
    return ordinal >= 0 && ordinal < d.count ? &d.states[ordinal] : nullptr;
}

zqError_t checkDevice(int ordinal) {
    if (deviceCount() == 0) return zqErrorNoDevice;
    return deviceState(ordinal) != nullptr ? zqSuccess : zqErrorInvalidDevice;
}

int currentDevice() { return tCurrentDevice; }

void setCurrentDevice(int ordinal) { tCurrentDevice = ordinal; }

void workEnqueued(DeviceState& device) { device.pendingWork.fetch_add(1, std::memory_order_relaxed); }

void workFinished(DeviceState& device) {
    if (device.pendingWork.fetch_sub(1, std::memory_order_acq_rel) == 1) device.pendingWork.notify_all();
}

void waitDeviceIdle(DeviceState& device) {
    for (uint64_t n = device.pendingWork.load(std::memory_order_acquire); n != 0;
         n = device.pendingWork.load(std::memory_order_acquire))
        device.pendingWork.wait(n, std::memory_order_acquire);
}

}  // namespace zqrt
