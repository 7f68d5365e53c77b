/*
 * Builds the process's one platform configuration from environment variables. platformConfig()
 * calls readConfig() on first use, which splits the requested ids, copies each one's row out of
 * the built-in table through findProfile() and lets applyOverrides() change the copy. The device
 * list is stored only after every device has passed, so a rejected setting leaves it empty while
 * the runtime version and thread count are already filled in.
 */
#include "device_profiles.h"

#include <cstdio>

#include "env_config.h"
#include "log_service.h"

namespace zqrt {
namespace {

constexpr size_t k2M = 2097152;
constexpr size_t k64M = 67108864;
constexpr int kDefaultRuntimeVersion = 10200;

// id, arch name, major, minor, granularity, compute units
const DeviceConfig kProfiles[] = {
    {"kelp1000", "kelp1000", 10, 0, k2M, 104, 0},
    {"kelp1000-64m", "kelp1000", 10, 0, k64M, 104, 0},
    {"kelp1002", "kelp1002", 10, 2, k2M, 104, 0},
    {"kelp1004", "kelp1004", 10, 4, k2M, 104, 0},
    {"kelp1020", "kelp1020", 10, 20, k2M, 56, 0},
    {"kelp1088", "kelp1088", 10, 88, k2M, 104, 0},
    {"kelp1088-64m", "kelp1088", 10, 88, k64M, 104, 0},
    {"kelp1089", "kelp1089", 10, 89, k2M, 104, 0},
    {"kelp1089-64m", "kelp1089", 10, 89, k64M, 104, 0},
    {"kelp1500", "kelp1500", 15, 0, k2M, 32, 0},
    {"kelp1501", "kelp1501", 15, 1, k2M, 32, 0},
    {"kelp1502", "kelp1502", 15, 2, k2M, 32, 0},
    {"kelp1503", "kelp1503", 15, 3, k2M, 32, 0},
    {"kelp1505", "kelp1505", 15, 5, k2M, 32, 0},
    {"kelp1520", "kelp1520", 15, 20, k2M, 28, 0},
    {"kelp1521", "kelp1521", 15, 21, k2M, 28, 0},
    {"kelp1523", "kelp1523", 15, 23, k2M, 28, 0},
    {"kelp1600", "kelp1600", 16, 0, k2M, 32, 0},
    {"kelp1605", "kelp1605", 16, 5, k2M, 32, 0},
    {"kelp1200", "kelp1200", 12, 0, k2M, 64, 0},
};

// Empty pieces are kept: "a,,b" gives three parts and "a," gives "a" and an empty one. Text
// without a comma gives one part, so the result always has at least one element.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string::npos ? text.size() : comma;
        parts.push_back(text.substr(start, end - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// Applies the variables that override single profile parameters on every device.
bool applyOverrides(DeviceConfig& d) {
    if (auto cc = envString("ZQ_PLATFORM_CC")) {
        int major = 0, minor = 0;
        char tail = 0;
        // The extra %c catches trailing text: "10.2" converts two fields and passes, "10.2x"
        // converts three and "10" one, and both are rejected.
        if (std::sscanf(cc->c_str(), "%d.%d%c", &major, &minor, &tail) != 2 || major < 0 || minor < 0) {
            platformLog(4, "ZQ_PLATFORM_CC=%s is not <major>.<minor>\n", cc->c_str());
            return false;
        }
        d.major = major;
        d.minor = minor;
    }
    // From here on a malformed number is only ignored and the profile's value stays, whereas a
    // malformed ZQ_PLATFORM_CC above rejects the whole configuration.
    if (auto g = envUnsigned("ZQ_PLATFORM_GRANULARITY")) d.granularity = *g;
    if (auto name = envString("ZQ_PLATFORM_ARCH_NAME")) d.archName = *name;
    if (auto cu = envUnsigned("ZQ_PLATFORM_CU_COUNT")) d.computeUnits = int(*cu);
    if (auto limit = envUnsigned("ZQ_PLATFORM_MEMORY_LIMIT")) d.memoryLimit = *limit;
    return true;
}

PlatformConfig readConfig() {
    PlatformConfig config;
    config.runtimeVersion = int(envUnsigned("ZQ_PLATFORM_RUNTIME_VERSION").value_or(kDefaultRuntimeVersion));
    config.workerThreads = envUnsigned("ZQ_PLATFORM_THREADS").value_or(0);

    const std::vector<std::string> ids = splitList(envString("ZQ_PLATFORM_DEVICE").value_or("kelp1000"));
    size_t count = ids.size();
    if (auto n = envUnsigned("ZQ_PLATFORM_DEVICE_COUNT")) {
        // A single id is repeated for every device, so one id with a count of 4 gives four equal
        // devices; two ids with a count of 3 contradict each other and leave no device.
        if (ids.size() != 1 && *n != ids.size()) {
            platformLog(4, "ZQ_PLATFORM_DEVICE_COUNT=%llu disagrees with the %zu ids of ZQ_PLATFORM_DEVICE\n",
                        static_cast<unsigned long long>(*n), ids.size());
            return config;
        }
        count = *n;
    }
    if (count < 1 || count > size_t(kMaxDevices)) {
        platformLog(4, "the platform emulates 1 to %d devices, not %zu\n", kMaxDevices, count);
        return config;
    }
    std::vector<DeviceConfig> devices;
    for (size_t i = 0; i < count; ++i) {
        const std::string& id = ids.size() == 1 ? ids[0] : ids[i];
        const DeviceConfig* profile = findProfile(id);
        if (profile == nullptr) {
            platformLog(4, "unknown device profile '%s'\n", id.c_str());
            return config;
        }
        // A copy, since the table row is shared by every device of that id.
        DeviceConfig d = *profile;
        if (!applyOverrides(d)) return config;
        devices.push_back(std::move(d));
    }
    config.devices = std::move(devices);
    return config;
}

}  // namespace

const DeviceConfig* findProfile(std::string_view id) {
    for (const DeviceConfig& p : kProfiles)
        if (p.profile == id) return &p;
    return nullptr;
}

const PlatformConfig& platformConfig() {
    // The static is initialised once even when threads race here, and the object is never deleted,
    // so the reference stays valid during process exit.
    static const PlatformConfig* config = new PlatformConfig(readConfig());
    return *config;
}

}  // namespace zqrt
