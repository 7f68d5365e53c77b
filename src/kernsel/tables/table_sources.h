// The built-in table set of each platform that has one of its own. The table
// generator (tools/kernsel_tables) writes one set per platform into the build
// tree; programs built without the generated tables link no_tables.cpp instead.
#pragma once

#include "kernsel/platform_registry.h"

// Every platform with a table set of its own, by the name of its set.
#define KERNSEL_TABLE_SETS(X) X(tpq100) X(tpq150) X(tpq100_64m) X(tpy120) X(tpq200) X(tpy130)

namespace Kernsel::tables {

// A set without tables.
inline constexpr TableSet kNoTables{[] { return std::span<const GemmTypeTable>{}; },
                                    [] { return std::span<const GemvTypeTable>{}; },
                                    [] { return std::span<const GemvTypeTable>{}; },
                                    [] { return std::span<const FusionTypeTable>{}; }};

#define KERNSEL_DECLARE_TABLE_SET(ns) \
    namespace ns {                    \
    extern const TableSet kTableSet;  \
    }
KERNSEL_TABLE_SETS(KERNSEL_DECLARE_TABLE_SET)
#undef KERNSEL_DECLARE_TABLE_SET

// The fusion tables of the collectives (a set that holds nothing else), of the
// one platform that has them. They are small and generated into a unit of
// their own that every program links, with or without the other tables.
namespace tpq150 {
extern const TableSet kFusionSet;
}

}  // namespace Kernsel::tables
