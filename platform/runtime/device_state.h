// Per-device run-time state shared by memory, streams and launches.
#pragma once

#include "device_profiles.h"
#include "zq_runtime.h"

namespace zqrt {

struct DeviceState {
    const DeviceConfig* config = nullptr;
};

int deviceCount();
// nullptr for an ordinal that names no device.
DeviceState* deviceState(int ordinal);
// zqSuccess, zqErrorNoDevice or zqErrorInvalidDevice.
zqError_t checkDevice(int ordinal);
// The calling thread's current device (0 until zqSetDevice).
int currentDevice();
void setCurrentDevice(int ordinal);

}  // namespace zqrt
