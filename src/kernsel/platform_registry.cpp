#include "kernsel/platform_registry.h"

#include "kernsel/tables/table_sources.h"

namespace Kernsel {

namespace {

// Platforms without grid points of their own search the nearest related set.
constexpr PlatformRecord kPlatforms[] = {
    {tpq100, "tpq100", 104, &tables::tpq100::kTableSet, &tables::tpq150::kTableSet},
    {tpq150, "tpq150", 104, &tables::tpq150::kTableSet, &tables::tpq150::kTableSet},
    {tpq100_64m, "tpq100_64m", 104, &tables::tpq100_64m::kTableSet, &tables::tpq150::kTableSet},
    {tpy120, "tpy120", 56, &tables::tpy120::kTableSet, &tables::tpq150::kTableSet},
    {tpq200, "tpq200", 32, &tables::tpq200::kTableSet, &tables::tpy130::kTableSet},
    {tpy130, "tpy130", 28, &tables::tpy130::kTableSet, &tables::tpy130::kTableSet},
    {tpq200u, "tpq200u", 32, &tables::tpq200::kTableSet, &tables::tpq200::kTableSet},
    {tpq150b, "tpq150b", 104, &tables::tpq150::kTableSet, &tables::tpq150::kTableSet},
    {tpq200b, "tpq200b", 32, &tables::tpq200::kTableSet, &tables::tpy130::kTableSet},
};

}  // namespace

std::span<const PlatformRecord> platformRecords() { return kPlatforms; }

const PlatformRecord* findPlatformRecord(platform p) {
    for (const PlatformRecord& r : kPlatforms)
        if (r.id == p) return &r;
    return nullptr;
}

}  // namespace Kernsel
