/*
 * Answers device questions from the shared platformConfig() and keeps the current ordinal in a
 * thread-local, so one thread's choice never affects another.
 */
#include "device_state.h"

namespace zqrt {
namespace {

thread_local int tCurrentDevice = 0;

}  // namespace

int deviceCount() { return int(platformConfig().devices.size()); }

const DeviceConfig* deviceConfig(int ordinal) {
    const auto& devices = platformConfig().devices;
    return ordinal >= 0 && ordinal < int(devices.size()) ? &devices[size_t(ordinal)] : nullptr;
}

zqError_t checkDevice(int ordinal) {
    if (deviceCount() == 0) return zqErrorNoDevice;
    return deviceConfig(ordinal) != nullptr ? zqSuccess : zqErrorInvalidDevice;
}

int currentDevice() { return tCurrentDevice; }

// Stores any ordinal unchecked; the caller must run checkDevice() first.
void setCurrentDevice(int ordinal) { tCurrentDevice = ordinal; }

}  // namespace zqrt
