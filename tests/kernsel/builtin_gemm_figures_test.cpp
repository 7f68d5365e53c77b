// The figures the platforms' GEMM tables are tuned to: row counts, key sets and
// their order, and the rows that tell one tuning from another, read from the
// loaded libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "builtin_tables.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;
using Key = std::tuple<int32_t, int32_t, int32_t, int32_t>;  // M, N, batch, K

// The figures' own library per platform, filled by the platform's named
// loader, so that building rows here leaves the shared libraries of the other
// tests untouched.
const GemmMasterLibrary& figuresLibrary(platform p) {
    static std::map<platform, std::unique_ptr<GemmMasterLibrary>> libraries;
    auto& lib = libraries[p];
    if (!lib) {
        lib = emptyGemmLibrary();
        ((*lib).*tablePlatform(p).load)();
    }
    return *lib;
}

std::vector<Key> loadedKeys(platform p, const std::string& table) {
    std::vector<Key> keys;
    for (const auto& [size, solution] : figuresLibrary(p).problemMap().at(gemmType(table)).rows())
        keys.emplace_back(size.M, size.N, size.batch, size.K);
    return keys;
}

// 64..1024/64, 1152..4096/128, 4352..8192/256, 8704..16384/512 (M) and the
// same from 32 with 32..1024/32, 1088..2048/64 (N).
bool onGridAxis(int32_t v, bool nAxis) {
    if (nAxis && v >= 32 && v <= 1024) return v % 32 == 0;
    if (!nAxis && v >= 64 && v <= 1024) return v % 64 == 0;
    if (v > 1024 && v <= 2048 && nAxis) return v % 64 == 0;
    if (v > 1024 && v <= 4096) return v % 128 == 0;
    if (v > 4096 && v <= 8192) return v % 256 == 0;
    if (v > 8192 && v <= 16384) return v % 512 == 0;
    return false;
}

// A loaded row as the figures count it.
struct LoadedRow {
    Key key;
    const GemmKernelDesc* kernel;
    int swizzle, direction, split;
};

std::vector<LoadedRow> loadedRows(platform p, const std::string& table) {
    std::vector<LoadedRow> rows;
    for (const auto& [size, solution] : figuresLibrary(p).problemMap().at(gemmType(table)).rows())
        rows.push_back({{size.M, size.N, size.batch, size.K},
                        solution->kernelDesc.get(),
                        solution->swizzleParams.swizzle,
                        solution->swizzleParams.direction,
                        solution->swizzleParams.splitK});
    return rows;
}

// The base grid of single and double maps (K 512, 4096) or of tf32 maps (K 1024, 8192).
bool baseGridKey(const Key& k, bool tf32) {
    const auto& [M, N, batch, K] = k;
    const int32_t top = tf32 ? 16384 : 8192;
    return batch == 1 && (tf32 ? K == 1024 || K == 8192 : K == 512 || K == 4096) && M <= top && N <= top &&
           onGridAxis(M, false) && onGridAxis(N, true);
}

// Grid keys pick tile kernels; on tpq100_64m and tpy120 they split only at the
// few keys the tuning names.
TEST(BuiltinGemmFigures, GridKeysOfRealMapsPickTileKernels) {
    const std::map<std::pair<platform, std::string>, std::set<Key>> gridSplits = {
        {{tpq100_64m, "fp32_fp32_fp32_tn"}, {{4096, 256, 1, 4096}}},
        {{tpq100_64m, "fp32_fp32_tf32_nt"}, {{512, 512, 1, 8192}, {512, 1024, 1, 8192}, {1024, 512, 1, 8192}}},
        {{tpy120, "fp32_fp32_fp32_tn"}, {{4096, 256, 1, 4096}}}};
    for (platform p : {tpq100_64m, tpy120, tpq100, tpq150}) {
        // The grid keys that split are named for two of the platforms.
        const bool named = p == tpq100_64m || p == tpy120;
        for (const char* triple : {"fp32_fp32_fp32", "fp32_fp32_tf32", "fp64_fp64_fp64"}) {
            for (const char* ops : {"nn", "nt", "tn", "tt"}) {
                const std::string pair = std::string(triple) + "_" + ops;
                const auto splitKeys = gridSplits.find({p, pair});
                for (const char* sb : {"_sb_1", "_sb_0"}) {
                    SCOPED_TRACE(std::string(findPlatformRecord(p)->name) + " " + pair + sb);
                    long grid = 0;
                    std::set<Key> splits;
                    for (const LoadedRow& r : loadedRows(p, "gemm_" + pair + sb)) {
                        if (!baseGridKey(r.key, triple == std::string("fp32_fp32_tf32"))) continue;
                        ++grid;
                        EXPECT_FALSE(r.kernel->fullKernel) << r.kernel->name;
                        EXPECT_EQ(r.kernel->kernelLanguage, ZQBLASLT_KERNEL_LANGUAGE_MODULE) << r.kernel->name;
                        if (r.split != 0) splits.insert(r.key);
                    }
                    EXPECT_EQ(grid, triple == std::string("fp32_fp32_tf32") ? 13824 : 8960);
                    if (named) {
                        EXPECT_EQ(splits, splitKeys == gridSplits.end() ? std::set<Key>{} : splitKeys->second);
                    }
                }
            }
        }
    }
}

// The maps whose split rows are all named hold exactly those.
TEST(BuiltinGemmFigures, SplitRowCountsOfFullyNamedMaps) {
    struct Case {
        platform p;
        const char* table;
        int splits;
    };
    const Case cases[] = {
        {tpq100_64m, "gemm_fp32_fp32_fp32_nn_sb_1", 30}, {tpq100_64m, "gemm_fp32_fp32_fp32_tn_sb_1", 25},
        {tpq100_64m, "gemm_fp32_fp32_fp32_tn_sb_0", 24}, {tpq100_64m, "gemm_fp32_fp32_tf32_nn_sb_0", 8},
        {tpq100_64m, "gemm_fp32_fp32_tf32_tn_sb_1", 7},  {tpq100_64m, "gemm_fp64_fp64_fp64_nn_sb_1", 1},
        {tpq100_64m, "gemm_fp32_fp32_tf32_tt_sb_0", 0},  {tpq100_64m, "gemm_fp64_fp64_fp64_tn_sb_1", 0},
        {tpy120, "gemm_fp32_fp32_fp32_nn_sb_1", 2},      {tpy120, "gemm_fp32_fp32_fp32_nn_sb_0", 1},
        {tpy120, "gemm_fp32_fp32_fp32_tn_sb_0", 8},      {tpy120, "gemm_fp32_fp32_tf32_nn_sb_1", 4},
        {tpy120, "gemm_fp32_fp32_tf32_tn_sb_0", 2},      {tpy120, "gemm_fp64_fp64_fp64_nn_sb_0", 1},
        {tpy120, "gemm_fp32_fp32_fp32_tt_sb_1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(findPlatformRecord(c.p)->name) + " " + c.table);
        int splits = 0;
        for (const LoadedRow& r : loadedRows(c.p, c.table)) {
            if (r.split == 0) continue;
            ++splits;
            EXPECT_EQ(r.kernel->splitkType, ZQBLASLT_SPLITK_REDUCTION) << r.kernel->name;
            EXPECT_EQ(std::get<2>(r.key), 1);
        }
        EXPECT_EQ(splits, c.splits);
    }
}

TEST(BuiltinGemmFigures, Int8MapsHoldTheirKeysInOneDescendingRun) {
    struct Map {
        const char* ops;
        size_t rows;
        Key first;
    };
    const Map maps[] = {{"nn", 14560, {16384, 131072, 1, 1024}},
                        {"nt", 13854, {16384, 16384, 1, 8192}},
                        {"tn", 13859, {19200, 8192, 1, 7168}},
                        {"tt", 13854, {16384, 16384, 1, 8192}}};
    for (const Map& m : maps) {
        const std::vector<Key> reference = loadedKeys(tpq100_64m, std::string("gemm_i8_i32_i32_") + m.ops + "_sb_1");
        for (platform p : {tpq100_64m, tpy120}) {
            for (const char* triple : {"i8_i32_i32", "i8_fp32_fp32"}) {
                for (const char* sb : {"1", "0"}) {
                    const std::string table = std::string("gemm_") + triple + "_" + m.ops + "_sb_" + sb;
                    SCOPED_TRACE(std::string(findPlatformRecord(p)->name) + " " + table);
                    const std::vector<Key> keys = loadedKeys(p, table);
                    ASSERT_EQ(keys.size(), m.rows);
                    EXPECT_EQ(keys.front(), m.first);
                    EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend()));
                    EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end()) == keys.end());
                    EXPECT_EQ(keys, reference) << "every int8 map of an operation holds the same keys in one order";
                }
            }
        }
    }
    EXPECT_EQ(loadedKeys(tpy120, "gemm_i8_i32_i32_nn_sb_0").back(), Key(32, 1, 1, 16384));
}

TEST(BuiltinGemmFigures, Int8NnKeyComposition) {
    const std::vector<Key> keys = loadedKeys(tpq100_64m, "gemm_i8_i32_i32_nn_sb_1");
    std::map<int32_t, int> perBatch;
    std::set<int32_t> Ms, Ns, Ks;
    int m32 = 0, offGridN = 0, extraBatch1 = 0, grid = 0;
    for (const auto& [M, N, batch, K] : keys) {
        ++perBatch[batch];
        Ms.insert(M), Ns.insert(N), Ks.insert(K);
        m32 += M == 32;
        offGridN += !onGridAxis(N, true);
        const bool gridKey = batch == 1 && (K == 1024 || K == 8192) && onGridAxis(M, false) && onGridAxis(N, true);
        const bool cube = batch == 1 && M == N && N == K && K % 256 == 0 && K <= 8192;
        grid += gridKey;
        extraBatch1 += batch == 1 && !gridKey && !cube;
    }
    EXPECT_EQ(grid, 13824);
    EXPECT_EQ(extraBatch1, 308);
    EXPECT_EQ(perBatch, (std::map<int32_t, int>{{1, 14162}, {8, 108}, {12, 39}, {16, 35}, {20, 34}, {24, 108},
                                                 {28, 37}, {32, 37}}));
    EXPECT_EQ(m32, 85);
    EXPECT_EQ(offGridN, 263);
    EXPECT_EQ(Ms.size(), 73u);
    EXPECT_EQ(Ns.size(), 136u);
    EXPECT_EQ(Ks.size(), 42u);
    EXPECT_EQ(*Ns.rbegin(), 151936);
    // Sizes that stand in the nn maps and sizes that do not.
    for (const Key& k : {Key(1024, 4, 32, 16384), Key(128, 4, 8, 16384), Key(16384, 131072, 1, 32),
                         Key(8192, 151936, 1, 4096), Key(16384, 16384, 1, 16384)})
        EXPECT_TRUE(std::binary_search(keys.rbegin(), keys.rend(), k)) << std::get<0>(k) << " " << std::get<1>(k);
    for (const Key& k : {Key(32, 32, 1, 1024), Key(16384, 131072, 1, 16384), Key(16384, 151936, 1, 1024)})
        EXPECT_FALSE(std::binary_search(keys.rbegin(), keys.rend(), k)) << std::get<0>(k) << " " << std::get<1>(k);
}

// List lengths per type on the two platforms whose lists derive from others.
TEST(BuiltinGemmFigures, ListLengthsOfTpq100AndTpq150) {
    struct Case {
        platform p;
        const char* triple;
        int lengths[8];  // nn, nt, tn, tt; sb_1 then sb_0
    };
    const Case cases[] = {
        {tpq100, "fp32_fp32_fp32", {11, 10, 13, 13, 16, 14, 5, 5}},
        {tpq100, "fp32_fp32_tf32", {18, 18, 15, 15, 26, 26, 6, 6}},
        {tpq100, "fp64_fp64_fp64", {6, 6, 8, 8, 5, 5, 6, 6}},
        {tpq100, "i8_fp32_fp32", {7, 7, 3, 3, 5, 5, 1, 1}},
        {tpq100, "bf16_bf16_fp32", {47, 48, 22, 22, 69, 67, 15, 15}},
        {tpq150, "fp16_fp32_fp32", {49, 50, 21, 22, 65, 65, 14, 15}},
        {tpq150, "fp32_fp32_fp32", {12, 11, 13, 13, 16, 14, 5, 5}},
        {tpq150, "fp32_fp32_tf32", {17, 17, 14, 14, -1, -1, 6, 6}},
        {tpq150, "fp64_fp64_fp64", {6, 6, 7, 7, 5, 5, 6, 6}},
        {tpq150, "i8_i32_i32", {7, 7, 3, 3, 5, 5, 1, 1}},
    };
    for (const Case& c : cases) {
        int i = 0;
        for (const char* ops : {"nn", "nt", "tn", "tt"}) {
            for (const char* sb : {"1", "0"}) {
                const std::string table = std::string("gemm_") + c.triple + "_" + ops + "_sb_" + sb;
                const int want = c.lengths[i++];
                if (want < 0) continue;
                EXPECT_EQ(figuresLibrary(c.p).kernelMap().at(gemmType(table)).size(), static_cast<size_t>(want))
                    << findPlatformRecord(c.p)->name << " " << table;
            }
        }
    }
    // Complex lists: two entries each, three in fp64c nn, on both platforms.
    for (platform p : {tpq100, tpq150}) {
        long complexEntries = 0;
        for (const GemmTypeTable& t : gemmTables(p))
            if (gemmTypeTriple(t.type).find('c') != std::string::npos)
                complexEntries += static_cast<long>(figuresLibrary(p).kernelMap().at(t.type).size());
        EXPECT_EQ(complexEntries, 36 + 38) << findPlatformRecord(p)->name;
    }
}

// Entries whose place in a list the tuning fixes, and configurations that only
// the other platform lists.
TEST(BuiltinGemmFigures, EntriesAtTheirPositions) {
    struct At {
        platform p;
        const char* table;
        size_t position;
        const char* name;
        int splitkType;
    };
    const At at[] = {
        {tpq100, "gemm_fp32_fp32_tf32_nt_sb_1", 13, "b32_nt_64x64x64_256t_1m4n1k_unalign_gemm", 0},
        {tpq100, "gemm_fp32_fp32_tf32_nt_sb_1", 14, "b32_nt_64x64x64_256t_1m4n1k_unalign_gemm", 2},
        {tpq150, "gemm_fp16_fp16_fp16_tt_sb_0", 6, "zqblas__Zqk_hgemm_tt_256x256x64_2m2n4k_512t_fp16_fp16_fp16_sb_0_0", 0},
        {tpq100, "gemm_fp16_fp16_fp16_nn_sb_1", 41, "b16_nn_64x64x128_256t_8m1n4k_unalign_gemm", 0},
        {tpq100, "gemm_fp16_fp16_fp16_nn_sb_1", 43, "b16_nn_64x64x128_256t_1m1n4k_unalign_gemm", 2},
        {tpq100, "gemm_fp16_fp32_fp32_tt_sb_1", 14, "b16_tt_64x64x128_256t_1m1n2k_unalign_gemm", 0},
        {tpq100, "gemm_bf16_fp32_fp32_tn_sb_0", 32, "b16_tn_64x64x128_256t_1m1n4k_unalign_gemm", 0},
        {tpq150, "gemm_fp16_fp16_fp16_nn_sb_1", 41, "b16_nn_64x64x128_256t_8m1n4k_unalign_gemm", 0},
        {tpq150, "gemm_fp16_fp16_fp16_nn_sb_1", 43, "b16_nn_64x64x128_256t_1m1n4k_unalign_gemm", 2},
        {tpq150, "gemm_fp16_fp16_fp16_nn_sb_1", 46, "b16_nn_64x64x128_256t_1m1n4k_unalign_gemm", 0},
    };
    for (const At& c : at) {
        SCOPED_TRACE(std::string(findPlatformRecord(c.p)->name) + " " + c.table);
        const auto& list = figuresLibrary(c.p).kernelMap().at(gemmType(c.table));
        ASSERT_LT(c.position, list.size());
        EXPECT_EQ(list[c.position]->name, c.name);
        EXPECT_EQ(static_cast<int>(list[c.position]->splitkType), c.splitkType);
    }
    struct Absent {
        platform p;
        const char* table;
        const char* configuration;
        int splitkType;
    };
    const Absent absent[] = {
        {tpq150, "gemm_fp16_fp16_fp16_tt_sb_1", "_256x256x64_2m2n4k_512t_", 0},
        {tpq100, "gemm_fp16_fp16_fp16_tt_sb_0", "_256x256x64_2m2n4k_512t_", 0},
        {tpq100, "gemm_fp16_fp16_fp16_tt_sb_0", "_256x256x64_2m2n4k_512t_", 2},
        {tpq100, "gemm_fp32_fp32_fp32_nn_sb_1", "_128x32x64_2m1n4k_256t_", 2},
        {tpq100, "gemm_fp16_fp16_fp16_tn_sb_1", "_256x192x64_2m1n2k_512t_", 0},
        {tpq100, "gemm_fp16_fp16_fp16_tn_sb_0", "_256x128x128_2m1n8k_512t_", 0},
    };
    for (const Absent& c : absent) {
        SCOPED_TRACE(std::string(findPlatformRecord(c.p)->name) + " " + c.table + c.configuration);
        for (const auto& d : figuresLibrary(c.p).kernelMap().at(gemmType(c.table)))
            EXPECT_FALSE(d->name.find(c.configuration) != std::string::npos &&
                         static_cast<int>(d->splitkType) == c.splitkType);
    }
}
// tpq100 holds every key of tpq100_64m and of tpy120, and no other.
TEST(BuiltinGemmFigures, Tpq100KeysAreTheUnionOfItsTwoRelatives) {
    const std::set<Key> samples = {{1024, 6144, 1, 30522}, {128, 112, 1, 204800}, {3, 256, 1, 31680},
                                   {5, 256, 1, 24},       {64, 4096, 132, 4096}, {1, 1024, 1, 768},
                                   {256, 256, 1, 3224984}, {4, 1, 5970000, 2}};
    for (const GemmTypeTable& t : gemmTables(tpq100)) {
        const std::string table = gemmTableName(t.type);
        SCOPED_TRACE(table);
        std::vector<Key> own = loadedKeys(tpq100, table), both;
        for (platform p : {tpq100_64m, tpy120}) {
            const std::vector<Key> keys = loadedKeys(p, table);
            both.insert(both.end(), keys.begin(), keys.end());
        }
        std::sort(own.begin(), own.end());
        std::sort(both.begin(), both.end());
        both.erase(std::unique(both.begin(), both.end()), both.end());
        EXPECT_TRUE(std::includes(own.begin(), own.end(), both.begin(), both.end()));
        // Only the sizes of this platform's own sample rows may come on top.
        std::vector<Key> more;
        std::set_difference(own.begin(), own.end(), both.begin(), both.end(), std::back_inserter(more));
        for (const Key& k : more)
            EXPECT_TRUE(samples.count(k)) << std::get<0>(k) << " " << std::get<1>(k) << " " << std::get<2>(k) << " "
                                          << std::get<3>(k);
    }
    // Int8 and complex maps: the stated row counts.
    EXPECT_EQ(loadedKeys(tpq100, "gemm_i8_i32_i32_nn_sb_0").size(), 14560u);
    EXPECT_EQ(loadedKeys(tpq100, "gemm_i8_fp32_fp32_tn_sb_1").size(), 13859u);
    EXPECT_EQ(loadedKeys(tpq100, "gemm_fp64c_fp64c_fp64_cn_sb_1").size(), 22u);
    EXPECT_EQ(loadedKeys(tpq100, "gemm_fp32c_fp32c_fp32_tc_sb_0").size(), 3u);
}

// How many rows of each int8 map pick each list entry, and how many have
// swizzle 1 and direction 1.
TEST(BuiltinGemmFigures, Int8RowsPerKernelAndFlag) {
    struct Case {
        platform p;
        const char* ops;
        const char* sb;
        std::vector<int> rows;  // per list position
        int swizzle1, direction1;
    };
    const Case cases[] = {
        {tpq100_64m, "nn", "1", {9700, 853, 1001, 242, 1956, 43, 765}, 5923, 7804},
        {tpq100_64m, "nn", "0", {10086, 686, 864, 1801, 20, 828, 275}, 5542, 7861},
        {tpq100_64m, "nt", "1", {4660, 7463, 1731}, 4816, 6084},
        {tpq100_64m, "tn", "0", {4703, 2136, 4580, 2149, 291}, 5638, 9383},
        {tpq100_64m, "tt", "1", {13854}, 6611, 6016},
        {tpy120, "nn", "1", {9865, 996, 340, 645, 73, 1755, 886}, 4703, 7593},
        {tpy120, "nn", "0", {10261, 565, 414, 52, 771, 1367, 1130}, 3987, 7530},
        {tpy120, "nt", "0", {9317, 2790, 1747}, 4162, 7420},
        {tpy120, "tn", "1", {4533, 4863, 2191, 1073, 1199}, 5121, 6228},
        {tpy120, "tt", "0", {13854}, 5952, 6886},
    };
    for (const Case& c : cases) {
        for (const char* triple : {"i8_i32_i32", "i8_fp32_fp32"}) {
            const std::string table = std::string("gemm_") + triple + "_" + c.ops + "_sb_" + c.sb;
            SCOPED_TRACE(std::string(findPlatformRecord(c.p)->name) + " " + table);
            const auto& list = figuresLibrary(c.p).kernelMap().at(gemmType(table));
            ASSERT_EQ(list.size(), c.rows.size());
            std::vector<int> rows(list.size(), 0);
            int swizzle1 = 0, direction1 = 0;
            for (const LoadedRow& r : loadedRows(c.p, table)) {
                const auto at = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.get() == r.kernel; });
                ASSERT_NE(at, list.end());
                ++rows[static_cast<size_t>(at - list.begin())];
                swizzle1 += r.swizzle == 1;
                direction1 += r.direction == 1;
                EXPECT_EQ(r.split, 0);
            }
            EXPECT_EQ(rows, c.rows);
            EXPECT_EQ(swizzle1, c.swizzle1);
            EXPECT_EQ(direction1, c.direction1);
        }
    }
}
// Rows that stand at a stated position of their map.
TEST(BuiltinGemmFigures, RowsAtTheirPositions) {
    struct Case {
        platform p;
        const char* table;
        size_t row;
        Key key;
        const char* kernel;
        int swizzle, direction, split;
    };
    const Case cases[] = {
        {tpq100, "gemm_fp32_fp32_fp32_nn_sb_1", 0, {8192, 8192, 1, 8192},
         "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0", 1, 1, 0},
        {tpq150, "gemm_fp32_fp32_fp32_nn_sb_1", 0, {8192, 8192, 1, 8192},
         "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0", 1, 1, 0},
        {tpq100_64m, "gemm_i8_i32_i32_nn_sb_1", 0, {16384, 131072, 1, 1024},
         "zqblas__Zqk_i8gemm_nn_256x128x128_4m1n8k_256t_i8_i32_i32_sb_1_0", 1, 1, 0},
        {tpq100_64m, "gemm_i8_i32_i32_nn_sb_1", 14559, {32, 1, 1, 16384},
         "zqblas__Zqk_i8gemm_nn_128x32x128_8m1n8k_256t_i8_i32_i32_sb_1_0", 1, 1, 0},
        {tpq100_64m, "gemm_i8_i32_i32_nt_sb_1", 0, {16384, 16384, 1, 8192},
         "zqblas__Zqk_i8gemm_nt_128x128x256_8m8n1k_256t_i8_i32_i32_sb_1_0", 0, 1, 0},
        {tpq100_64m, "gemm_i8_fp32_fp32_tn_sb_1", 0, {19200, 8192, 1, 7168},
         "zqblas__Zqk_i8gemm_tn_256x256x128_2m1n16k_512t_i8_fp32_fp32_sb_1_0", 0, 1, 0},
        {tpq100_64m, "gemm_i8_i32_i32_tt_sb_1", 0, {16384, 16384, 1, 8192},
         "zqblas__Zqk_i8gemm_tt_64x64x256_1m16n16k_256t_i8_i32_i32_sb_1_0", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(findPlatformRecord(c.p)->name) + " " + c.table + " row " + std::to_string(c.row));
        const std::vector<LoadedRow> rows = loadedRows(c.p, c.table);
        ASSERT_LT(c.row, rows.size());
        const LoadedRow& r = rows[c.row];
        EXPECT_EQ(r.key, c.key);
        EXPECT_EQ(r.kernel->name, c.kernel);
        EXPECT_EQ(r.swizzle, c.swizzle);
        EXPECT_EQ(r.direction, c.direction);
        EXPECT_EQ(r.split, c.split);
    }
}

}  // namespace
}  // namespace Kernsel
