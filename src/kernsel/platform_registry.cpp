#include "kernsel/platform_registry.h"

#include "kernsel/tables/table_sources.h"

namespace Kernsel {

namespace {

constexpr unsigned long k2MiB = 2097152UL;
constexpr unsigned long k64MiB = 67108864UL;

// Platforms without grid points of their own search the nearest related set.
// The collectives' fusion tables are those of tpq150 everywhere but on the
// devices listed for tpq200 and tpq200u, which have none (a device that only
// its major maps to one of them keeps tpq150's: the collectives look devices
// up by their exact key).
constexpr PlatformRecord kPlatforms[] = {
    {tpq100, "tpq100", 104, &tables::tpq100::kTableSet, &tables::tpq150::kTableSet, &tables::tpq150::kFusionSet,
     {{{10, 0, k2MiB}}}, 10},
    {tpq150, "tpq150", 104, &tables::tpq150::kTableSet, &tables::tpq150::kTableSet, &tables::tpq150::kFusionSet,
     {{{10, 2, k2MiB}, {10, 4, k2MiB}, {10, 88, k2MiB}, {10, 88, k64MiB}}}},
    {tpq100_64m, "tpq100_64m", 104, &tables::tpq100_64m::kTableSet, &tables::tpq150::kTableSet,
     &tables::tpq150::kFusionSet, {{{10, 0, k64MiB}}}},
    {tpy120, "tpy120", 56, &tables::tpy120::kTableSet, &tables::tpq150::kTableSet, &tables::tpq150::kFusionSet,
     {{{10, 20, k2MiB}}}},
    {tpq200, "tpq200", 32, &tables::tpq200::kTableSet, &tables::tpy130::kTableSet, &tables::kNoTables,
     {{{15, 0, k2MiB}}}, 15},
    {tpy130, "tpy130", 28, &tables::tpy130::kTableSet, &tables::tpy130::kTableSet, &tables::tpq150::kFusionSet,
     {{{15, 20, k2MiB}, {15, 21, k2MiB}, {15, 23, k2MiB}}}},
    {tpq200u, "tpq200u", 32, &tables::tpq200::kTableSet, &tables::tpq200::kTableSet, &tables::kNoTables,
     {{{16, 0, k2MiB}}}, 16},
    {tpq150b, "tpq150b", 104, &tables::tpq150::kTableSet, &tables::tpq150::kTableSet, &tables::tpq150::kFusionSet,
     {{{10, 89, k2MiB}}}},
    {tpq200b, "tpq200b", 32, &tables::tpq200::kTableSet, &tables::tpy130::kTableSet, &tables::tpq150::kFusionSet,
     {{{15, 1, k2MiB}, {15, 3, k2MiB}, {15, 5, k2MiB}}}},
};

}  // namespace

std::span<const PlatformRecord> platformRecords() { return kPlatforms; }

const PlatformRecord* findPlatformRecord(platform p) {
    for (const PlatformRecord& r : kPlatforms)
        if (r.id == p) return &r;
    return nullptr;
}

}  // namespace Kernsel
