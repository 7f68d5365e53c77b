/*
 * Pins down the tables that turn a device into a platform and a platform into its compute-unit
 * count and kernel tiles. A device is identified by major, minor and page size; the cases cover
 * exact entries, the fallback to the major's default, and majors with neither. The maps are also
 * checked against the platform records they are read from, so that both describe the same devices.
 * The tile cases check selected members, sizes and equalities of the repositories and kernel
 * lists.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "kernsel/platform_maps.h"
#include "kernsel/platform_registry.h"
#include "kernsel/tile_repositories.h"

namespace Kernsel {
namespace {

constexpr unsigned long k2M = 2097152UL;
constexpr unsigned long k64M = 67108864UL;

struct DeviceCase {
    int major, minor;
    unsigned long page;
    platform expected;
};

TEST(PlatformMaps, ResolvesEveryDeviceKindToItsPlatform) {
    // Page size is part of the key: 10.0 gives tpq100 with 2 MiB pages and tpq100_64m with 64 MiB.
    // 10.89 is listed with 2 MiB pages, so with 64 MiB it falls back to tpq100, the default for
    // major 10.
    const DeviceCase cases[] = {
        {10, 0, k2M, tpq100},        {10, 0, k64M, tpq100_64m},  {10, 2, k2M, tpq150},
        {10, 4, k2M, tpq150},        {10, 20, k2M, tpy120},      {10, 88, k2M, tpq150},
        {10, 88, k64M, tpq150},      {10, 89, k2M, tpq150b},     {15, 0, k2M, tpq200},
        {15, 1, k2M, tpq200b},       {15, 3, k2M, tpq200b},      {15, 5, k2M, tpq200b},
        {15, 20, k2M, tpy130},       {15, 21, k2M, tpy130},      {15, 23, k2M, tpy130},
        {16, 0, k2M, tpq200u},
        // Not listed exactly: the major's default platform.
        {10, 89, k64M, tpq100},      {10, 0, 4194304UL, tpq100}, {15, 2, k2M, tpq200},
        {16, 5, k2M, tpq200u},
        // Unknown majors.
        {11, 0, k2M, unsupported},   {12, 0, k2M, unsupported},  {17, 0, k64M, unsupported},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_platform(c.major, c.minor, c.page), c.expected)
            << c.major << "." << c.minor << " page " << c.page;
    // Equals the number of cases above the fallback ones, so a newly listed device fails here
    // until this test is extended.
    EXPECT_EQ(kelp_platform_map.size(), 16u);
}

// The device maps are read from the platform records: a device listed by two
// records, or a major that two records claim as default, would be answered by
// whichever record comes first.
TEST(PlatformMaps, EveryDeviceAndDefaultMajorBelongsToOneRecord) {
    std::map<std::tuple<int, int, unsigned long>, std::string> owners;
    std::map<int, std::string> defaults;
    for (const PlatformRecord& r : platformRecords()) {
        for (const DeviceKey& d : r.devices) {
            // Major 0 stands for no device; counting such entries could report a clash between
            // records that share none.
            if (d.major == 0) continue;
            // emplace keeps the earlier owner when the key exists, which lets the message name
            // both records.
            const auto [it, fresh] = owners.emplace(std::tuple{d.major, d.minor, d.pageSize}, r.name);
            EXPECT_TRUE(fresh) << d.major << "." << d.minor << " in " << it->second << " and " << r.name;
        }
        // Zero means the record is not a default for any major.
        if (r.defaultForMajor != 0) {
            const auto [it, fresh] = defaults.emplace(r.defaultForMajor, r.name);
            EXPECT_TRUE(fresh) << "major " << r.defaultForMajor << " in " << it->second << " and " << r.name;
        }
    }
    // Equal sizes, together with finding each map key among the owners below, show that the two
    // hold the same devices. A key without an owner makes at() throw, which also fails the test.
    EXPECT_EQ(owners.size(), kelp_platform_map.size());
    for (const auto& [key, p] : kelp_platform_map) EXPECT_EQ(owners.at(key), findPlatformRecord(p)->name);
    const std::map<int, platform> expectedDefaults = {{10, tpq100}, {15, tpq200}, {16, tpq200u}};
    EXPECT_EQ(kelp_default_map, expectedDefaults);
}

TEST(PlatformMaps, ComputeUnitsPerPlatform) {
    const std::pair<platform, int> expected[] = {{tpq100, 104}, {tpq150, 104}, {tpq100_64m, 104},
                                                 {tpy120, 56},  {tpq200, 32},  {tpy130, 28},
                                                 {tpq200u, 32}, {tpq150b, 104}, {tpq200b, 32}};
    for (const auto& [p, units] : expected) EXPECT_EQ(platform_ap_map.at(p), units) << p;
    EXPECT_EQ(platform_ap_map.size(), 9u);
    // Code that looks up an unsupported device here must handle the missing entry, since at()
    // would throw.
    EXPECT_FALSE(platform_ap_map.contains(unsupported));
}

TEST(TileRepositories, MembershipOfTheVariantsTheNameBuildersAskFor) {
    EXPECT_TRUE(sgemmFullRepoTest.contains({256, 256, 96}));
    EXPECT_TRUE(stf32gemmFullRepoTest.contains({256, 256, 96}));
    EXPECT_FALSE(sgemmFullRepoTest.contains({256, 256, 64}));
    EXPECT_FALSE(stf32gemmFullRepoTest.contains({256, 256, 64}));

    // Element 2 * transA + transB.
    EXPECT_TRUE(sgemm2m2nFullRepo[0].contains({256, 64, 64}));
    // Elements 1 and 3 have transB set, so this triple is available just when B is not transposed,
    // whatever transA is. The triple {256, 64, 128} is in all the elements.
    EXPECT_FALSE(sgemm2m2nFullRepo[1].contains({256, 64, 64}));
    EXPECT_TRUE(sgemm2m2nFullRepo[2].contains({256, 64, 64}));
    EXPECT_FALSE(sgemm2m2nFullRepo[3].contains({256, 64, 64}));
    for (const auto& repo : sgemm2m2nFullRepo) EXPECT_TRUE(repo.contains({256, 64, 128}));
    EXPECT_EQ(sgemm2m2nFullRepo[0].size(), 10u);
    EXPECT_EQ(sgemm2m2nFullRepo[1].size(), 8u);

    // Compares the whole set, so adding a second triple fails here too.
    EXPECT_EQ(zgemmFullRepoTest, TileRepo({{256, 128, 32}}));
    EXPECT_TRUE(cgemmFullRepoTest.contains({512, 256, 64}));
    EXPECT_FALSE(zgemmFullRepoTest.contains({512, 256, 64}));
    EXPECT_EQ(dtf64gemmFullRepoTest, dgemmFullRepoTest);
    EXPECT_TRUE(hgemmFullRepoTest.contains({256, 256, 64}));
    EXPECT_TRUE(i8gemm128x128x64Repo.contains({256, 128, 128}));
}

TEST(TileRepositories, DefaultKernelTilesAreListed) {
    const TileTriple wide{256, 256, 64}, complexTile{256, 128, 32};
    // The real and half types share one expected triple, while the two complex types need the
    // smaller one.
    for (const TileList* list : {&sgemmFullKernsel, &stf32gemmFullKernsel, &dgemmFullKernsel, &hgemmFullKernsel,
                                 &bf16gemmFullKernsel})
        EXPECT_NE(std::find(list->begin(), list->end(), wide), list->end());
    for (const TileList* list : {&cgemmFullKernsel, &zgemmFullKernsel})
        EXPECT_NE(std::find(list->begin(), list->end(), complexTile), list->end());
    EXPECT_EQ(hgemmFullKernsel.size(), 5u);
    // These two lists have to be changed together.
    EXPECT_EQ(hgemmFullKernsel, bf16gemmFullKernsel);
}

}  // namespace
}  // namespace Kernsel
