#include "kernsel/platform_maps.h"

#include "kernsel/platform_registry.h"

namespace Kernsel {

namespace {
constexpr unsigned long k2MiB = 2097152UL;
constexpr unsigned long k64MiB = 67108864UL;
}  // namespace

const std::map<std::tuple<int, int, unsigned long>, platform> kelp_platform_map = {
    {{10, 0, k2MiB}, tpq100},  {{10, 0, k64MiB}, tpq100_64m}, {{10, 2, k2MiB}, tpq150},
    {{10, 4, k2MiB}, tpq150},  {{10, 20, k2MiB}, tpy120},     {{10, 88, k2MiB}, tpq150},
    {{10, 88, k64MiB}, tpq150}, {{10, 89, k2MiB}, tpq150b},   {{15, 0, k2MiB}, tpq200},
    {{15, 1, k2MiB}, tpq200b}, {{15, 3, k2MiB}, tpq200b},     {{15, 5, k2MiB}, tpq200b},
    {{15, 20, k2MiB}, tpy130}, {{15, 21, k2MiB}, tpy130},     {{15, 23, k2MiB}, tpy130},
    {{16, 0, k2MiB}, tpq200u},
};

const std::map<int, platform> kelp_default_map = {{10, tpq100}, {15, tpq200}, {16, tpq200u}};

const std::map<platform, int> platform_ap_map = [] {
    std::map<platform, int> units;
    for (const PlatformRecord& r : platformRecords()) units.emplace(r.id, r.computeUnits);
    return units;
}();

platform resolve_platform(int major, int minor, unsigned long page_size) {
    // An exact entry decides, even when it marks the device unsupported.
    if (auto it = kelp_platform_map.find({major, minor, page_size}); it != kelp_platform_map.end())
        return it->second;
    if (auto it = kelp_default_map.find(major); it != kelp_default_map.end()) return it->second;
    return unsupported;
}

}  // namespace Kernsel
