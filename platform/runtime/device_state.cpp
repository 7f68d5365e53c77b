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

}  // namespace zqrt
