// One record per selection platform: its name, its compute units, the built-in
// table set it loads and the set whose GEMV grid points it searches. Platforms
// that share tables name another platform's set; every table set lives in
// tables/<platform>/. The loaders and maps that the selection libraries keep
// under their own names are thin entries into these records.
#pragma once

#include <span>

#include "kernsel/gemm_table_set.h"
#include "kernsel/gemv_table_set.h"
#include "kernsel/platform_maps.h"

namespace Kernsel {

// The built-in tables of one table set, as lists of per-type tables in load order.
struct TableSet {
    std::span<const GemmTypeTable> (*gemm)();
    std::span<const GemvTypeTable> (*gemv)();
    std::span<const GemvTypeTable> (*gemvGridPoints)();
};

struct PlatformRecord {
    platform id;
    const char* name;
    int computeUnits;
    const TableSet* tables;
    const TableSet* gemvGridPoints;
};

std::span<const PlatformRecord> platformRecords();

// The record of a platform; nullptr for `unsupported` or an unknown value.
const PlatformRecord* findPlatformRecord(platform p);

}  // namespace Kernsel
