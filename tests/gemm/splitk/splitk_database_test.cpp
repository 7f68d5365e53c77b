// The split-k databases as loaded: the size of every map, whole branches typed
// from the tuning data (first, last and the rows where order or values matter),
// insertion order under shared keys, and the reflect maps' keys and copies.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gemm/splitk/splitk_database.h"

namespace {

using DB = KernelSplitkDBManage;
using Branch = DB::KernelSplitkBranch;
using Map = DB::SplitkMap;
using Gemv = GemvKernelSplitkDBManage;

// C has no split-k rows in these maps; the tests below use it just to show that no key is made
// with it.
constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T, C = ZQBLAS_OP_C;

// Copies out the branches stored under (a, b) in map order, which for equal keys is the order they
// were inserted in. A key the map does not hold gives an empty vector and no error, so a caller
// that indexes the result has to check its size first.
std::vector<Branch> under(const Map& map, int a, int b)
{
    std::vector<Branch> out;
    // One key can hold many rows, so a plain find would reach just one of them; equal_range gives
    // the whole group, or two equal iterators when the key is absent.
    const auto [first, last] = map.equal_range(std::tuple(a, b));
    for (auto it = first; it != last; ++it) out.push_back(it->second);
    return out;
}

// Counts distinct keys by collecting them in a set, which drops repeats, whereas size() counts
// rows. The difference between the two numbers shows how many rows share a key with an earlier
// one.
template <class M>
size_t key_count(const M& map)
{
    std::set<typename M::key_type> keys;
    for (const auto& [key, value] : map) keys.insert(key);
    return keys.size();
}

TEST(SplitkDatabase, EveryMapHoldsItsRows)
{
    // The map is held by reference, so the table looks at the database's own maps and copies none
    // of them. The expected number counts rows with repeated keys included.
    struct Case {
        const char* name;
        const Map& map;
        size_t rows;
    };
    // The rows of the 25 split-k maps listed first add up to 683, those of the five high-level
    // maps to 69. The reflect map test below rests on the same sums, so a row added to the tuning
    // data changes one count here and a total there.
    const Case cases[] = {
        {"b16_nt_mk", DB::b16_nt_splitk_mk_fixed_map, 2},      {"b16_nt_mn", DB::b16_nt_splitk_mn_fixed_map, 2},
        {"b16_nn_mk", DB::b16_nn_splitk_mk_fixed_map, 0},      {"b16_nn_mn", DB::b16_nn_splitk_mn_fixed_map, 0},
        {"b16_tn_mk", DB::b16_tn_splitk_mk_fixed_map, 0},      {"b16_tt_mk", DB::b16_tt_splitk_mk_fixed_map, 0},
        {"tf32_nt_mk", DB::tf32_nt_splitk_mk_fixed_map, 29},   {"tf32_nt_mn", DB::tf32_nt_splitk_mn_fixed_map, 24},
        {"tf32_nn_mk", DB::tf32_nn_splitk_mk_fixed_map, 76},   {"tf32_nn_mn", DB::tf32_nn_splitk_mn_fixed_map, 513},
        {"tf32_tn_mk", DB::tf32_tn_splitk_mk_fixed_map, 0},    {"tf32_tt_mk", DB::tf32_tt_splitk_mk_fixed_map, 0},
        {"tf32_tt_mn", DB::tf32_tt_splitk_mn_fixed_map, 1},    {"fp64_nt_mk", DB::fp64_nt_splitk_mk_fixed_map, 11},
        {"fp64_nn_mk", DB::fp64_nn_splitk_mk_fixed_map, 0},    {"fp64_tn_mk", DB::fp64_tn_splitk_mk_fixed_map, 0},
        {"fp64_tt_mk", DB::fp64_tt_splitk_mk_fixed_map, 0},    {"i8_nt_mk", DB::i8_nt_splitk_mk_fixed_map, 0},
        {"i8_nn_mk", DB::i8_nn_splitk_mk_fixed_map, 13},       {"i8_tn_mk", DB::i8_tn_splitk_mk_fixed_map, 0},
        {"i8_tt_mk", DB::i8_tt_splitk_mk_fixed_map, 0},        {"fp32_nt_mk", DB::fp32_nt_splitk_mk_fixed_map, 11},
        {"fp32_nn_mk", DB::fp32_nn_splitk_mk_fixed_map, 0},    {"fp32_tn_mk", DB::fp32_tn_splitk_mk_fixed_map, 1},
        {"fp32_tt_mk", DB::fp32_tt_splitk_mk_fixed_map, 0},
        {"high tn_mk", DB::tf32_tn_high_level_mk_fixed_map, 25}, {"high nn_mk", DB::tf32_nn_high_level_mk_fixed_map, 14},
        {"high nn_mn", DB::tf32_nn_high_level_mn_fixed_map, 2}, {"high nt_mn", DB::tf32_nt_high_level_mn_fixed_map, 28},
        {"high tt_mn", DB::tf32_tt_high_level_mn_fixed_map, 0},
    };
    // EXPECT lets the loop go on after a wrong size, and the streamed name tells which map
    // differs.
    for (const Case& c : cases) EXPECT_EQ(c.map.size(), c.rows) << c.name;

    // Keys where the tables state them: the largest group of the tf32 NN (m, k)
    // map, one key per m of the single-column map, the NT maps' shared keys.
    EXPECT_EQ(key_count(DB::tf32_nn_splitk_mk_fixed_map), 9u);
    // 48 of the map's 76 rows sit under this one key, which is why the next test can ask for index
    // 47 and get the last of them.
    EXPECT_EQ(under(DB::tf32_nn_splitk_mk_fixed_map, 32, 16384).size(), 48u);
    // One key for each multiple of 4 from 4 to 2048 makes 2048 / 4 = 512. The map has 513 rows
    // because m = 128 has two.
    EXPECT_EQ(key_count(DB::tf32_nn_splitk_mn_fixed_map), 512u);
    // The 29 rows fold into 19 keys: five keys hold 2, 4, 3, 3 and 3 rows, which is 10 rows more
    // than keys. SharedKeysKeepInsertionOrder lists these five groups.
    EXPECT_EQ(key_count(DB::tf32_nt_splitk_mk_fixed_map), 19u);
    EXPECT_EQ(key_count(DB::tf32_nt_splitk_mn_fixed_map), 16u);
}

// Whole branches: (key, position under the key) -> every field.
TEST(SplitkDatabase, BranchesAsTabled)
{
    // The number after # in a name is the row's place in its table, counted from 1, while index is
    // its place under its own key, counted from 0. Row #57 of the NN (m, k) map follows 48 rows of
    // another key, so it has index 57 - 48 - 1 = 8. Row #61 has index 11 and not 12, because row
    // #60 belongs to (128, 8192).
    struct Case {
        const char* name;
        const Map& map;
        int a, b;
        size_t index;
        Branch branch;
    };
    // A branch reads: value and condition code, a second value and code, configuration text, split
    // count, split-k type (1 ATOMIC, 2 REDUCTION), kslice, swap, swizzle. As the lookup tests
    // show, code 1 means at most, 2 equal, 3 greater, 4 at least and 5 divisible by. So {4096, 4,
    // 4, 5, ...} wants a value of at least 4096 that is a multiple of 4.
    const Case cases[] = {
        // tf32 NN (m, k): first, last, the second ATOMIC row, the row inserted among another key's rows.
        {"nn_mk #1", DB::tf32_nn_splitk_mk_fixed_map, 32, 16384, 0, {1, 2, 1, 2, "nn_32x32x128_4m1n4k_256t", 52, 1, 4, 0, 0}},
        {"nn_mk #48", DB::tf32_nn_splitk_mk_fixed_map, 32, 16384, 47, {8192, 2, 8192, 2, "nn_32x32x128_4m1n4k_256t", 4, 2, 4, 1, 0}},
        {"nn_mk #57", DB::tf32_nn_splitk_mk_fixed_map, 128, 16384, 8, {1024, 2, 1024, 2, "nn_256x256x32_2m1n2k_512t", 26, 1, 2, 1, 0}},
        {"nn_mk #60", DB::tf32_nn_splitk_mk_fixed_map, 128, 8192, 0, {8192, 2, 8192, 2, "nn_128x128x32_2m1n2k_256t", 11, 2, 2, 1, 0}},
        {"nn_mk #61", DB::tf32_nn_splitk_mk_fixed_map, 128, 16384, 11, {8192, 2, 8192, 2, "nn_128x128x32_2m1n2k_256t", 8, 2, 2, 1, 0}},
        {"nn_mk #76", DB::tf32_nn_splitk_mk_fixed_map, 4096, 4096, 0, {256, 2, 256, 2, "nn_256x256x32_2m1n2k_512t", 6, 2, 2, 1, 0}},
        // tf32 NN (m, n), one column: first, the change of tile, m = 128's two rows, last key.
        {"nn_mn (4,1)", DB::tf32_nn_splitk_mn_fixed_map, 4, 1, 0, {4096, 4, 4, 5, "nn_32x32x128_4m1n4k_256t", 16, 2, 4, 0, 0}},
        {"nn_mn (128,1) a", DB::tf32_nn_splitk_mn_fixed_map, 128, 1, 0, {4096, 4, 4, 5, "nn_32x32x128_4m1n4k_256t", 16, 2, 4, 0, 0}},
        {"nn_mn (128,1) b", DB::tf32_nn_splitk_mn_fixed_map, 128, 1, 1, {8192, 3, 2, 5, "nn_128x128x32_2m1n2k_256t", 104, 1, 2, 0, 0}},
        {"nn_mn (132,1)", DB::tf32_nn_splitk_mn_fixed_map, 132, 1, 0, {4096, 4, 4, 5, "nn_64x32x256_4m1n4k_256t", 16, 2, 4, 0, 0}},
        {"nn_mn (2048,1)", DB::tf32_nn_splitk_mn_fixed_map, 2048, 1, 0, {4096, 4, 4, 5, "nn_64x32x256_4m1n4k_256t", 16, 2, 4, 0, 0}},
        // tf32 NT (m, k): first, last, the only unswapped row, the largest tile.
        {"nt_mk #1", DB::tf32_nt_splitk_mk_fixed_map, 64, 4800, 0, {128, 2, 128, 2, "nt_64x64x128_4m4n1k_256t", 52, 2, 1, 1, 0}},
        {"nt_mk #25", DB::tf32_nt_splitk_mk_fixed_map, 768, 25216, 0, {768, 2, 768, 2, "nt_128x128x64_2m4n1k_256t", 11, 2, 1, 0, 0}},
        {"nt_mk #16", DB::tf32_nt_splitk_mk_fixed_map, 256, 7552, 2, {768, 2, 768, 2, "nt_256x128x32_4m4n1k_256t", 17, 2, 1, 1, 0}},
        {"nt_mk #29", DB::tf32_nt_splitk_mk_fixed_map, 3072, 25216, 0, {768, 2, 768, 2, "nt_128x128x64_2m4n1k_256t", 2, 2, 1, 1, 0}},
        // tf32 NT (m, n): first, a strict bound, an exact depth, last.
        {"nt_mn #1", DB::tf32_nt_splitk_mn_fixed_map, 10, 64, 0, {2916928, 4, 2916928, 4, "nt_128x64x128_2m4n1k_256t", 104, 2, 1, 0, 0}},
        {"nt_mn #10", DB::tf32_nt_splitk_mn_fixed_map, 256, 256, 0, {8192, 3, 8192, 3, "nt_256x128x32_4m4n1k_256t", 52, 2, 1, 0, 0}},
        {"nt_mn #3", DB::tf32_nt_splitk_mn_fixed_map, 128, 128, 0, {9000, 4, 9000, 4, "nt_128x128x64_2m4n1k_256t", 104, 2, 1, 0, 0}},
        {"nt_mn #23", DB::tf32_nt_splitk_mn_fixed_map, 258, 128, 1, {8928, 2, 8928, 2, "nt_128x64x128_2m4n1k_256t", 17, 2, 1, 1, 0}},
        {"nt_mn #24", DB::tf32_nt_splitk_mn_fixed_map, 4, 128, 0, {15104, 2, 15104, 2, "nt_64x64x128_4m4n1k_256t", 52, 2, 1, 1, 0}},
        // The other filled maps.
        {"b16_nt_mk #1", DB::b16_nt_splitk_mk_fixed_map, 768, 50432, 0, {2304, 2, 2304, 2, "nt_256x128x64_4m8n1k_256t", 9, 2, 1, 0, 0}},
        {"b16_nt_mk #2", DB::b16_nt_splitk_mk_fixed_map, 768, 31232, 0, {2304, 2, 2304, 2, "nt_256x192x32_4m4n1k_256t", 8, 2, 1, 0, 0}},
        {"b16_nt_mn #1", DB::b16_nt_splitk_mn_fixed_map, 1280, 3424, 0, {65536, 4, 65536, 4, "nt_256x128x64_4m8n1k_256t", 3, 2, 1, 0, 0}},
        {"b16_nt_mn #2", DB::b16_nt_splitk_mn_fixed_map, 3424, 1280, 0, {65536, 4, 65536, 4, "nt_256x128x64_4m8n1k_256t", 5, 2, 1, 0, 0}},
        {"tf32_tt_mn", DB::tf32_tt_splitk_mn_fixed_map, 8, 8, 0, {40000, 4, 4, 5, "tt_128x128x64_4m2n4k_256t", 104, 2, 4, 0, 0}},
        {"fp64 #1", DB::fp64_nt_splitk_mk_fixed_map, 25, 8832, 0, {1, 2, 1, 2, "nt_64x32x64_1m1n1k_256t", 104, 2, 1, 1, 0}},
        {"fp64 #10", DB::fp64_nt_splitk_mk_fixed_map, 100, 23040, 1, {128, 2, 128, 2, "nt_64x32x64_1m1n1k_256t", 13, 2, 1, 0, 0}},
        {"fp64 #11", DB::fp64_nt_splitk_mk_fixed_map, 384, 23040, 0, {100, 2, 100, 2, "nt_64x32x64_1m1n1k_256t", 4, 2, 1, 1, 0}},
        {"i8 #1", DB::i8_nn_splitk_mk_fixed_map, 32, 16384, 0, {1, 3, 32, 1, "nn_64x64x256_16m1n16k_256t", 104, 2, 16, 0, 0}},
        {"i8 #6", DB::i8_nn_splitk_mk_fixed_map, 32, 16384, 5, {512, 3, 1024, 1, "nn_128x128x128_16m1n16k_256t", 12, 2, 16, 0, 0}},
        {"i8 #13", DB::i8_nn_splitk_mk_fixed_map, 128, 16384, 6, {1024, 3, 2048, 1, "nn_128x128x128_16m1n16k_256t", 6, 2, 16, 0, 0}},
        {"fp32_nt #1", DB::fp32_nt_splitk_mk_fixed_map, 20, 6000, 0, {160, 2, 160, 2, "nt_64x32x64_1m4n1k_256t", 20, 2, 1, 1, 0}},
        {"fp32_nt #9", DB::fp32_nt_splitk_mk_fixed_map, 100, 3200, 0, {192, 2, 192, 2, "nt_128x32x64_2m4n1k_256t", 17, 2, 1, 1, 0}},
        {"fp32_nt #11", DB::fp32_nt_splitk_mk_fixed_map, 128, 64000, 0, {256, 2, 256, 2, "nt_128x128x32_2m4n1k_256t", 52, 2, 1, 1, 0}},
        {"fp32_tn", DB::fp32_tn_splitk_mk_fixed_map, 256, 7168, 0, {1, 2, 1, 2, "tn_64x32x64_1m1n4k_256t", 24, 2, 4, 1, 0}},
        // High-level maps: one text for all, kslice 1, swapped, no swizzle.
        {"high tn #1", DB::tf32_tn_high_level_mk_fixed_map, 64, 131, 0, {409600, 4, 1, 5, "tf32Gemm_64x64_1m1n1k", 1, 0, 1, 1, 0}},
        {"high tn #10", DB::tf32_tn_high_level_mk_fixed_map, 3, 3, 0, {3, 2, 3, 2, "tf32Gemm_64x64_1m1n1k", 1, 0, 1, 1, 0}},
        {"high tn #16", DB::tf32_tn_high_level_mk_fixed_map, 129, 129, 5, {78352, 4, 1, 5, "tf32Gemm_64x64_1m1n1k", 1, 0, 1, 1, 0}},
        {"high tn #25", DB::tf32_tn_high_level_mk_fixed_map, 128, 283, 0, {65536, 2, 65536, 2, "tf32Gemm_64x64_1m1n1k", 1, 0, 1, 1, 0}},
        {"high nn_mk #1", DB::tf32_nn_high_level_mk_fixed_map, 73, 64, 0, {409600, 4, 1, 5, "tf32Gemm_64x64_1m1n1k", 1, 0, 1, 1, 0}},
        {"high nn_mk #12", DB::tf32_nn_high_level_mk_fixed_map, 1, 256, 0, {65536, 2, 65536, 2, "tf32Gemm_64x64_1m1n1k", 1, 0, 1, 1, 0}},
        {"high nn_mk #14", DB::tf32_nn_high_level_mk_fixed_map, 319, 256, 0, {65536, 2, 65536, 2, "tf32Gemm_64x64_1m1n1k", 1, 0, 1, 1, 0}},
        {"high nn_mn #2", DB::tf32_nn_high_level_mn_fixed_map, 17, 34, 1, {272000, 2, 272000, 2, "tf32Gemm_64x64_1m1n1k", 1, 0, 1, 1, 0}},
        {"high nt #1", DB::tf32_nt_high_level_mn_fixed_map, 11, 64, 0, {409600, 4, 1, 5, "tf32Gemm_64x64_1m1n1k", 1, 0, 1, 1, 0}},
        {"high nt #9", DB::tf32_nt_high_level_mn_fixed_map, 32, 20, 0, {20, 2, 28000, 2, "tf32Gemm_64x64_1m1n1k", 1, 0, 1, 1, 0}},
        {"high nt #25", DB::tf32_nt_high_level_mn_fixed_map, 256, 1, 0, {65536, 2, 65536, 2, "tf32Gemm_64x64_1m1n1k", 52, 2, 1, 1, 0}},
        {"high nt #28", DB::tf32_nt_high_level_mn_fixed_map, 128, 3, 0, {65536, 2, 65536, 2, "tf32Gemm_64x64_1m1n1k", 52, 2, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<Branch> rows = under(c.map, c.a, c.b);
        // ASSERT ends the whole test here, so the subscript on the next line is not reached with
        // an index past the end when a key is absent or holds fewer rows.
        ASSERT_LT(c.index, rows.size()) << c.name;
        // The branch is compared as a whole, so a changed condition code or swap mark fails just
        // as a changed size does.
        EXPECT_EQ(rows[c.index], c.branch) << c.name;
    }
}

// Rows under one key keep their insertion order: the order the lookups rely on.
TEST(SplitkDatabase, SharedKeysKeepInsertionOrder)
{
    struct Case {
        const char* name;
        const Map& map;
        int a, b;
        // The first condition's value differs between the rows of each group listed here, so this
        // one number is enough to identify a row and show its position.
        std::vector<int> value1;  // in map order
    };
    // Several groups are not sorted by value, such as 9000, 15104, 8928 under (128, 128), so
    // sorting the rows would be caught. The order matters because a lookup takes the last passing
    // branch, unless a first condition of equality ends the walk earlier.
    const Case cases[] = {
        {"nt_mk (256,2112)", DB::tf32_nt_splitk_mk_fixed_map, 256, 2112, {64, 512}},
        {"nt_mk (256,7552)", DB::tf32_nt_splitk_mk_fixed_map, 256, 7552, {256, 512, 768, 1024}},
        {"nt_mk (512,30400)", DB::tf32_nt_splitk_mk_fixed_map, 512, 30400, {64, 128, 256}},
        {"nt_mk (512,40000)", DB::tf32_nt_splitk_mk_fixed_map, 512, 40000, {64, 128, 256}},
        {"nt_mk (768,25216)", DB::tf32_nt_splitk_mk_fixed_map, 768, 25216, {768, 2304, 3072}},
        {"nt_mn (128,128)", DB::tf32_nt_splitk_mn_fixed_map, 128, 128, {9000, 15104, 8928}},
        {"nt_mn (128,4)", DB::tf32_nt_splitk_mn_fixed_map, 128, 4, {15104, 47616, 8928}},
        {"nt_mn (128,64)", DB::tf32_nt_splitk_mn_fixed_map, 128, 64, {2916928, 9000}},
        {"nn_mk (1024,16384)", DB::tf32_nn_splitk_mk_fixed_map, 1024, 16384, {4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048}},
        {"fp64 (100,23040)", DB::fp64_nt_splitk_mk_fixed_map, 100, 23040, {50, 128}},
        {"fp32 (20,6000)", DB::fp32_nt_splitk_mk_fixed_map, 20, 6000, {160, 256}},
        {"i8 (128,16384)", DB::i8_nn_splitk_mk_fixed_map, 128, 16384, {1, 32, 64, 128, 256, 512, 1024}},
        {"high tn (129,129)", DB::tf32_tn_high_level_mk_fixed_map, 129, 129, {103840, 120832, 247008, 327360, 380928, 78352}},
        {"high nt (129,4)", DB::tf32_nt_high_level_mn_fixed_map, 129, 4, {120832, 247008, 380928, 78352}},
    };
    for (const Case& c : cases) {
        std::vector<int> got;
        for (const Branch& b : under(c.map, c.a, c.b)) got.push_back(b.value1);
        // Comparing the whole vectors also catches a row too many or too few, not just two rows
        // that changed places.
        EXPECT_EQ(got, c.value1) << c.name;
    }
    // Keys iterate in order although (128, 8192) was inserted among (128, 16384)'s rows.
    std::vector<std::tuple<int, int>> keys;
    // Rows with equal keys are neighbours in an ordered map, so comparing with the last key
    // collected is enough to drop repeats; the 76 rows leave nine keys.
    for (const auto& [key, branch] : DB::tf32_nn_splitk_mk_fixed_map)
        if (keys.empty() || keys.back() != key) keys.push_back(key);
    // Keys compare by the first number, then by the second, so (128, 8192) comes before (128,
    // 16384) wherever it was inserted.
    const std::vector<std::tuple<int, int>> expected = {{32, 16384}, {128, 8192},  {128, 16384},
                                                        {256, 40000}, {768, 4096}, {1024, 4096},
                                                        {1024, 16384}, {1536, 4096}, {4096, 4096}};
    EXPECT_EQ(keys, expected);
}

TEST(SplitkDatabase, ReflectMapsHoldCopiesUnderTheirKeys)
{
    // 31 split-k keys holding 687 entries; the 16-bit maps under both tags.
    size_t entries = 0;
    // A key is (type tag, operation of A, operation of B, map kind). The loop sums the rows and
    // checks both operation slots, so a lookup with ZQBLAS_OP_C finds no map at all.
    for (const auto& [key, map] : DB::DataTypeReflectDBMap) {
        entries += map.size();
        EXPECT_NE(std::get<1>(key), C);
        EXPECT_NE(std::get<2>(key), C);
    }
    // The 25 maps of the first test give one key each, and the six 16-bit ones give a second
    // because fp16 and bf16 both name them: 25 + 6 = 31.
    EXPECT_EQ(DB::DataTypeReflectDBMap.size(), 31u);
    // The 25 maps hold 683 rows; the two 16-bit NT maps, with two rows each, are counted again
    // under the second tag, which adds 4.
    EXPECT_EQ(entries, 687u);

    struct Case {
        const char* tag;
        zqblasOperation_t a, b;
        DB::splitkBranchReflect_t kind;
        const Map& source;
    };
    // These are the filled maps: eleven of them, with the two 16-bit ones listed under both tags,
    // which makes 13 rows. The keys with empty maps are covered by the counts above and below.
    const Case cases[] = {
        {"fp16", N, T, DB::MK_BRANCH, DB::b16_nt_splitk_mk_fixed_map},
        {"bf16", N, T, DB::MK_BRANCH, DB::b16_nt_splitk_mk_fixed_map},
        {"fp16", N, T, DB::MN_BRANCH, DB::b16_nt_splitk_mn_fixed_map},
        {"bf16", N, T, DB::MN_BRANCH, DB::b16_nt_splitk_mn_fixed_map},
        {"tf32", N, N, DB::MK_BRANCH, DB::tf32_nn_splitk_mk_fixed_map},
        {"tf32", N, N, DB::MN_BRANCH, DB::tf32_nn_splitk_mn_fixed_map},
        {"tf32", N, T, DB::MK_BRANCH, DB::tf32_nt_splitk_mk_fixed_map},
        {"tf32", N, T, DB::MN_BRANCH, DB::tf32_nt_splitk_mn_fixed_map},
        {"tf32", T, T, DB::MN_BRANCH, DB::tf32_tt_splitk_mn_fixed_map},
        {"fp64", N, T, DB::MK_BRANCH, DB::fp64_nt_splitk_mk_fixed_map},
        {"i8", N, N, DB::MK_BRANCH, DB::i8_nn_splitk_mk_fixed_map},
        {"fp32", N, T, DB::MK_BRANCH, DB::fp32_nt_splitk_mk_fixed_map},
        {"fp32", T, N, DB::MK_BRANCH, DB::fp32_tn_splitk_mk_fixed_map},
    };
    for (const Case& c : cases) {
        const auto it = DB::DataTypeReflectDBMap.find({c.tag, c.a, c.b, c.kind});
        // ASSERT stops the test before the end iterator would be dereferenced below.
        ASSERT_NE(it, DB::DataTypeReflectDBMap.end()) << c.tag;
        // Equality goes through the contents in order, so this holds for a copy. It also depends
        // on when the copy was made: one taken from a source map that was still empty would differ
        // here.
        EXPECT_EQ(it->second, c.source) << c.tag << " " << c.a << c.b << " " << c.kind;
    }
    // The types without an (m, n) map, and the 16-bit TN and TT, have no kind-0 key.
    for (const char* tag : {"fp64", "i8", "fp32"})
        for (zqblasOperation_t a : {N, T})
            for (zqblasOperation_t b : {N, T}) {
                EXPECT_EQ(DB::DataTypeReflectDBMap.count({tag, a, b, DB::MN_BRANCH}), 0u) << tag;
                // The (m, k) key exists for all four N and T pairs, even where the map behind it
                // is empty, as for i8 with N and T. Such a lookup finds its map and then simply no
                // branch.
                EXPECT_EQ(DB::DataTypeReflectDBMap.count({tag, a, b, DB::MK_BRANCH}), 1u) << tag;
            }
    EXPECT_EQ(DB::DataTypeReflectDBMap.count({"fp16", T, N, DB::MN_BRANCH}), 0u);
    EXPECT_EQ(DB::DataTypeReflectDBMap.count({"tf32", T, N, DB::MN_BRANCH}), 0u);

    // Five high-level keys holding 69 entries.
    entries = 0;
    // The total is reused after being set back to 0. The five maps give 25 + 14 + 2 + 28 + 0 = 69.
    for (const auto& [key, map] : DB::DataTypeReflectHigLevelDBMap) entries += map.size();
    EXPECT_EQ(DB::DataTypeReflectHigLevelDBMap.size(), 5u);
    EXPECT_EQ(entries, 69u);
    // at() throws when the key is absent, which ends the test with a failure and, unlike
    // operator[], adds nothing to the map.
    EXPECT_EQ(DB::DataTypeReflectHigLevelDBMap.at({"tf32", N, T, DB::MN_BRANCH}), DB::tf32_nt_high_level_mn_fixed_map);
    // For N and T the high-level rows are keyed by (m, n) alone, so k is the value their
    // conditions test.
    EXPECT_EQ(DB::DataTypeReflectHigLevelDBMap.count({"tf32", N, T, DB::MK_BRANCH}), 0u);
    EXPECT_EQ(DB::DataTypeReflectHigLevelDBMap.at({"tf32", T, N, DB::MK_BRANCH}), DB::tf32_tn_high_level_mk_fixed_map);
}

TEST(SplitkDatabase, Q200DatabaseIsEmpty)
{
    // Five tags times two operations for A and two for B make 20. The loop further down finds each
    // of these combinations, so together with this size no other key can exist; fp32 in particular
    // has none.
    EXPECT_EQ(KernelDBManage::DataTypeReflectDBMapQ200.size(), 20u);
    for (const auto& [key, map] : KernelDBManage::DataTypeReflectDBMapQ200) {
        // Only the (m, k) kind is registered here, so the (m, n) map checked at the end of the
        // test cannot be reached through this reflect map.
        EXPECT_EQ(std::get<3>(key), KernelDBManage::MK_BRANCH);
        EXPECT_TRUE(map.empty());
    }
    for (const char* tag : {"fp16", "bf16", "tf32", "fp64", "i8"})
        for (zqblasOperation_t a : {N, T})
            for (zqblasOperation_t b : {N, T})
                EXPECT_EQ(KernelDBManage::DataTypeReflectDBMapQ200.count({tag, a, b, KernelDBManage::MK_BRANCH}), 1u);
    // These two are looked at directly, as samples of the maps themselves and not of the copies in
    // the reflect map.
    EXPECT_TRUE(KernelDBManage::b16_nt_mn_fixed_map_q200.empty());
    EXPECT_TRUE(KernelDBManage::i8_tt_mk_fixed_map_q200.empty());
}

TEST(GemvSplitkDatabase, RangeMapsAndTheirCopies)
{
    using Entry = Gemv::GemvKernelSplitkBranch;
    // The counterpart of under() for the range maps, whose key is a tuple of a single int: the
    // rows under one length, in insertion order, or an empty vector.
    auto entries = [](const Gemv::RangeMap& map, int key) {
        std::vector<Entry> out;
        const auto [first, last] = map.equal_range(std::tuple(key));
        for (auto it = first; it != last; ++it) out.push_back(it->second);
        return out;
    };
    EXPECT_EQ(Gemv::b16_t_splitk_m_range_map.size(), 5u);
    EXPECT_EQ(Gemv::b16_n_splitk_k_range_map.size(), 30u);
    EXPECT_EQ(Gemv::b16_t_splitk_k_range_map.size(), 18u);
    // The list holds pointers because an initializer list cannot hold references, and listing the
    // maps by value would copy them.
    for (const Gemv::RangeMap* empty :
         {&Gemv::b16_n_splitk_m_range_map, &Gemv::tf32_n_splitk_m_range_map, &Gemv::tf32_t_splitk_k_range_map,
          &Gemv::fp64_n_splitk_k_range_map, &Gemv::i8_t_splitk_m_range_map, &Gemv::fp32_t_splitk_k_range_map})
        EXPECT_TRUE(empty->empty());

    // First and last entries of each filled map, the one flagged entry, and the
    // seven entries under key 128 in table order (#6, #18, #19, #27 .. #30).
    EXPECT_EQ(entries(Gemv::b16_t_splitk_m_range_map, 8).at(0), (Entry{7168, 2, 7168, 2, {8, 8, 8, 1, 0}}));
    // The parentheses around Entry{...} are needed: the preprocessor does not treat braces as
    // grouping, so the commas inside would split the macro's arguments. at() turns an absent row
    // into an exception instead of an invalid read.
    EXPECT_EQ(entries(Gemv::b16_t_splitk_m_range_map, 8192).at(0), (Entry{3696, 2, 3696, 2, {8, 4, 8, 1, 0}}));
    EXPECT_EQ(entries(Gemv::b16_t_splitk_m_range_map, 128).at(1), (Entry{4096, 2, 4096, 2, {8, 8, 8, 1, 0}}));
    // This is the entry whose last number is 1, the flag; the count further down shows that no
    // other entry in the three filled maps has it set.
    EXPECT_EQ(entries(Gemv::b16_n_splitk_k_range_map, 27648).at(0),
              (Entry{5120, 2, 5120, 2, {128, 4, 8, 10, 1}}));
    EXPECT_EQ(entries(Gemv::b16_t_splitk_k_range_map, 7168).at(0), (Entry{16160, 2, 16160, 2, {8, 8, 8, 1, 0}}));
    EXPECT_EQ(entries(Gemv::b16_t_splitk_k_range_map, 128).back(), (Entry{257, 4, 1, 5, {64, 1, 8, 1, 0}}));
    const std::vector<Entry> at128 = entries(Gemv::b16_n_splitk_k_range_map, 128);
    const std::vector<Entry> expected128 = {
        {7168, 2, 7168, 2, {8, 2, 4, 6, 0}}, {4096, 2, 4096, 2, {8, 2, 4, 6, 0}},
        {2048, 2, 2048, 2, {8, 2, 4, 6, 0}}, {256, 4, 8, 5, {128, 4, 8, 1, 0}},
        {256, 4, 4, 5, {128, 2, 4, 1, 0}},   {256, 4, 2, 5, {128, 2, 2, 1, 0}},
        {257, 4, 1, 5, {64, 4, 1, 1, 0}},
    };
    // The whole group is compared, so its length and its order are both fixed, although its rows
    // lie far apart in the table.
    EXPECT_EQ(at128, expected128);
    std::vector<int> at1024;
    for (const Entry& e : entries(Gemv::b16_n_splitk_k_range_map, 1024)) at1024.push_back(e.value1);
    // Neither rising nor falling, so this order can come from the table alone and not from a sort.
    EXPECT_EQ(at1024, (std::vector<int>{7168, 1536, 6144}));

    // Adds up the flags over the three filled maps, so a flag set by mistake in a row not compared
    // above still shows.
    int flagged = 0;
    for (const Gemv::RangeMap* map :
         {&Gemv::b16_t_splitk_m_range_map, &Gemv::b16_n_splitk_k_range_map, &Gemv::b16_t_splitk_k_range_map})
        for (const auto& [key, entry] : *map) flagged += entry.info.flag ? 1 : 0;
    EXPECT_EQ(flagged, 1);

    // 24 keys: six names x (N, T) x (M, K); both 16-bit names hold their own copies.
    EXPECT_EQ(Gemv::DataTypeReflectDBMap.size(), 24u);
    // Both names are checked against the same sources: the N operation has rows for the K range
    // and none for the M range, while T has an M range map as well.
    for (const char* name : {"bf16", "fp16"}) {
        EXPECT_EQ(Gemv::DataTypeReflectDBMap.at({name, N, Gemv::K_RANGE}), Gemv::b16_n_splitk_k_range_map);
        EXPECT_EQ(Gemv::DataTypeReflectDBMap.at({name, T, Gemv::M_RANGE}), Gemv::b16_t_splitk_m_range_map);
        EXPECT_TRUE(Gemv::DataTypeReflectDBMap.at({name, N, Gemv::M_RANGE}).empty());
    }
    size_t filled = 0;
    for (const auto& [key, map] : Gemv::DataTypeReflectDBMap) filled += map.empty() ? 0 : 1;
    // Three filled maps under two 16-bit names make 6; the other 18 of the 24 keys hold empty
    // maps.
    EXPECT_EQ(filled, 6u);
    EXPECT_EQ(Gemv::DataTypeReflectDBMap.count({"fp16", C, Gemv::K_RANGE}), 0u);
    EXPECT_EQ(Gemv::DataTypeReflectDBMap.count({"fp32c", N, Gemv::K_RANGE}), 0u);

    // The fifth argument is an int that becomes a bool, so every value but 0 sets the flag,
    // negative ones included.
    EXPECT_TRUE(GemvKernelSplitkInfo(1, 2, 3, 4, 2).flag);
    EXPECT_TRUE(GemvKernelSplitkInfo(1, 2, 3, 4, -1).flag);
    EXPECT_FALSE(GemvKernelSplitkInfo(1, 2, 3, 4, 0).flag);
}

}  // namespace
