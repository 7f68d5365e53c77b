// Device-to-platform maps: which set of built-in selection tables a device uses,
// and how many compute units that platform has. The maps are read from the
// platform records (kernsel/platform_registry.h), where a platform is described.
#pragma once

#include <map>
#include <tuple>

namespace Kernsel {

enum platform : int {
    unsupported = -1,
    tpq100 = 0,
    tpq150 = 1,
    tpq100_64m = 2,
    tpy120 = 3,
    tpq200 = 4,
    tpy130 = 5,
    tpq200u = 6,
    tpq150b = 7,
    tpq200b = 8,
};

// (compute-capability major, minor, allocation granularity in bytes) -> platform.
extern const std::map<std::tuple<int, int, unsigned long>, platform> kelp_platform_map;
// compute-capability major -> platform, for devices without an exact entry.
extern const std::map<int, platform> kelp_default_map;
// platform -> compute-unit count.
extern const std::map<platform, int> platform_ap_map;

// The exact key first, then the major alone; `unsupported` when neither names a platform.
platform resolve_platform(int major, int minor, unsigned long page_size);

}  // namespace Kernsel
