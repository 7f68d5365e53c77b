// Per-device run-time state shared by memory, streams and launches.
#pragma once

#include <atomic>
#include <cstdint>

#include "device_profiles.h"
#include "zq_runtime.h"

namespace zqrt {

struct DeviceState {
    const DeviceConfig* config = nullptr;
    // Work enqueued on any stream of the device and not yet finished.
    std::atomic<uint64_t> pendingWork{0};
};

int deviceCount();
// nullptr for an ordinal that names no device.
DeviceState* deviceState(int ordinal);
// zqSuccess, zqErrorNoDevice or zqErrorInvalidDevice.
zqError_t checkDevice(int ordinal);
// The calling thread's current device (0 until zqSetDevice).
int currentDevice();
void setCurrentDevice(int ordinal);

// Bookkeeping of queued work, used by every stream.
void workEnqueued(DeviceState& device);
void workFinished(DeviceState& device);
// Returns when no queued work of the device is left.
void waitDeviceIdle(DeviceState& device);

}  // namespace zqrt
