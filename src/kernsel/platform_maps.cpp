/*
 * Turns the platform records into three lookup maps while static objects are initialized, and
 * resolves a device through the first two. Static initializers in other source files must not rely
 * on these maps, as they may run earlier.
 */
#include "kernsel/platform_maps.h"

#include "kernsel/platform_registry.h"

namespace Kernsel {

const std::map<std::tuple<int, int, unsigned long>, platform> kelp_platform_map = [] {
    std::map<std::tuple<int, int, unsigned long>, platform> devices;
    // emplace keeps the first entry of a key, so a device listed twice belongs to the earlier
    // record.
    for (const PlatformRecord& r : platformRecords())
        for (const DeviceKey& d : r.devices)
            if (d.major != 0) devices.emplace(std::tuple{d.major, d.minor, d.pageSize}, r.id);
    return devices;
}();

const std::map<int, platform> kelp_default_map = [] {
    std::map<int, platform> defaults;
    for (const PlatformRecord& r : platformRecords())
        if (r.defaultForMajor != 0) defaults.emplace(r.defaultForMajor, r.id);
    return defaults;
}();

const std::map<platform, int> platform_ap_map = [] {
    std::map<platform, int> units;
    for (const PlatformRecord& r : platformRecords()) units.emplace(r.id, r.computeUnits);
    return units;
}();

platform resolve_platform(int major, int minor, unsigned long page_size) {
    // An exact entry decides, even when it marks the device unsupported.
    if (auto it = kelp_platform_map.find({major, minor, page_size}); it != kelp_platform_map.end())
        return it->second;
    // Capability 10.5 has no exact entry, for example, and takes tpq100, the default for major 10.
    if (auto it = kelp_default_map.find(major); it != kelp_default_map.end()) return it->second;
    return unsupported;
}

}  // namespace Kernsel
