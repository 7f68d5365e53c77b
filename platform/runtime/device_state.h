// The devices of the process and the calling thread's current device.
#pragma once

#include "device_profiles.h"
#include "zq_runtime.h"

namespace zqrt {

int deviceCount();
// The configuration of that device, or nullptr for an ordinal that names none.
const DeviceConfig* deviceConfig(int ordinal);
// zqSuccess, zqErrorNoDevice or zqErrorInvalidDevice.
zqError_t checkDevice(int ordinal);
// The calling thread's current device (0 until zqSetDevice).
int currentDevice();
void setCurrentDevice(int ordinal);

}  // namespace zqrt
