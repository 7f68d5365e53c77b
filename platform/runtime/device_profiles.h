// The emulated devices: the profile table and the configuration read from the
// ZQ_PLATFORM_* variables at first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zqrt {

inline constexpr int kMaxDevices = 8;

struct DeviceConfig {
    std::string profile;   // profile id, e.g. "kelp1000-64m"
    std::string archName;  // may carry a ':' feature suffix
    int major;
    int minor;
    size_t granularity;
    int computeUnits;
    size_t memoryLimit;  // 0 = unlimited
};

struct PlatformConfig {
    std::vector<DeviceConfig> devices;  // empty when the configuration is unusable
    int runtimeVersion;
    uint64_t workerThreads;  // as asked; 0 = one per processor (the pool bounds it)
};

// Built once, at the first use of the platform.
const PlatformConfig& platformConfig();

// The profile of that id, or nullptr (exposed for tests of the table).
const DeviceConfig* findProfile(std::string_view id);

}  // namespace zqrt
