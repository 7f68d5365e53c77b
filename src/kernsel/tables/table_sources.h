// The built-in table set of each platform that has one of its own. The table
// generator (tools/kernsel_tables) writes one set per platform into the build
// tree; programs built without the generated tables link no_tables.cpp instead.
#pragma once

#include "kernsel/platform_registry.h"

namespace Kernsel::tables {

// A set without tables.
inline constexpr TableSet kNoTables{[] { return std::span<const GemmTypeTable>{}; },
                                    [] { return std::span<const GemvTypeTable>{}; },
                                    [] { return std::span<const GemvTypeTable>{}; }};

}  // namespace Kernsel::tables

#define KERNSEL_DECLARE_TABLE_SET(ns)            \
    namespace Kernsel::tables::ns {              \
    extern const TableSet kTableSet;             \
    }

KERNSEL_DECLARE_TABLE_SET(tpq100)
KERNSEL_DECLARE_TABLE_SET(tpq150)
KERNSEL_DECLARE_TABLE_SET(tpq100_64m)
KERNSEL_DECLARE_TABLE_SET(tpy120)
KERNSEL_DECLARE_TABLE_SET(tpq200)
KERNSEL_DECLARE_TABLE_SET(tpy130)

#undef KERNSEL_DECLARE_TABLE_SET
