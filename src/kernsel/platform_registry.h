// One record per selection platform: its name, its compute units, the devices
// that resolve to it, the built-in table set it loads and the set whose GEMV
// grid points it searches and the set of its fusion tables. Platforms that share tables name another platform's
// set; every table set lives in tables/<platform>/. The device maps, the loaders
// and the per-platform entries that the selection libraries keep under their
// own names are read from these records.
#pragma once

#include <array>
#include <span>

#include "kernsel/platform_maps.h"
#include "kernsel/table_set.h"

namespace Kernsel {

// The built-in tables of one table set, as lists of per-type tables in load order.
struct TableSet {
    std::span<const GemmTypeTable> (*gemm)();
    std::span<const GemvTypeTable> (*gemv)();
    std::span<const GemvTypeTable> (*gemvGridPoints)();
    std::span<const FusionTypeTable> (*fusion)();
};

// A device as the selection libraries see it: compute capability and allocation granularity.
struct DeviceKey {
    int major;
    int minor;
    unsigned long pageSize;
};

inline constexpr size_t kMaxPlatformDevices = 4;

struct PlatformRecord {
    platform id;
    const char* name;
    int computeUnits;
    const TableSet* tables;
    const TableSet* gemvGridPoints;
    // The set whose fusion tables the collectives' tuning loads for this platform's devices.
    const TableSet* fusion;
    // The devices listed for the platform; entries of major 0 are unused.
    std::array<DeviceKey, kMaxPlatformDevices> devices;
    // The compute-capability major whose unlisted devices take this platform, or 0.
    int defaultForMajor = 0;
};

std::span<const PlatformRecord> platformRecords();

// The record of a platform; nullptr for `unsupported` or an unknown value.
const PlatformRecord* findPlatformRecord(platform p);

}  // namespace Kernsel
