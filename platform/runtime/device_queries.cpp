// Device selection and device queries.
#include <algorithm>
#include <cstring>

#include "device_state.h"
#include "fault_injection.h"
#include "memory_table.h"

using namespace zqrt;

namespace {

constexpr size_t kSharedMemPerBlock = 65536;
constexpr int kMaxThreadsPerBlock = 1024;
constexpr int kWaveSize = 64;
constexpr size_t kNominalGlobalMem = size_t(64) << 30;

// Text longer than 255 bytes is cut to leave room for the terminator, so dst is a terminated
// string for any input.
void copyText(char (&dst)[256], const std::string& text) {
    const size_t n = std::min(text.size(), sizeof dst - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

}  // namespace

extern "C" {

zqError_t zqGetDeviceCount(int* count) {
    ZQ_FAULT_POINT();
    if (count == nullptr) return zqErrorInvalidValue;
    *count = deviceCount();
    // A platform without devices is reported twice over: the count is stored as 0 and the call
    // also returns zqErrorNoDevice.
    return *count == 0 ? zqErrorNoDevice : zqSuccess;
}

zqError_t zqGetDevice(int* device) {
    ZQ_FAULT_POINT();
    if (device == nullptr) return zqErrorInvalidValue;
    if (deviceCount() == 0) return zqErrorNoDevice;
    *device = currentDevice();
    return zqSuccess;
}

zqError_t zqSetDevice(int device) {
    ZQ_FAULT_POINT();
    // Checked before it is stored, because setCurrentDevice() takes any ordinal; a rejected one
    // leaves the thread's device as it was.
    if (zqError_t e = checkDevice(device)) return e;
    setCurrentDevice(device);
    return zqSuccess;
}

zqError_t zqDeviceGetAttribute(int* value, int attr, int device) {
    ZQ_FAULT_POINT();
    if (value == nullptr) return zqErrorInvalidValue;
    // This check also makes the dereference below valid: deviceConfig() gives nullptr for exactly
    // the ordinals that checkDevice() rejects.
    if (zqError_t e = checkDevice(device)) return e;
    const DeviceConfig& c = *deviceConfig(device);
    switch (attr) {
        case zqDevAttrComputeCapabilityMajor: *value = c.major; return zqSuccess;
        case zqDevAttrComputeCapabilityMinor: *value = c.minor; return zqSuccess;
        // Only the two version attributes are answered; for others *value keeps what the caller
        // had in it.
        default: return zqErrorInvalidValue;
    }
}

zqError_t zqGetDeviceProperties(zqDeviceProp_t* prop, int device) {
    ZQ_FAULT_POINT();
    if (prop == nullptr) return zqErrorInvalidValue;
    if (zqError_t e = checkDevice(device)) return e;
    const DeviceConfig& c = *deviceConfig(device);
    const size_t limit = memoryLimit(device);
    *prop = zqDeviceProp_t{};
    // The name carries the profile id and archName the architecture, so kelp1000-64m reports
    // "kelp1000-64m (CPU platform)" and, unless overridden, "kelp1000".
    copyText(prop->name, c.profile + " (CPU platform)");
    copyText(prop->archName, c.archName);
    // A limit of 0 means none is set, and 64 GiB is reported instead.
    prop->totalGlobalMem = limit != 0 ? limit : kNominalGlobalMem;
    prop->sharedMemPerBlock = kSharedMemPerBlock;
    prop->multiProcessorCount = c.computeUnits;
    prop->major = c.major;
    prop->minor = c.minor;
    prop->warpSize = kWaveSize;
    prop->maxThreadsPerBlock = kMaxThreadsPerBlock;
    prop->maxThreadsDim[0] = prop->maxThreadsDim[1] = prop->maxThreadsDim[2] = kMaxThreadsPerBlock;
    prop->maxGridSize[0] = prop->maxGridSize[1] = prop->maxGridSize[2] = 0x7FFFFFFF;
    prop->clockRate = 1000000;  // kHz
    return zqSuccess;
}

zqError_t zqMemGetAllocationGranularity(size_t* granularity, const zqMemAllocationProp* prop, int option) {
    ZQ_FAULT_POINT();
    if (granularity == nullptr || prop == nullptr || (option != 0 && option != 1)) return zqErrorInvalidValue;
    if (prop->type != 1 || prop->location.type != 1) return zqErrorInvalidValue;
    if (zqError_t e = checkDevice(prop->location.id)) return e;
    // Minimum (0) and recommended (1) granularity are the same page size here.
    *granularity = deviceConfig(prop->location.id)->granularity;
    return zqSuccess;
}

// There is no device check here: the version is set before the device list is read, so it is
// answered even when the configuration has no devices.
zqError_t zqRuntimeGetVersion(int* version) {
    ZQ_FAULT_POINT();
    if (version == nullptr) return zqErrorInvalidValue;
    *version = platformConfig().runtimeVersion;
    return zqSuccess;
}

}  // extern "C"
