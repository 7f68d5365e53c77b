// The figures the platforms' GEMM tables are tuned to: row counts, key sets and
// their order, and the rows that tell one tuning from another, read from the
// loaded libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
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
    // One library per platform lives until the process ends. A platform is loaded on its first
    // request, so each test can run alone or in any order, and the kernel pointers that loadedRows
    // hands out stay valid after it returns.
    static std::map<platform, std::unique_ptr<GemmMasterLibrary>> libraries;
    auto& lib = libraries[p];
    if (!lib) {
        // load is a pointer to a member function and is called on the new, still empty library. It
        // runs just once per platform, because later calls find lib already set; a second load
        // into the same library could disturb the row counts and positions that the tests pin.
        lib = emptyGemmLibrary();
        ((*lib).*tablePlatform(p).load)();
    }
    return *lib;
}

// The keys come back in the order of the map's rows, unsorted. Tests of order and position rely on
// that, while the tests that use set algorithms must sort their copies first. Keys compare as
// tuples: by M, then N, then batch, then K.
std::vector<Key> loadedKeys(platform p, const std::string& table) {
    std::vector<Key> keys;
    for (const auto& [size, solution] : figuresLibrary(p).problemMap().at(gemmType(table)).rows())
        keys.emplace_back(size.M, size.N, size.batch, size.K);
    return keys;
}

// 64..1024/64, 1152..4096/128, 4352..8192/256, 8704..16384/512 (M) and the
// same from 32 with 32..1024/32, 1088..2048/64 (N).
bool onGridAxis(int32_t v, bool nAxis) {
    // The finer N steps must be tried before the shared ones. N = 1088 is a multiple of 64 and is
    // accepted by the N-only test, but 1088 / 128 = 8.5, so the same value as M reaches the shared
    // 128 step and is refused. In total the M axis has 16 + 24 + 16 + 16 = 72 values and the N
    // axis 32 + 16 + 16 + 16 + 16 = 96.
    if (nAxis && v >= 32 && v <= 1024) return v % 32 == 0;
    if (!nAxis && v >= 64 && v <= 1024) return v % 64 == 0;
    if (v > 1024 && v <= 2048 && nAxis) return v % 64 == 0;
    if (v > 1024 && v <= 4096) return v % 128 == 0;
    if (v > 4096 && v <= 8192) return v % 256 == 0;
    if (v > 8192 && v <= 16384) return v % 512 == 0;
    // Values below the start of an axis or above 16384 are off the grid. This is why M = 32 is off
    // the grid although N = 32 is on it.
    return false;
}

// A loaded row as the figures count it.
struct LoadedRow {
    // The kernel pointer is borrowed from the platform's library and is never freed here.
    // mapFigures uses its address to find the list entry, so it must come from the same library as
    // the list it is compared with.
    Key key;
    const GemmKernelDesc* kernel;
    int swizzle, direction, split;
};

// Rows keep the order of the map, as in loadedKeys, so an index into the result is the row's
// position. The vector is built anew on each call; a caller that keeps references or pointers to
// its rows must keep the vector too.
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

// Per list entry the rows that pick it, and the rows with swizzle 1, with
// direction 1, with a split count, on full and on built-in entries. Every
// row names an entry of its list, and has a split count exactly where its
// entry has split-k, with batch 1.
struct MapFigures {
    // Indexed by position in the kernel list. Its length is that of the list, so comparing it with
    // expected figures also pins the number of entries.
    std::vector<int> perEntry;
    int swizzle1 = 0, direction1 = 0, split = 0, full = 0, builtin = 0;
};

MapFigures mapFigures(platform p, const std::string& table) {
    const auto& list = figuresLibrary(p).kernelMap().at(gemmType(table));
    MapFigures f;
    // Each entry starts at zero so that an entry no row picks still shows up as a 0. Some expected
    // lists contain such zeros, for example the half tn maps of tpq100_64m.
    f.perEntry.assign(list.size(), 0);
    for (const LoadedRow& r : loadedRows(p, table)) {
        // Entries are matched by address and not by name, because a name need not be unique in a
        // list: positions 13 and 14 of tpq100's tf32 nt sb_1 list share one name and differ only
        // in their split-k type.
        const auto at = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.get() == r.kernel; });
        EXPECT_NE(at, list.end());
        // EXPECT_NE records the failure but goes on. Without this line a row whose kernel is not
        // in the list would give the index list.size() and write past the end of perEntry.
        if (at == list.end()) continue;
        ++f.perEntry[static_cast<size_t>(at - list.begin())];
        // Each comparison adds 0 or 1. The counters are independent, so one row can raise several
        // of them, for example swizzle1, direction1 and split together.
        f.swizzle1 += r.swizzle == 1;
        f.direction1 += r.direction == 1;
        f.split += r.split != 0;
        f.full += r.kernel->fullKernel;
        f.builtin += r.kernel->kernelLanguage == ZQBLASLT_KERNEL_LANGUAGE_BUILTIN;
        // Checked in both directions: a split count on an entry without split-k reduction fails,
        // and so does a reduction entry picked by a row with split count 0.
        EXPECT_EQ(r.split != 0, r.kernel->splitkType == ZQBLASLT_SPLITK_REDUCTION);
        if (r.split != 0) {
            EXPECT_EQ(std::get<2>(r.key), 1);
        }
    }
    return f;
}

// The base grid of single and double maps (K 512, 4096) or of tf32 maps (K 1024, 8192).
bool baseGridKey(const Key& k, bool tf32) {
    // Two K values times the two axes give the expected grid sizes. Up to 8192 there are 56 M
    // values and 80 N values, so 56 * 80 * 2 = 8960 keys. The tf32 grid runs on to 16384, which
    // adds 16 values to each axis: 72 * 96 * 2 = 13824 keys.
    const auto& [M, N, batch, K] = k;
    const int32_t top = tf32 ? 16384 : 8192;
    return batch == 1 && (tf32 ? K == 1024 || K == 8192 : K == 512 || K == 4096) && M <= top && N <= top &&
           onGridAxis(M, false) && onGridAxis(N, true);
}

// Grid keys pick tile kernels; on tpq100_64m and tpy120 they split only at the
// few keys the tuning names.
TEST(BuiltinGemmFigures, GridKeysOfRealMapsPickTileKernels) {
    // Holds the exceptions only, for both beta variants of a pair alike. A pair of tpq100_64m or
    // tpy120 that is not listed must have no splitting grid key at all.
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
                        // Rows off the base grid are skipped, since they may pick full, built-in
                        // or split entries. The comparison builds a std::string because triple is
                        // a const char*, and == on two such pointers would compare addresses
                        // instead of text.
                        if (!baseGridKey(r.key, triple == std::string("fp32_fp32_tf32"))) continue;
                        ++grid;
                        EXPECT_FALSE(r.kernel->fullKernel) << r.kernel->name;
                        EXPECT_EQ(r.kernel->kernelLanguage, ZQBLASLT_KERNEL_LANGUAGE_MODULE) << r.kernel->name;
                        if (r.split != 0) splits.insert(r.key);
                    }
                    // As baseGridKey accepts just this many different keys, the count shows that
                    // the whole grid is present, provided no key is repeated. It also keeps the
                    // kernel checks above from passing on a map without grid rows.
                    EXPECT_EQ(grid, triple == std::string("fp32_fp32_tf32") ? 13824 : 8960);
                    if (named) {
                        // Sets are compared whole, so a missing split key fails as well as an
                        // unexpected one. On tpq100 and tpq150 the splitting keys are collected
                        // but not compared.
                        EXPECT_EQ(splits, splitKeys == gridSplits.end() ? std::set<Key>{} : splitKeys->second);
                    }
                }
            }
        }
    }
}

// The maps whose split rows are all named hold exactly those.
TEST(BuiltinGemmFigures, SplitRowCountsOfFullyNamedMaps) {
    // splits counts rows with a non-zero split count, not different counts or kernels. A 0 states
    // that no row of the map may split.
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
            // Only split rows are examined here, so this loop checks one direction: a split row
            // needs a reduction entry and batch 1. The reverse, a reduction entry without a split
            // count, is covered by mapFigures for the maps it reads.
            if (r.split == 0) continue;
            ++splits;
            EXPECT_EQ(r.kernel->splitkType, ZQBLASLT_SPLITK_REDUCTION) << r.kernel->name;
            EXPECT_EQ(std::get<2>(r.key), 1);
        }
        EXPECT_EQ(splits, c.splits);
    }
}

// For each pair of operations the keys of one map serve as reference, and the maps of both
// platforms, both int8 triples and both beta variants must equal it as vectors, which means the
// same keys in the same order. Size, first key and ordering are checked as well, because a
// comparison with the reference alone would accept an error that all the maps share.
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
                    // This has to be an ASSERT: front() below is undefined on an empty vector.
                    ASSERT_EQ(keys.size(), m.rows);
                    EXPECT_EQ(keys.front(), m.first);
                    // Read backwards the keys must ascend, so forwards they descend. is_sorted
                    // lets equal neighbours pass; the adjacent_find check after it rules those
                    // out, and together they make the order strictly descending and each key
                    // unique.
                    EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend()));
                    EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end()) == keys.end());
                    EXPECT_EQ(keys, reference) << "every int8 map of an operation holds the same keys in one order";
                }
            }
        }
    }
    // Key order puts M first, so the run ends at the smallest M, and among those at the smallest
    // N, batch and K.
    EXPECT_EQ(loadedKeys(tpy120, "gemm_i8_i32_i32_nn_sb_0").back(), Key(32, 1, 1, 16384));
}

// Sorts the rows of one int8 nn map into grid keys, cubes and the remaining batch 1 keys, and
// counts the other batches apart. The figures depend on each other: the per-batch counts add up to
// 14162 + 398 = 14560 rows, the map's full size, so changing one figure usually means changing
// another.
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
        // The two classes overlap at the cubes of 1024 and 8192, which are also grid keys. There
        // are 32 cubes from 256 to 8192, so 30 lie outside the grid, and batch 1 adds up: 13824
        // grid keys + 30 cubes + 308 others = 14162. All 32 cubes must therefore be in the map for
        // the three figures to hold together.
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
    // The full grid supplies 72 values of M, and 32 is the 73rd, so no other M occurs. For N the
    // grid supplies 96 values, which leaves 40 off-grid values shared by the 263 rows counted in
    // offGridN.
    EXPECT_EQ(Ms.size(), 73u);
    EXPECT_EQ(Ns.size(), 136u);
    EXPECT_EQ(Ks.size(), 42u);
    EXPECT_EQ(*Ns.rbegin(), 151936);
    // Sizes that stand in the nn maps and sizes that do not.
    for (const Key& k : {Key(1024, 4, 32, 16384), Key(128, 4, 8, 16384), Key(16384, 131072, 1, 32),
                         Key(8192, 151936, 1, 4096), Key(16384, 16384, 1, 16384)})
        EXPECT_TRUE(std::binary_search(keys.rbegin(), keys.rend(), k)) << std::get<0>(k) << " " << std::get<1>(k);
    // binary_search needs an ascending range, which the reverse iterators provide as long as the
    // map is in descending order. If that order were lost, a key that is present could be reported
    // as absent and these checks would mean nothing.
    for (const Key& k : {Key(32, 32, 1, 1024), Key(16384, 131072, 1, 16384), Key(16384, 151936, 1, 1024)})
        EXPECT_FALSE(std::binary_search(keys.rbegin(), keys.rend(), k)) << std::get<0>(k) << " " << std::get<1>(k);
}

// List lengths per type on the two platforms whose lists derive from others.
TEST(BuiltinGemmFigures, ListLengthsOfTpq100AndTpq150) {
    // A row of lengths is read in the order of the loops below: the operation pair changes slowly,
    // the beta variant quickly.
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
        {tpq150, "fp32_fp32_tf32", {17, 17, 14, 14, 21, 21, 6, 6}},
        {tpq150, "fp64_fp64_fp64", {6, 6, 7, 7, 5, 5, 6, 6}},
        {tpq150, "i8_i32_i32", {7, 7, 3, 3, 5, 5, 1, 1}},
    };
    for (const Case& c : cases) {
        // i must start at 0 for each case and advance once per table. For tpq100 fp32 that gives
        // lengths[0] = 11 for nn_sb_1, lengths[1] = 10 for nn_sb_0 and lengths[2] = 13 for
        // nt_sb_1.
        int i = 0;
        for (const char* ops : {"nn", "nt", "tn", "tt"}) {
            for (const char* sb : {"1", "0"}) {
                const std::string table = std::string("gemm_") + c.triple + "_" + ops + "_sb_" + sb;
                const int want = c.lengths[i++];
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
        // The first term is for fp32c, 18 lists of two entries. The second is for fp64c, also 18
        // lists of two, plus one extra entry in each of the two nn lists. The letter c in a type
        // triple is what marks it as complex here, since none of the real type names contains one.
        EXPECT_EQ(complexEntries, 36 + 38) << findPlatformRecord(p)->name;
    }
}

// tpq150's tf32 lists hold tpq100's module configurations but seven, among
// them every 512-thread 256x256x32 tn one and the only one with tile K 96.
TEST(BuiltinGemmFigures, Tpq150TF32ConfigurationsAreTpq100sLessSeven) {
    // Collects the names from all operations and both beta variants into one set, so a
    // configuration counts once even if several lists hold it. Full and built-in entries are left
    // out, because their names follow other patterns and the cut below would not fit them.
    auto configurations = [](platform p) {
        std::set<std::string> out;  // module names without their beta digit
        for (const GemmTypeTable& t : gemmTables(p)) {
            if (gemmTypeTriple(t.type) != "fp32_fp32_tf32") continue;
            for (const auto& d : figuresLibrary(p).kernelMap().at(t.type)) {
                if (d->fullKernel || d->kernelLanguage != ZQBLASLT_KERNEL_LANGUAGE_MODULE) continue;
                std::string name = d->name;
                const size_t sb = name.rfind("_sb_");
                // The search runs from the end and finds the beta marker. In a name ending in
                // "_sb_1_0" the two characters "1_" go and "_sb_0" remains, so both beta variants
                // become one string, while the final digit stays and still tells entries apart.
                out.insert(name.erase(sb + 4, 2));
            }
        }
        return out;
    };
    const std::set<std::string> q100 = configurations(tpq100), q150 = configurations(tpq150);
    std::vector<std::string> added, lacking;
    // set_difference needs both ranges sorted, which std::set guarantees. An empty added together
    // with seven names in lacking means that tpq150's configurations are a proper subset of
    // tpq100's.
    std::set_difference(q150.begin(), q150.end(), q100.begin(), q100.end(), std::back_inserter(added));
    std::set_difference(q100.begin(), q100.end(), q150.begin(), q150.end(), std::back_inserter(lacking));
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(lacking.size(), 7u);
    // Counts the names that fit the 512-thread tn pattern. The check after the loop needs at least
    // one, as otherwise a change in the naming scheme would match nothing and the loop would pass
    // without testing anything.
    int wide = 0;
    for (const std::string& name : q100) {
        const bool named = name.find("_tn_256x256x32_") != std::string::npos && name.find("_512t_") != std::string::npos;
        const bool k96 = name.find("x96_") != std::string::npos;
        wide += named;
        // Both kinds must be among the lacking names, but they need not make up all seven; the
        // rest are pinned by number only.
        if (named || k96) {
            EXPECT_TRUE(std::find(lacking.begin(), lacking.end(), name) != lacking.end()) << name;
        }
    }
    EXPECT_GT(wide, 0);
}

// Entries whose place in a list the tuning fixes, and configurations that only
// the other platform lists.
TEST(BuiltinGemmFigures, EntriesAtTheirPositions) {
    // The name alone does not identify an entry, so the split-k type is part of the expectation.
    // In the half nn sb_1 lists, 41 is a plain entry and 43 a split one, and inserting an entry
    // before them shifts both and fails here.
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
        // The index must be checked with ASSERT before it is used, since list[position] does no
        // bounds check of its own.
        ASSERT_LT(c.position, list.size());
        EXPECT_EQ(list[c.position]->name, c.name);
        EXPECT_EQ(static_cast<int>(list[c.position]->splitkType), c.splitkType);
    }
    // configuration is a fragment of a kernel name, held between underscores so that it matches
    // whole parts of the name only. An entry counts as present when both the fragment and the
    // split-k type match, so the same configuration may still be listed with another type. To
    // forbid two types, a table is given twice, as with 0 and 2 for tpq100's tt sb_0 list.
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
// tpq100's maps hold the tuning's row counts. Its keys are those of
// tpq100_64m and tpy120 together: where that union holds more keys than the
// tuning, the map is a part of it; where fewer, the map holds all of it, and
// keys of neither relative only where the union falls short (or for the
// platform's own sample rows).
TEST(BuiltinGemmFigures, Tpq100RowsPerTypeAndItsRelativesKeys) {
    // One set of four row counts serves both beta variants, so an sb_0 map with a different size
    // from its sb_1 twin fails on one of them.
    struct Family {
        const char* triple;
        std::array<size_t, 4> rows;  // nn, nt, tn, tt (both beta variants)
    };
    const Family families[] = {
        {"fp32_fp32_fp32", {9277, 9201, 9397, 9032}},   {"fp32_fp32_tf32", {15190, 14448, 14859, 13880}},
        {"fp64_fp64_fp64", {9058, 9089, 9054, 9005}},   {"fp16_fp16_fp16", {21575, 14951, 17970, 13948}},
        {"fp16_fp16_fp32", {21575, 14951, 17970, 13948}}, {"fp16_fp32_fp32", {21575, 14951, 17970, 13948}},
        {"bf16_bf16_fp32", {21575, 14951, 17970, 13948}}, {"bf16_fp32_fp32", {21575, 14951, 17970, 13948}},
        {"i8_i32_i32", {14560, 13854, 13859, 13854}},   {"i8_fp32_fp32", {14560, 13854, 13859, 13854}},
    };
    // These keys are excused only where they stand in neither relative. They need not occur in any
    // map, so a sample that is missing is not reported by this set.
    const std::set<Key> samples = {{1024, 6144, 1, 30522}, {128, 112, 1, 204800}, {3, 256, 1, 31680},
                                   {5, 256, 1, 24},       {64, 4096, 132, 4096}, {1, 1024, 1, 768},
                                   {256, 256, 1, 3224984}, {4, 1, 5970000, 2}};
    const char* ops[] = {"nn", "nt", "tn", "tt"};
    size_t total = 0;
    for (const Family& f : families) {
        for (size_t o = 0; o < 4; ++o) {
            for (const char* sb : {"_sb_1", "_sb_0"}) {
                const std::string table = std::string("gemm_") + f.triple + "_" + ops[o] + sb;
                SCOPED_TRACE(table);
                std::vector<Key> own = loadedKeys(tpq100, table), both;
                EXPECT_EQ(own.size(), f.rows[o]);
                total += own.size();
                for (platform p : {tpq100_64m, tpy120}) {
                    const std::vector<Key> keys = loadedKeys(p, table);
                    both.insert(both.end(), keys.begin(), keys.end());
                }
                // The set algorithms below work on sorted ranges only. In both, sorting also
                // brings the keys that the two relatives share side by side, so that unique can
                // drop the repeats and both.size() becomes the size of the union.
                std::sort(own.begin(), own.end());
                std::sort(both.begin(), both.end());
                both.erase(std::unique(both.begin(), both.end()), both.end());
                std::vector<Key> more;
                // more holds the keys of tpq100 that neither relative has, and the samples are
                // then taken out of it. If nothing is left, the map is part of the union and there
                // is no more to check.
                std::set_difference(own.begin(), own.end(), both.begin(), both.end(), std::back_inserter(more));
                std::erase_if(more, [&](const Key& k) { return samples.count(k) != 0; });
                if (more.empty()) continue;  // a part of the union
                // Reached only when the map has keys of its own, and then the whole union must be
                // in it. In the half nn sb_1 map the union has 21507 + 19 = 21526 keys and tpq100
                // has 21575, so 49 keys come from neither relative.
                EXPECT_TRUE(std::includes(own.begin(), own.end(), both.begin(), both.end()))
                    << "keys of neither relative while the union is not held whole";
                EXPECT_GT(own.size(), both.size());
            }
        }
    }
    // Complex maps: three sizes each, 22 in the double cn maps.
    for (const GemmTypeTable& t : gemmTables(tpq100)) {
        const std::string table = gemmTableName(t.type);
        if (table.find("c_fp") == std::string::npos) continue;
        SCOPED_TRACE(table);
        const size_t rows = loadedKeys(tpq100, table).size();
        // With 18 maps per complex type this makes 54 rows for fp32c and, with the two cn maps at
        // 22, 16 * 3 + 2 * 22 = 92 rows for fp64c.
        EXPECT_EQ(rows, table.find("fp64c") != std::string::npos && table.find("_cn_") != std::string::npos ? 22u : 3u);
        total += rows;
    }
    // The sum over both loops. The real families give 73814 (fp32), 116754 (tf32), 72412 (fp64), 5
    // * 136888 (16-bit) and 2 * 112254 (int8), together 1171928, and the complex maps add 146. A
    // change to any row count above must be carried into this number.
    EXPECT_EQ(total, 1172074u);
}

// tpy120's keys are tpq100_64m's but for a few: per map the keys that only
// one of the two platforms holds.
TEST(BuiltinGemmFigures, KeysOnlyOneOfTpq100_64mAndTpy120Holds) {
    // The differences tie the two platforms' row counts together. For half nn, tpq100_64m has
    // 21507 keys; less the 683 that only it holds, plus the 19 that only tpy120 holds, that gives
    // tpy120's 20843 rows, the figure used for that map further down.
    struct Case {
        const char* table;
        size_t onlyTpy120, onlyTpq100_64m;
    };
    const Case cases[] = {
        {"gemm_fp32_fp32_fp32_nt_sb_1", 51, 37},    {"gemm_fp32_fp32_fp32_tn_sb_0", 87, 141},
        {"gemm_fp32_fp32_tf32_nn_sb_1", 0, 180},    {"gemm_fp32_fp32_tf32_nt_sb_0", 0, 163},
        {"gemm_fp32_fp32_tf32_tn_sb_1", 0, 360},    {"gemm_fp64_fp64_fp64_nn_sb_1", 1, 0},
        {"gemm_fp64_fp64_fp64_tt_sb_0", 0, 0},      {"gemm_fp16_fp16_fp16_tt_sb_1", 0, 3},
        {"gemm_bf16_fp32_fp32_tt_sb_0", 0, 3},      {"gemm_fp16_fp16_fp16_nn_sb_1", 19, 683},
        {"gemm_fp16_fp16_fp16_tn_sb_1", 4, 1021},   {"gemm_fp32_fp32_fp32_nn_sb_1", 48, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        std::vector<Key> a = loadedKeys(tpy120, c.table), b = loadedKeys(tpq100_64m, c.table), onlyA, onlyB;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        // Run once in each direction, because set_difference reports only what the first range has
        // beyond the second. Both vectors have been sorted, as the order of the maps is no
        // guarantee that these algorithms can use.
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
        std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
        EXPECT_EQ(onlyA.size(), c.onlyTpy120);
        EXPECT_EQ(onlyB.size(), c.onlyTpq100_64m);
    }
    // The one double key only tpy120 holds.
    const std::vector<Key> nn = loadedKeys(tpy120, "gemm_fp64_fp64_fp64_nn_sb_0");
    // Looked up in the sb_0 map, while the count of 1 in the table above comes from the sb_1 map,
    // so between them the two beta variants are both touched.
    EXPECT_NE(std::find(nn.begin(), nn.end(), Key(65024, 65024, 1, 768)), nn.end());
}

// tpq150 holds tpq100's sizes but for a few; its 16-bit nn and nt sb_0 maps
// hold every size of their sb_1 twins and some more.
TEST(BuiltinGemmFigures, Tpq150KeysFollowTpq100) {
    // table is the name without its beta suffix, and the two sizes belong to the maps with _sb_1
    // and _sb_0 appended.
    struct Case {
        const char* table;
        size_t sb1, sb0;
    };
    const Case cases[] = {{"gemm_fp16_fp16_fp16_nn", 21636, 21641}, {"gemm_bf16_bf16_fp32_nt", 14807, 14951},
                          {"gemm_fp16_fp32_fp32_tn", 18187, 18187},  {"gemm_i8_i32_i32_nn", 14683, 14683},
                          {"gemm_fp32_fp32_fp32_tn", 9308, 9308},    {"gemm_fp32_fp32_tf32_nn", 15341, 15341},
                          {"gemm_fp64_fp64_fp64_tt", 9005, 9005}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        std::vector<Key> sb1 = loadedKeys(tpq150, std::string(c.table) + "_sb_1");
        std::vector<Key> sb0 = loadedKeys(tpq150, std::string(c.table) + "_sb_0");
        EXPECT_EQ(sb1.size(), c.sb1);
        EXPECT_EQ(sb0.size(), c.sb0);
        std::sort(sb1.begin(), sb1.end());
        std::sort(sb0.begin(), sb0.end());
        // includes tests that each sb_1 key is in sb_0. Where the sizes are equal, the two maps
        // hold the same keys; where they differ, the surplus is in sb_0: 21641 - 21636 = 5 keys
        // for half nn and 14951 - 14807 = 144 for bf16 nt.
        EXPECT_TRUE(std::includes(sb0.begin(), sb0.end(), sb1.begin(), sb1.end()));
    }
}

// How many rows of each int8 map pick each list entry, and how many have
// swizzle 1 and direction 1.
TEST(BuiltinGemmFigures, Int8RowsPerKernelAndFlag) {
    // The figures in rows add up to the size of the map: 9700 + 853 + 1001 + 242 + 1956 + 43 + 765
    // = 14560 for the first case. The tt lists have a single entry, which therefore takes all
    // 13854 rows.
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
            // One case covers both int8 triples, so they must pick entries at the same positions
            // and with the same flags, although the kernel names differ between them.
            SCOPED_TRACE(std::string(findPlatformRecord(c.p)->name) + " " + table);
            const MapFigures f = mapFigures(c.p, table);
            EXPECT_EQ(f.perEntry, c.rows);
            EXPECT_EQ(f.swizzle1, c.swizzle1);
            EXPECT_EQ(f.direction1, c.direction1);
            // No int8 row may have a split count. Through the check in mapFigures this also means
            // that no row picks a split-k reduction entry.
            EXPECT_EQ(f.split, 0);
        }
    }
}
// Maps whose keys beyond the named ones are bound by count, value range,
// batch values and commonest values, and per map the rows of each list entry
// and the rows with swizzle 1 and direction 1. The five 16-bit triples of a
// map hold the same rows.
TEST(BuiltinGemmFigures, CountBoundMapsMeetTheirKeyAndRowFigures) {
    // Describes the values of one key column. An empty commonest leaves the frequencies unchecked,
    // and only the number of different values and their range are then compared.
    struct Column {
        size_t distinct;
        int32_t least, most;
        std::map<int32_t, int> commonest;  // the values that take the most rows, with their rows
    };
    // batch1 is the number of rows with batch 1, while batches is the full set of batch values
    // that occur. first and last are left empty where the end rows are not pinned.
    struct Keys {
        platform p;
        const char* triple;
        const char* ops;
        size_t rows, batch1;
        std::set<int32_t> batches;
        Column M, N, K;
        Key first, last;
    };
    const Keys keys[] = {
        {tpq100_64m, "fp16_fp16_fp16", "nn", 21507, 20720,
         {1, 2, 3, 4, 6, 8, 9, 10, 12, 15, 16, 18, 20, 24, 26, 28, 30, 32, 40, 64, 80, 128, 160,
          192, 256, 320, 384, 512, 600, 768, 792, 1024, 1536, 2048, 3072, 6144, 8192, 8832, 12000, 12288,
          12672, 14400, 16000, 24000, 24576, 5970000},
         {192, 1, 152064, {{8192, 875}, {4096, 865}, {5120, 787}, {7168, 690}}},
         {550, 1, 3224984, {{128, 384}, {64, 379}, {256, 371}, {2048, 366}}},
         {232, 1, 1200000, {{8192, 7531}, {1024, 7184}, {4096, 1441}, {5120, 574}}},
         {125696, 16384, 1, 4096}, {2, 2, 5970000, 2}},
        {tpq100_64m, "fp16_fp16_fp16", "nt", 14951, 14828,
         {1, 8, 16, 26, 30, 32, 40, 64, 80, 128, 160, 192, 256, 320, 384, 512, 1024, 1536, 2048, 8000, 12672,
          14400, 16000},
         {132, 1, 28672, {{8192, 340}, {4096, 304}, {2048, 290}, {128, 262}}},
         {198, 2, 152064, {{8192, 343}, {4096, 241}, {128, 217}, {1024, 200}}},
         {203, 2, 3224984, {{8192, 6927}, {1024, 6920}, {4096, 93}, {8000, 90}}},
         {}, {}},
        {tpq100_64m, "fp16_fp16_fp16", "tn", 16964, 16682,
         {1, 2, 3, 4, 6, 8, 10, 12, 16, 17, 24, 26, 30, 32, 40, 50, 64, 80, 128, 160, 192, 256, 320, 384, 512,
          768, 1024, 1536, 2048, 8192, 12672, 14400, 16000, 39600, 363333, 433518, 598255, 709656, 873694,
          967666, 990000, 1062259, 1432126},
         {263, 2, 1000000, {{4096, 402}, {3584, 397}, {256, 369}, {8192, 359}}},
         {492, 1, 3224984, {{4096, 236}, {128, 226}, {1024, 218}, {256, 218}}},
         {109, 1, 38912, {}},
         {}, {}},
        {tpq100_64m, "fp16_fp16_fp16", "tt", 13948, 13934, {1, 2, 4, 10, 32, 238800, 5970000},
         {86, 1, 115200, {}}, {106, 1, 115200, {}}, {47, 2, 115200, {}}, {}, {}},
        {tpy120, "fp16_fp16_fp16", "nn", 20843, 20101,
         {1, 2, 3, 4, 8, 10, 12, 16, 20, 24, 26, 28, 30, 32, 40, 64, 80, 128, 160, 192, 256, 320, 384, 512, 768,
          1024, 1536, 2048, 3072, 6144, 8192, 12000, 14400, 24000},
         {186, 1, 152064, {{8192, 875}, {4096, 859}, {5120, 708}}},
         {471, 1, 3224984, {{128, 382}, {64, 376}, {256, 365}, {2048, 365}}},
         {226, 1, 1200000, {{8192, 7524}, {1024, 7172}, {4096, 1338}}},
         {}, {}},
        {tpy120, "fp16_fp16_fp16", "nt", 14831, 14731,
         {1, 8, 16, 32, 40, 64, 80, 128, 160, 192, 256, 320, 384, 512, 1024, 1536, 2048, 14400},
         {124, 1, 28672, {{8192, 340}, {4096, 303}, {2048, 290}}},
         {167, 2, 152064, {{8192, 343}, {4096, 241}, {128, 204}}},
         {193, 2, 3224984, {{8192, 6927}, {1024, 6920}}},
         {}, {}},
        {tpy120, "fp16_fp16_fp16", "tn", 15947, 15692,
         {1, 2, 4, 6, 8, 12, 16, 24, 32, 40, 64, 80, 128, 160, 192, 256, 320, 384, 512, 768, 1024, 1536, 2048,
          8192, 14400},
         {227, 2, 200064, {{8192, 359}, {256, 358}, {4096, 316}}},
         {425, 1, 3224984, {{4096, 228}, {1024, 213}, {128, 212}}},
         {99, 1, 38912, {{8192, 7000}, {1024, 6958}}},
         {}, {}},
        {tpq100_64m, "fp32_fp32_fp32", "nn", 9229, 9186,
         {1, 3, 10, 12, 16, 17, 32, 50, 64, 128, 192, 256, 384, 512, 640, 1024, 1536, 2048, 4096, 10240, 16384},
         {76, 1, 1000000, {}}, {147, 1, 401408, {}}, {61, 1, 49921, {}}, {}, {}},
        {tpq100_64m, "fp32_fp32_tf32", "nt", 14448, 14352,
         {1, 2, 20, 21, 64, 128, 192, 256, 512, 640, 768, 1024, 1536, 3072, 3368, 3376, 3424, 3928, 4352, 4504,
          4696, 4720, 4736, 11200, 16000, 70200, 421200, 1080000},
         {131, 2, 19872, {}}, {161, 1, 50304, {}}, {284, 3, 541725, {}}, {}, {}},
        {tpq100_64m, "fp64_fp64_fp64", "tn", 9054, 9018, {1, 2, 6, 12, 24, 192, 768},
         {75, 2, 8192, {}}, {96, 1, 307200, {}}, {58, 2, 8192, {}}, {}, {}},
        {tpy120, "fp32_fp32_tf32", "nn", 15010, 14646,
         {1, 4, 8, 12, 16, 20, 24, 28, 32, 56, 64, 192, 256, 512, 768, 1536, 24000},
         {120, 1, 65536, {}}, {398, 1, 5577600, {}}, {103, 1, 1200000, {}}, {}, {}},
        {tpy120, "fp16_fp16_fp16", "tt", 13945, 13934, {1, 2, 4, 32},
         {83, 8, 115200, {{2048, 211}, {64, 208}, {4096, 200}}},
         {105, 16, 115200, {{128, 158}, {1024, 158}, {7680, 157}}},
         {45, 32, 115200, {{8192, 6915}, {1024, 6913}}},
         {}, {}},
    };
    for (const Keys& c : keys) {
        const std::string name = std::string("gemm_") + c.triple + "_" + c.ops + "_sb_1";
        SCOPED_TRACE(std::string(findPlatformRecord(c.p)->name) + " " + name);
        const std::vector<Key> rows = loadedKeys(c.p, name);
        ASSERT_EQ(rows.size(), c.rows);
        // An empty Key is (0, 0, 0, 0), which marks a case without stated end rows. first decides
        // for both, so a case that gives only last would not have it checked.
        if (c.first != Key{}) {
            EXPECT_EQ(rows.front(), c.first);
            EXPECT_EQ(rows.back(), c.last);
        }
        std::map<int32_t, int> perM, perN, perK, perBatch;
        // One pass fills a histogram for each of the four columns. They are ordered maps, so
        // begin() and rbegin() give the smallest and largest value of a column directly in the
        // range checks below.
        for (const auto& [M, N, batch, K] : rows) ++perM[M], ++perN[N], ++perK[K], ++perBatch[batch];
        EXPECT_EQ(static_cast<size_t>(perBatch[1]), c.batch1);
        std::set<int32_t> batches;
        for (const auto& [b, n] : perBatch) batches.insert(b);
        EXPECT_EQ(batches, c.batches);
        const std::pair<const char*, std::pair<const std::map<int32_t, int>*, const Column*>> columns[] = {
            {"M", {&perM, &c.M}}, {"N", {&perN, &c.N}}, {"K", {&perK, &c.K}}};
        for (const auto& [column, both] : columns) {
            const auto& [per, want] = both;
            SCOPED_TRACE(column);
            EXPECT_EQ(per->size(), want->distinct);
            EXPECT_EQ(per->begin()->first, want->least);
            EXPECT_EQ(per->rbegin()->first, want->most);
            // Becomes the row count of the least frequent listed value. With nothing listed it
            // stays at INT32_MAX and the comparison for the remaining values is always met.
            int fewest = INT32_MAX;
            for (const auto& [v, n] : want->commonest) {
                EXPECT_EQ(per->count(v) ? per->at(v) : 0, n) << v;
                fewest = std::min(fewest, n);
            }
            for (const auto& [v, n] : *per)
                if (!want->commonest.count(v)) {
                    // The limit is strict, so a value tied with the last listed one must be listed
                    // too. For M in tpq100_64m's half nn map the lowest listed count is 690
                    // (7168), so any M not listed must have at most 689 rows.
                    EXPECT_LT(n, fewest) << v;
                }
        }
        // Every triple of a 16-bit map holds the same keys, and the twin the same.
        EXPECT_EQ(loadedKeys(c.p, std::string("gemm_") + c.triple + "_" + c.ops + "_sb_0"), rows);
        // The other triples are compared only with the half map, because just the 16-bit types
        // share their keys. The fp32, tf32 and fp64 cases end here.
        if (c.triple != std::string("fp16_fp16_fp16")) continue;
        for (const char* triple : {"fp16_fp16_fp32", "fp16_fp32_fp32", "bf16_bf16_fp32", "bf16_fp32_fp32"})
            for (const char* sb : {"_sb_1", "_sb_0"})
                EXPECT_EQ(loadedKeys(c.p, std::string("gemm_") + triple + "_" + c.ops + sb), rows) << triple << sb;
    }

    // Here perEntry, the flags and the split, full and built-in counts all come from one pass of
    // mapFigures. The last three overlap with perEntry: they count the same rows again by the
    // properties of the entry picked, not additional rows.
    struct Rows {
        platform p;
        const char* triple;  // 16-bit maps: also bf16_fp32_fp32
        const char* ops;
        const char* sb;
        std::vector<int> perEntry;
        int swizzle1, direction1, split, full, builtin;
    };
    const Rows maps[] = {
        {tpq100_64m, "fp16_fp16_fp16", "nn", "1", {2567, 4307, 963, 382, 1151, 2011, 240, 272, 475, 190, 608, 3948, 29, 44, 22,
                                 641, 265, 60, 33, 24, 10, 1311, 286, 62, 158, 106, 211, 302, 191, 173, 174,
                                 33, 37, 31, 29, 5, 1, 3, 106, 20, 1, 5, 7, 13},
         7852, 12082, 3134, 138, 26},
        {tpq100_64m, "fp16_fp16_fp16", "nn", "0", {3697, 3187, 851, 390, 646, 382, 337, 255, 425, 327, 5852, 549, 120, 29, 36,
                                 25, 475, 118, 171, 210, 23, 24, 1344, 108, 61, 149, 294, 213, 315, 27, 191,
                                 175, 186, 33, 37, 31, 7, 1, 3, 157, 20, 1, 5, 7, 13},
         7666, 12341, 3196, 137, 26},
        {tpq100_64m, "fp16_fp16_fp16", "nt", "1", {6495, 719, 763, 3970, 458, 260, 6, 349, 14, 11, 22, 1, 494, 523, 586, 84, 78,
                                 48, 61, 4, 3, 2},
         5268, 7496, 1878, 40, 5},
        {tpq100_64m, "fp16_fp16_fp16", "nt", "0", {6325, 589, 2101, 2411, 460, 736, 6, 300, 12, 68, 23, 1, 500, 620, 89, 516, 79,
                                 46, 60, 4, 3, 2},
         5329, 8606, 1914, 42, 5},
        {tpq100_64m, "fp16_fp16_fp16", "tn", "1", {377, 23, 837, 3018, 3381, 52, 3334, 815, 1395, 984, 28, 45, 4, 4, 3, 1191, 250,
                                 310, 161, 17, 309, 8, 1, 6, 5, 16, 22, 2, 1, 10, 93, 45, 1, 12, 52, 49, 4, 12,
                                 1, 56, 0, 1, 2, 7, 7, 8, 3, 2},
         5653, 9506, 2338, 11, 0},
        {tpq100_64m, "fp16_fp16_fp16", "tn", "0", {2060, 31, 815, 3005, 3950, 55, 1020, 528, 1782, 926, 53, 61, 4, 3, 4, 1190,
                                 248, 301, 161, 17, 307, 1, 8, 7, 6, 16, 22, 2, 1, 10, 97, 60, 1, 1, 3, 52, 46,
                                 4, 12, 1, 55, 0, 3, 6, 6, 9, 1, 3, 10},
         5622, 9711, 2326, 11, 0},
        {tpq100_64m, "fp16_fp16_fp16", "tt", "1", {6521, 4046, 124, 715, 881, 27, 45, 2, 1, 1291, 51, 75, 20, 91, 55, 1, 2},
         5182, 7005, 1583, 4, 2},
        {tpq100_64m, "fp16_fp16_fp16", "tt", "0", {7210, 627, 3181, 534, 671, 83, 54, 2, 1, 1288, 53, 72, 23, 96, 50, 1, 2},
         5300, 7912, 1582, 4, 2},
        {tpy120, "fp16_fp16_fp16", "nn", "1", {3304, 676, 805, 83, 350, 3495, 217, 769, 511, 391, 5558, 27, 43, 20, 34, 744, 275, 76,
                             17, 38, 7, 1673, 121, 90, 225, 119, 254, 236, 163, 8, 232, 172, 61, 20, 0, 25, 1, 3},
         6761, 10900, 3403, 135, 0},
        {tpy120, "fp16_fp16_fp16", "nn", "0", {4632, 580, 55, 92, 351, 1897, 217, 7010, 399, 476, 386, 164, 105, 16, 27, 36, 23, 587,
                             184, 142, 28, 19, 1679, 129, 95, 238, 117, 239, 233, 162, 8, 229, 18, 177, 62, 0, 27, 1,
                             3},
         7084, 11845, 3417, 133, 0},
        {tpy120, "fp16_fp16_fp16", "nt", "1", {7377, 552, 1641, 1524, 1023, 473, 6, 326, 18, 15, 20, 1, 522, 159, 115, 35, 910, 79, 34,
                             1},
         5357, 7352, 1855, 42, 0},
        {tpy120, "fp16_fp16_fp16", "nt", "0", {6833, 489, 2511, 917, 1413, 455, 6, 288, 16, 53, 21, 1, 521, 158, 88, 38, 911, 79, 33},
         5257, 8388, 1828, 44, 0},
        {tpy120, "fp16_fp16_fp16", "tn", "1", {3585, 662, 925, 3357, 3291, 47, 1013, 886, 15, 20, 36, 4, 4, 1211, 228, 200, 157, 282, 2,
                             11, 2, 9},
         5715, 7877, 2100, 10, 0},
        {tpy120, "fp16_fp16_fp16", "tn", "0", {3708, 692, 891, 3360, 3693, 54, 1011, 294, 70, 40, 42, 4, 3, 3, 1198, 224, 196, 157, 287,
                             11, 3, 6},
         5841, 9613, 2082, 10, 0},
        {tpq100_64m, "fp32_fp32_fp32", "nn", "1", {7050, 1508, 250, 7, 55, 323, 3, 2, 24, 5, 1, 1}, 4315, 4763, 30, 67, 1},
        {tpq100_64m, "fp32_fp32_tf32", "nt", "0", {712, 10143, 2394, 827, 15, 99, 25, 4, 53, 161, 10, 2, 1, 2},
         7504, 8659, 228, 143, 5},
        {tpy120, "fp64_fp64_fp64", "tn", "1", {4105, 2062, 1856, 542, 489}, 3405, 6418, 0, 0, 0},
        {tpy120, "fp16_fp16_fp16", "tt", "1", {4812, 6182, 591, 677, 46, 2, 1, 1320, 81, 14, 2, 71, 146}, 4843, 7943, 1632, 3, 0},
        {tpy120, "fp16_fp16_fp16", "tt", "0", {4551, 6611, 366, 324, 465, 3, 2, 1, 1314, 72, 74, 15, 147}, 4971, 9451, 1622, 3, 0},
    };
    for (const Rows& c : maps) {
        const bool half = c.triple == std::string("fp16_fp16_fp16");
        // For half maps the second round reads the bf16_fp32_fp32 map, which must give the same
        // figures. For the other types both names are equal and the same map is read twice.
        for (const char* triple : {c.triple, half ? "bf16_fp32_fp32" : c.triple}) {
            const std::string table = std::string("gemm_") + triple + "_" + c.ops + "_sb_" + c.sb;
            SCOPED_TRACE(std::string(findPlatformRecord(c.p)->name) + " " + table);
            const MapFigures f = mapFigures(c.p, table);
            // Vectors are compared whole, so moving an entry within its list fails even if each
            // kernel keeps its rows. The sum is again the map's size: 4105 + 2062 + 1856 + 542 +
            // 489 = 9054 for tpy120's fp64 tn sb_1 map.
            EXPECT_EQ(f.perEntry, c.perEntry);
            EXPECT_EQ(f.swizzle1, c.swizzle1);
            EXPECT_EQ(f.direction1, c.direction1);
            EXPECT_EQ(f.split, c.split);
            EXPECT_EQ(f.full, c.full);
            EXPECT_EQ(f.builtin, c.builtin);
        }
    }
}
// Rows per family on module tile, full and built-in entries, on the two
// platforms whose lists derive from others.
TEST(BuiltinGemmFigures, RowsPerKindOfEntryOfTpq100AndTpq150) {
    // Row counts summed over all operations and both beta variants of one type triple. Each row is
    // meant to belong to exactly one of the three kinds.
    struct Kinds {
        long module, full, builtin;
        bool operator==(const Kinds&) const = default;
    };
    // Per family: tpq100's figures, then tpq150's. The 16-bit and the int8
    // families of a platform all hold the same rows.
    const std::map<std::string, std::array<Kinds, 2>> families = {
        {"fp32_fp32_fp32", {{{73457, 348, 9}, {73149, 268, 9}}}},
        {"fp32_fp32_tf32", {{{115730, 1001, 23}, {115927, 1092, 17}}}},
        {"fp64_fp64_fp64", {{{72412, 0, 0}, {72412, 0, 0}}}},
        {"fp32c_fp32c_fp32", {{{0, 54, 0}, {0, 54, 0}}}},
        {"fp64c_fp64c_fp64", {{{0, 92, 0}, {0, 92, 0}}}},
        {"16-bit", {{{136420, 394, 74}, {136774, 440, 91}}}},
        {"int8", {{{112254, 0, 0}, {112500, 0, 0}}}}};
    // rfind with position 0 can match only at the start, so it is a prefix test. Triples that
    // share their rows are folded into one family name; the others are looked up under their own
    // name, and at() throws for a triple the table does not know.
    auto familyOf = [](const std::string& triple) -> std::string {
        if (triple.rfind("fp16", 0) == 0 || triple.rfind("bf16", 0) == 0) return "16-bit";
        if (triple.rfind("i8", 0) == 0) return "int8";
        return triple;
    };
    // side is also the index into each family's pair of figures, so the order of the platforms
    // here must match the order in the table.
    for (size_t side = 0; side < 2; ++side) {
        const platform p = side == 0 ? tpq100 : tpq150;
        std::map<std::string, Kinds> built;  // per type triple
        for (const GemmTypeTable& t : gemmTables(p)) {
            const MapFigures f = mapFigures(p, gemmTableName(t.type));
            long rows = 0;
            for (int n : f.perEntry) rows += n;
            // The reference leads to one accumulator per triple, which starts at zero when the
            // triple is first met. All maps of that triple add to it.
            Kinds& k = built[gemmTypeTriple(t.type)];
            // Module tile rows are what remains after the other two kinds are taken off. This
            // relies on no entry being both full and built-in, since its rows would be subtracted
            // twice. For tpq100's fp32 triple the three kinds add up to 73457 + 348 + 9 = 73814
            // rows.
            k.module += rows - f.full - f.builtin;
            k.full += f.full;
            k.builtin += f.builtin;
        }
        // Twelve triples: fp32, tf32, fp64, two complex, five 16-bit and two int8. Without this
        // count a triple with no tables would simply be skipped by the loop below.
        EXPECT_EQ(built.size(), 12u);
        for (const auto& [triple, have] : built) {
            const Kinds& want = families.at(familyOf(triple))[side];
            EXPECT_TRUE(have == want) << findPlatformRecord(p)->name << " " << triple << ": " << have.module << " / "
                                      << have.full << " / " << have.builtin;
        }
    }
}

// Rows per built-in kernel name: a "b16" name counted in each 16-bit family
// (all five hold the same rows), a "b32" name over every list that holds it.
// On tpq150 no row of a 16-bit tn sb_0 table names its built-in entry.
TEST(BuiltinGemmFigures, RowsPerBuiltinName) {
    using Counts = std::map<std::string, long>;
    // A 0 means that the lists hold the entry but no row picks it, which is different from leaving
    // the name out. The b16 counts add up to 74, the built-in rows of one 16-bit triple in the
    // test above, and the b32 counts to 32, which is 9 for fp32 plus 23 for tf32.
    const Counts tpq100Rows = {
        {"b16_nn_64x64x128_256t_1m1n2k_unalign_gemm", 1}, {"b16_nn_64x64x128_256t_1m1n4k_unalign_gemm", 1},
        {"b16_nn_64x64x128_256t_1m1n8k_unalign_gemm", 10}, {"b16_nn_64x64x128_256t_2m1n2k_unalign_gemm", 26},
        {"b16_nn_64x64x128_256t_8m1n1k_unalign_gemm", 14}, {"b16_nn_64x64x128_256t_8m1n4k_unalign_gemm", 2},
        {"b16_nt_64x64x128_256t_1m8n1k_unalign_gemm", 6}, {"b16_nt_64x64x128_256t_8m1n1k_unalign_gemm", 4},
        {"b16_tn_64x64x128_256t_1m1n4k_unalign_gemm", 0}, {"b16_tn_64x64x128_256t_1m1n8k_unalign_gemm", 3},
        {"b16_tn_64x64x128_256t_2m1n2k_unalign_gemm", 0}, {"b16_tn_64x64x128_256t_2m1n4k_unalign_gemm", 0},
        {"b16_tn_64x64x128_256t_2m1n8k_unalign_gemm", 1}, {"b16_tn_64x64x128_256t_4m1n4k_unalign_gemm", 0},
        {"b16_tn_64x64x128_256t_4m1n8k_unalign_gemm", 2}, {"b16_tt_64x64x128_256t_1m1n2k_unalign_gemm", 4},
        {"b32_nn_64x64x64_256t_1m1n1k_unalign_gemm", 3}, {"b32_nn_64x64x64_256t_1m1n2k_unalign_gemm", 1},
        {"b32_nn_64x64x64_256t_1m1n4k_unalign_gemm", 1}, {"b32_nn_64x64x64_256t_4m1n1k_unalign_gemm", 9},
        {"b32_nt_64x64x64_256t_1m4n1k_unalign_gemm", 6}, {"b32_nt_64x64x64_256t_4m1n1k_unalign_gemm", 6},
        {"b32_tn_64x64x64_256t_1m1n1k_unalign_gemm", 4}, {"b32_tn_64x64x64_256t_4m1n1k_unalign_gemm", 2}};
    // The same sums hold here: 91 for the b16 names, and 26 for the b32 names, which is 9 for fp32
    // plus 17 for tf32.
    const Counts tpq150Rows = {
        {"b16_nn_64x64x128_256t_1m1n2k_unalign_gemm", 2}, {"b16_nn_64x64x128_256t_1m1n4k_unalign_gemm", 19},
        {"b16_nn_64x64x128_256t_1m1n8k_unalign_gemm", 59}, {"b16_nn_64x64x128_256t_8m1n1k_unalign_gemm", 6},
        {"b16_nn_64x64x128_256t_8m1n4k_unalign_gemm", 2}, {"b16_tn_64x64x128_256t_4m1n8k_unalign_gemm", 3},
        {"b32_nn_64x64x64_256t_1m1n1k_unalign_gemm", 3}, {"b32_nn_64x64x64_256t_1m1n2k_unalign_gemm", 2},
        {"b32_nn_64x64x64_256t_4m1n1k_unalign_gemm", 5}, {"b32_nt_64x64x64_256t_1m4n1k_unalign_gemm", 4},
        {"b32_nt_64x64x64_256t_4m1n1k_unalign_gemm", 6}, {"b32_tn_64x64x64_256t_1m1n1k_unalign_gemm", 4},
        {"b32_tn_64x64x64_256t_4m1n1k_unalign_gemm", 2}};
    for (const auto& [p, want] : {std::pair{tpq100, tpq100Rows}, std::pair{tpq150, tpq150Rows}}) {
        const std::string platformName = findPlatformRecord(p)->name;
        std::map<std::string, Counts> perFamily;  // "b32", or a 16-bit type triple
        std::set<std::string> names;              // every built-in name a list holds
        for (const GemmTypeTable& t : gemmTables(p)) {
            const std::string table = gemmTableName(t.type), triple = gemmTypeTriple(t.type);
            // Names are gathered from the lists and not from the rows, so that entries without
            // rows are seen too. As the set must equal the expected names exactly, a built-in
            // entry that is new to a list fails here even if nothing picks it.
            for (const auto& d : figuresLibrary(p).kernelMap().at(t.type))
                if (d->kernelLanguage == ZQBLASLT_KERNEL_LANGUAGE_BUILTIN) names.insert(d->name);
            for (const LoadedRow& r : loadedRows(p, table)) {
                if (r.kernel->kernelLanguage != ZQBLASLT_KERNEL_LANGUAGE_BUILTIN) continue;
                // The b32 kernels serve both the fp32 and the tf32 lists and are pooled under one
                // key. The b16 kernels are counted per triple, so that each of the five families
                // can be checked against the same figure.
                ++perFamily[r.kernel->name.rfind("b32", 0) == 0 ? "b32" : triple][r.kernel->name];
                EXPECT_FALSE(p == tpq150 && r.kernel->name.rfind("b16_tn", 0) == 0 &&
                             table.find("_tn_sb_0") != std::string::npos)
                    << platformName << " " << table << " names " << r.kernel->name;
            }
        }
        std::set<std::string> wantNames;
        for (const auto& [name, rows] : want) wantNames.insert(name);
        EXPECT_EQ(names, wantNames) << platformName;
        for (const auto& [name, n] : want) {
            const bool b32 = name.rfind("b32", 0) == 0;
            for (const char* family : b32 ? std::vector<const char*>{"b32"}
                                           : std::vector<const char*>{"fp16_fp16_fp16", "fp16_fp16_fp32", "fp16_fp32_fp32",
                                                                      "bf16_bf16_fp32", "bf16_fp32_fp32"}) {
                // A family without built-in rows gets an empty table here, and a name missing from
                // it counts as 0. That is how the expected zeros are met.
                const Counts& have = perFamily[family];
                const auto it = have.find(name);
                EXPECT_EQ(it == have.end() ? 0 : it->second, n) << platformName << " " << family << " " << name;
            }
        }
    }
}

// Per map: how many split rows take each split count (all counts, or the
// commonest ones where marked), the distinct split counts and the largest,
// and the range of the throughput column.
TEST(BuiltinGemmFigures, SplitCountsAndThroughputRange) {
    // With onlyCommonest unset, splits must be the complete histogram, and an empty one then means
    // that the map has no split rows. With it set, an empty splits leaves just distinct and
    // largest to describe the split counts.
    struct Case {
        platform p;
        const char* table;
        std::map<int32_t, long> splits;  // count -> rows
        bool onlyCommonest;              // the other counts take fewer rows than each of these
        size_t distinct;
        int32_t largest, least, most;    // largest split count; throughput range
    };
    const Case cases[] = {
        {tpq100_64m, "gemm_fp32_fp32_fp32_nn_sb_1", {{3, 2}, {6, 2}, {7, 8}, {8, 1}, {10, 6}, {13, 3}, {64, 8}}, false, 7, 64,
         25, 29838927},
        {tpq100_64m, "gemm_fp32_fp32_fp32_nt_sb_0",
         {{2, 3}, {3, 3}, {4, 3}, {6, 2}, {8, 3}, {12, 2}, {13, 12}, {25, 1}, {26, 3}, {40, 2}, {77, 2}, {80, 3}, {103, 1}},
         false, 13, 103, 197, 29898454},
        {tpq100_64m, "gemm_fp32_fp32_tf32_nt_sb_1", {{13, 24}, {6, 22}, {26, 16}, {52, 15}}, true, 56, 104, 3309, 115798696},
        {tpq100_64m, "gemm_fp64_fp64_fp64_nt_sb_1",
         {{20, 1}, {24, 1}, {26, 1}, {40, 1}, {45, 1}, {60, 2}, {90, 1}, {100, 3}}, false, 8, 100, 12, 29472340},
        {tpq100_64m, "gemm_fp64_fp64_fp64_tt_sb_0", {}, false, 0, 0, 16817, 29515649},
        {tpy120, "gemm_fp32_fp32_fp32_tn_sb_1", {{2, 2}, {4, 2}, {5, 1}, {6, 1}, {8, 1}, {12, 1}}, false, 6, 12, 18, 29769318},
        {tpy120, "gemm_fp32_fp32_tf32_nt_sb_0", {}, true, 48, 103, 2740, 117211776},
        {tpy120, "gemm_fp64_fp64_fp64_nt_sb_0", {{20, 2}, {24, 1}, {45, 1}, {52, 1}, {60, 2}, {90, 1}, {100, 3}}, false, 7,
         100, 7, 29776561},
        {tpq100_64m, "gemm_fp16_fp16_fp16_nn_sb_1", {{3, 1083}, {2, 478}, {5, 343}}, true, 32, 104, 25, 233253594},
        {tpq100_64m, "gemm_bf16_fp32_fp32_tt_sb_0", {{3, 592}, {2, 417}, {4, 121}}, true, 15, 64, 201, 233295280},
        {tpq100_64m, "gemm_fp16_fp32_fp32_tn_sb_1", {{3, 771}, {2, 570}, {8, 197}}, true, 20, 36, 25, 233902610},
        {tpy120, "gemm_fp16_fp16_fp16_nn_sb_1", {{3, 1210}, {2, 637}, {5, 326}, {8, 252}, {4, 210}, {16, 144}}, true, 30, 104,
         24, 234448728},
        {tpy120, "gemm_bf16_bf16_fp32_tn_sb_1", {}, true, 19, 36, 23, 233823218},
        {tpy120, "gemm_fp16_fp16_fp16_nt_sb_0", {}, true, 34, 104, 1295, 236223280},
        {tpq100_64m, "gemm_i8_i32_i32_nn_sb_1", {}, false, 0, 0, 13360, 379950932},
        {tpq100_64m, "gemm_i8_fp32_fp32_tt_sb_0", {}, false, 0, 0, 338862, 168701310},
        {tpy120, "gemm_i8_i32_i32_tn_sb_0", {}, false, 0, 0, 367353, 431323247},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(findPlatformRecord(c.p)->name) + " " + c.table);
        // Reads the raw table instead of the loaded library, because LoadedRow does not carry the
        // throughput. The rows lie one after another in a flat vector, so i moves by a whole row;
        // column 7 is the split count and column 8 the throughput.
        const std::vector<int32_t> rows = rowsOf(gemmTable(c.p, c.table));
        std::map<int32_t, long> splits;
        int32_t least = INT32_MAX, most = INT32_MIN;
        for (size_t i = 0; i < rows.size(); i += kGemmProblemRowColumns) {
            // A split count of 0 means no split and is left out, so the histogram adds up to the
            // number of split rows: 2 + 2 + 8 + 1 + 6 + 3 + 8 = 30 for tpq100_64m's fp32 nn sb_1
            // map, as in the split row test above.
            if (rows[i + 7] != 0) ++splits[rows[i + 7]];
            least = std::min(least, rows[i + 8]);
            most = std::max(most, rows[i + 8]);
        }
        // Must come before the lookups below, because splits[count] inserts a count that is
        // missing and would change the size.
        EXPECT_EQ(splits.size(), c.distinct);
        EXPECT_EQ(splits.empty() ? 0 : splits.rbegin()->first, c.largest);
        EXPECT_EQ(least, c.least);
        EXPECT_EQ(most, c.most);
        if (!c.onlyCommonest) {
            EXPECT_EQ(splits, c.splits);
            continue;
        }
        long fewest = LONG_MAX;
        for (const auto& [count, n] : c.splits) {
            EXPECT_EQ(splits[count], n) << "split count " << count;
            fewest = std::min(fewest, n);
        }
        for (const auto& [count, n] : splits)
            if (!c.splits.count(count)) {
                // Each count that is not listed must stay strictly below the rarest listed one.
                // With 24, 22, 16 and 15 listed for the tf32 nt map, the other 52 split counts may
                // have at most 14 rows each.
                EXPECT_LT(n, fewest) << "split count " << count;
            }
    }
}

// A kernel name without its beta digit, so that the entries of a sb_1 list
// and of its sb_0 twin compare by configuration.
std::string withoutBeta(std::string name) {
    // Module names end like "_sb_1_0", where the digit right after the marker goes and "_sb__0" is
    // left. In full names two operation letters and an underscore come first, as in "_sb_nn_1", so
    // the position moves on by three. The result serves only for comparison and is not a valid
    // kernel name.
    size_t at = name.rfind("_sb_");
    if (at == std::string::npos) return name;  // built-in names carry none
    at += 4;
    // The cast is needed because isdigit is undefined for negative values, which a plain char can
    // have.
    if (!std::isdigit(static_cast<unsigned char>(name[at]))) at += 3;  // full names: "_sb_<ops>_<digit>"
    return name.erase(at, 1);
}

// On how many keys the sb_0 map of a pair picks the kernel configuration of
// its sb_1 twin, and holds its whole solution (configuration, swizzle,
// direction and split count).
TEST(BuiltinGemmFigures, BetaTwinsAgreeOnStatedKeys) {
    // sameSolution can never exceed sameConfig, since a solution counts only if its configuration
    // agrees. For i8_fp32_fp32_tt on tpq100_64m all 13854 rows agree in configuration, but only
    // 9323 also in swizzle, direction and split count.
    struct Case {
        platform p;
        const char* pair;
        long sameConfig;
        long sameSolution;
    };
    const Case cases[] = {
        {tpq100_64m, "fp32_fp32_fp32_nn", 8692, 4581},  {tpq100_64m, "fp32_fp32_tf32_nt", 13910, 6796},
        {tpq100_64m, "fp64_fp64_fp64_tt", 8289, 3595},  {tpq100_64m, "fp16_fp16_fp16_nn", 16861, 9685},
        {tpq100_64m, "bf16_fp32_fp32_tt", 12601, 7319}, {tpq100_64m, "i8_i32_i32_tn", 12033, 6033},
        {tpq100_64m, "i8_fp32_fp32_tt", 13854, 9323},   {tpy120, "fp32_fp32_fp32_tn", 8058, 4091},
        {tpy120, "fp32_fp32_tf32_tt", 13431, 7590},     {tpy120, "fp64_fp64_fp64_nt", 8113, 3937},
        {tpy120, "fp16_fp16_fp32_nt", 13356, 6460},     {tpy120, "bf16_bf16_fp32_tt", 13209, 7114},
        {tpq100_64m, "fp64_fp64_fp64_tn", 7979, 4597},  {tpy120, "fp32_fp32_tf32_nt", 14031, 6540},
        {tpy120, "fp16_fp16_fp16_tn", 14941, 7541},     {tpy120, "fp16_fp16_fp16_nn", 17129, 9251},
        {tpq100_64m, "fp16_fp32_fp32_nt", 12482, 6807}, {tpq100_64m, "bf16_bf16_fp32_tn", 14082, 7361},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(findPlatformRecord(c.p)->name) + " " + c.pair);
        std::map<Key, const LoadedRow*> twin;
        const std::vector<LoadedRow> sb1 = loadedRows(c.p, std::string("gemm_") + c.pair + "_sb_1");
        const std::vector<LoadedRow> sb0 = loadedRows(c.p, std::string("gemm_") + c.pair + "_sb_0");
        // The map stores pointers into sb1, so sb1 must not be changed or go out of scope while
        // twin is in use.
        for (const LoadedRow& r : sb1) twin[r.key] = &r;
        long config = 0, solution = 0;
        for (const LoadedRow& r : sb0) {
            const auto t = twin.find(r.key);
            // Keys that only the sb_0 map holds have nothing to be compared with and count neither
            // as agreement nor as a failure.
            if (t == twin.end()) continue;
            const LoadedRow& u = *t->second;
            // Names are compared and not pointers, because the twins come from different lists and
            // their entries are different objects even for the same configuration.
            const bool same = withoutBeta(r.kernel->name) == withoutBeta(u.kernel->name);
            config += same;
            solution += same && r.swizzle == u.swizzle && r.direction == u.direction && r.split == u.split;
        }
        EXPECT_EQ(config, c.sameConfig);
        EXPECT_EQ(solution, c.sameSolution);
    }
}

// Rows that stand at a stated position of their map.
TEST(BuiltinGemmFigures, RowsAtTheirPositions) {
    // row counts from 0, so 14559 is the last row of the int8 nn map with its 14560 rows. The
    // kernel name is given in full, including the beta digit.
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
        // r refers into the local vector rows, which has to stay alive for the checks that follow.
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
