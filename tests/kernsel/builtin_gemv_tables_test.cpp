// The generated GEMV tables of all six platforms, tuned and grid-point sets:
// what the fourteen loaders build from them, the exported objects, the rules
// every kernel row and problem row keeps, the listed rows and the lattices.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "builtin_tables.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;

using Key = std::tuple<int32_t, int32_t, int32_t>;

// The eight types with tables, in enumeration order.
constexpr KernselGemvProblemType_ kFilled[] = {fp32_n, fp32_t, tf32_n, tf32_t, fp16_n, fp16_t, bf16_n, bf16_t};

// The kernel and row counts per filled type of every set.
struct SetCounts {
    // This set's platform. Together with grid it identifies the entry, and countsOf searches by
    // this pair.
    platform p;
    bool grid;
    // Both arrays are indexed by a type's position in kFilled, so slot 3 belongs to tf32_t. An
    // entry written as {} is value-initialised to eight zeros, which is how a set without tables
    // states that it expects no kernels and no rows.
    std::array<int32_t, 8> kernels, rows;  // per filled type
};

// One entry for each pair of platform and set kind, twelve in all. Other tests derive their
// expectations from these numbers, so a regenerated table needs its counts changed here as well as
// in the totals and listed rows below.
constexpr SetCounts kSetCounts[] = {
    {tpq100, false, {2, 5, 2, 10, 2, 9, 2, 9}, {2, 6, 2, 12, 2, 9, 2, 9}},
    {tpq150, false, {2, 6, 2, 23, 31, 111, 31, 111}, {2, 6, 2, 40, 79, 327, 79, 327}},
    {tpq100_64m, false, {2, 5, 2, 10, 2, 63, 2, 63}, {2, 6, 2, 12, 2, 311, 2, 311}},
    {tpy120, false, {}, {}},
    {tpq200, false, {0, 0, 0, 0, 0, 4, 0, 4}, {0, 0, 0, 0, 0, 5, 0, 5}},
    {tpy130, false, {}, {}},
    {tpq100, true, {}, {}},
    {tpq150, true, {236, 215, 242, 270, 244, 427, 244, 427},
     {55692, 55747, 161226, 161271, 161238, 161459, 161238, 161459}},
    {tpq100_64m, true, {121, 92, 162, 115, 78, 235, 78, 235},
     {10374, 10432, 35333, 35384, 35333, 35569, 35333, 35569}},
    {tpy120, true, {}, {}},
    {tpq200, true, {}, {}},
    {tpy130, true, {0, 0, 160, 143, 123, 165, 123, 165}, {0, 0, 23243, 23243, 23243, 23243, 23243, 23243}},
};

// Label for failure messages and traces. The platform record is dereferenced without a check, so p
// must be a platform that findPlatformRecord knows.
std::string setName(platform p, bool grid) {
    return std::string(findPlatformRecord(p)->name) + (grid ? " grid points" : " tuned");
}

// Position of a type in kFilled, and so its slot in the arrays of SetCounts. The search is linear,
// which is enough for eight entries.
int32_t filledIndex(KernselGemvProblemType_ t) {
    for (int32_t i = 0; i < 8; ++i)
        if (kFilled[i] == t) return i;
    // Types outside kFilled get -1. Callers test for a negative result before they use it as an
    // array index, because the cast to size_t would turn it into a huge one.
    return -1;
}

// Turns a missing slot into an expectation of 0 rows, so tests can ask about every catalogue type
// and need not treat the unfilled ones apart.
int32_t expectedRows(const SetCounts& c, KernselGemvProblemType_ t) {
    const int32_t i = filledIndex(t);
    return i < 0 ? 0 : c.rows[static_cast<size_t>(i)];
}

struct Loader {
    const char* name;
    // Pointer to the member function under test, called through ((*lib).*loader.load)() on
    // whatever library the test has just created.
    void (GemvMasterLibrary::*load)();
    // The platform whose tables are the expected result, which need not be the one in the loader's
    // name: both tpq200u loaders are compared with the tables of tpq200.
    platform p;  // whose tables it reads
    bool grid;
};

// Fourteen loaders for twelve sets, because two sets are reached by two loaders each. A new loader
// must be added here to be covered by the tests that walk this list.
constexpr Loader kLoaders[] = {
    {"init_tpq100", &GemvMasterLibrary::init_tpq100, tpq100, false},
    {"init_tpq150", &GemvMasterLibrary::init_tpq150, tpq150, false},
    {"init_tpq100_64m", &GemvMasterLibrary::init_tpq100_64m, tpq100_64m, false},
    {"init_tpy120", &GemvMasterLibrary::init_tpy120, tpy120, false},
    {"init_tpq200", &GemvMasterLibrary::init_tpq200, tpq200, false},
    {"init_tpy130", &GemvMasterLibrary::init_tpy130, tpy130, false},
    {"init_tpq200u", &GemvMasterLibrary::init_tpq200u, tpq200, false},
    {"init_gridpoint_tpq100", &GemvMasterLibrary::init_gridpoint_tpq100, tpq100, true},
    {"init_gridpoint_tpq150", &GemvMasterLibrary::init_gridpoint_tpq150, tpq150, true},
    {"init_gridpoint_tpq100_64m", &GemvMasterLibrary::init_gridpoint_tpq100_64m, tpq100_64m, true},
    {"init_gridpoint_tpy120", &GemvMasterLibrary::init_gridpoint_tpy120, tpy120, true},
    {"init_gridpoint_tpq200", &GemvMasterLibrary::init_gridpoint_tpq200, tpq200, true},
    {"init_gridpoint_tpy130", &GemvMasterLibrary::init_gridpoint_tpy130, tpy130, true},
    {"init_gridpoint_tpq200u", &GemvMasterLibrary::init_gridpoint_tpq200u, tpq200, true},
};

// Finds the stated counts of a set. The reference points into kSetCounts, which has static
// storage, so it stays valid for the caller.
const SetCounts& countsOf(platform p, bool grid) {
    for (const SetCounts& c : kSetCounts)
        if (c.p == p && c.grid == grid) return c;
    // A pair that is not listed throws instead of returning zeros, since zeros would pass for a
    // set that is meant to be empty.
    throw std::out_of_range("no set");
}

// Takes the (M, N, batch) part of each row and drops the rest. The order of the table is kept and
// so are duplicates, because some tests compare row order and others look for repeated keys.
std::vector<Key> keysOf(const GemvTypeTable& t) {
    std::vector<Key> keys;
    // The unpacked rows are held in a local vector for the whole loop, because the row pointers
    // below point into it.
    const std::vector<int32_t> map = rowsOf(t);
    for (int32_t j = 0; j < *t.problemMapNums; ++j) {
        // A row is six integers: M, N, batch, the index into the type's kernel list, the split
        // count and the throughput. Row 2 therefore starts at element 12. The same stride is used
        // wherever rows are read in these tests.
        const int32_t* r = map.data() + 6 * j;
        keys.emplace_back(r[0], r[1], r[2]);
    }
    return keys;
}

// Keys in sorted order, for membership tests on large tables.
struct KeySet {
    // Must stay sorted and free of duplicates, since contains and the comparison depend on it. The
    // member is public, so code that reads it must not reorder or extend it.
    std::vector<Key> keys;
    // Sorting has to come before std::unique, which removes only neighbours that are equal. A
    // caller can detect repeated keys by comparing size() with the length of the vector it passed
    // in.
    explicit KeySet(std::vector<Key> k) : keys(std::move(k)) {
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
    bool contains(const Key& k) const { return std::binary_search(keys.begin(), keys.end(), k); }
    size_t size() const { return keys.size(); }
    // Compares the key vectors element by element. As both are sorted and free of duplicates, this
    // is equality of sets, whatever the row order of the tables they came from.
    bool operator==(const KeySet&) const = default;
};

// For tests that ask which keys a table has. Where row order matters, keysOf is used directly.
KeySet keySet(const GemvTypeTable& t) { return KeySet(keysOf(t)); }

// Checks that a type survives the ways of naming it: its place in the catalogue, the problem
// description that maps to it, and its tag turned back into a type. The other tests walk tables in
// catalogue order and print tags, so they build on this.
TEST(BuiltinGemvTables, CatalogueMatchesTheProblemTypes) {
    for (size_t i = 0; i < kGemvCatalogue.size(); ++i) {
        const GemvCatalogueEntry& e = kGemvCatalogue[i];
        // The enumeration value has to equal the catalogue index.
        EXPECT_EQ(static_cast<size_t>(e.type), i);
        // A problem type with the entry's one data type in all three places. The compute type is
        // what carries e.tf32 into the lookup.
        const GemvProblem::ProbType type{false, e.op, e.a, e.a, e.a,
                                         e.tf32 ? ZQBLAS_COMPUTE_32F_FAST_TF32 : ZQBLAS_COMPUTE_32F};
        EXPECT_EQ(GetKernselGemvProblemType(type), e.type) << gemvTypeTag(e);
        EXPECT_EQ(gemvTypeFromTag(gemvTypeTag(e)), e.type);
    }
    EXPECT_EQ(gemvTypeTag(fp32c_c), "fp32c_c");
    EXPECT_EQ(gemvTypeTag(tf32_t), "tf32_t");
    EXPECT_EQ(gemvTypeTag(i8_n), "i8_n");
    // A tag that belongs to no type gives an empty optional, not some default type.
    EXPECT_FALSE(gemvTypeFromTag("fp16_c").has_value());
}

// Each loader on a fresh library: all 18 kernel lists of its kind, problem-map
// entries only for the types with rows, nothing in the other kind's maps.
TEST(BuiltinGemvTables, FourteenLoadersOnFreshLibraries) {
    // Every loader is checked against the tables it is meant to read: kernel lists entry by entry,
    // problem maps by their row counts.
    for (const Loader& loader : kLoaders) {
        SCOPED_TRACE(loader.name);
        // A new library for each loader. With a shared one, the maps filled by an earlier loader
        // would hide a loader that writes to the wrong kind of map.
        auto lib = emptyGemvLibrary();
        ((*lib).*loader.load)();
        const auto& kernels = loader.grid ? lib->gridpointKernelMap() : lib->kernelMap();
        const auto& rows = loader.grid ? lib->gridpointProblemMap() : lib->problemMap();
        // The condition is the same as above with its branches swapped, so these two lines look at
        // the maps of the kind the loader must leave alone.
        EXPECT_TRUE((loader.grid ? lib->kernelMap() : lib->gridpointKernelMap()).empty());
        EXPECT_TRUE((loader.grid ? lib->problemMap() : lib->gridpointProblemMap()).empty());
        // Types without kernels still get an entry, so even a tpy120 loader, whose tables are
        // empty, must leave 18 lists here.
        ASSERT_EQ(kernels.size(), 18u);
        const SetCounts& counts = countsOf(loader.p, loader.grid);
        // Counted from the tables and compared with the size of the problem map at the end. The
        // checks inside the loop look only at catalogue types, so the total is what would show an
        // entry under some other type.
        size_t typesWithRows = 0;
        const auto tables = gemvTables(loader.p, loader.grid);
        ASSERT_EQ(tables.size(), 18u);
        for (size_t i = 0; i < tables.size(); ++i) {
            const GemvTypeTable& t = tables[i];
            // Stops the test if the tables do not come in catalogue order, as the comparisons
            // after it would then be about the wrong type.
            ASSERT_EQ(t.type, kGemvCatalogue[i].type);
            SCOPED_TRACE(gemvTypeTag(t.type));
            const auto& list = kernels.at(t.type);
            // Must hold before the loop below, which uses positions in the loaded list to index
            // the table's name and parameter arrays.
            ASSERT_EQ(list.size(), static_cast<size_t>(*t.kernelNums));
            for (size_t k = 0; k < list.size(); ++k) {
                // A kernel is six integers: block size, tile, A vector width, x vector width,
                // split-k type and kernel language. The tuple below compares them in this order,
                // so 512, 8, 4, 1, 0, 1 means a block of 512 with a tile of 8 and widths 4 and 1.
                const int32_t* p = t.kernelParams + 6 * k;
                EXPECT_EQ(list[k]->name, t.kernelNames[k]);
                EXPECT_EQ(std::make_tuple(list[k]->blockSize, list[k]->tileM, list[k]->aVecSize, list[k]->xVecSize,
                                          static_cast<int32_t>(list[k]->splitkType),
                                          static_cast<int32_t>(list[k]->kernelLanguage)),
                          std::make_tuple(p[0], p[1], p[2], p[3], p[4], p[5]));
            }
            EXPECT_EQ(*t.problemMapNums, expectedRows(counts, t.type));
            // A type without rows must be absent from the problem map, not present with an empty
            // table.
            EXPECT_EQ(rows.contains(t.type), *t.problemMapNums > 0);
            if (*t.problemMapNums > 0) {
                ++typesWithRows;
                // tableRows is compared with the raw count in the table while the solutions are
                // still unbuilt.
                EXPECT_EQ(rows.at(t.type).tableRows(), static_cast<size_t>(*t.problemMapNums));
                // This holds because nothing in this test looks up a key. A lookup added above
                // this line would make the check fail.
                EXPECT_FALSE(rows.at(t.type).built()) << "rows become solutions at their type's first lookup";
            }
        }
        EXPECT_EQ(rows.size(), typesWithRows);
    }
}

// Adds up the row counts over all types of a set. The totals are stated on their own, not computed
// from kSetCounts, so a slip in either list shows up.
TEST(BuiltinGemvTables, RowTotalsPerSet) {
    // For tpq100's tuned set the eight filled types give 2 + 6 + 2 + 12 + 2 + 9 + 2 + 9 = 44. For
    // tpy130's grid points six types of 23243 rows each give 139458.
    const std::map<std::pair<platform, bool>, long> totals = {
        {{tpq100, false}, 44},  {{tpq150, false}, 862},      {{tpq100_64m, false}, 648},    {{tpy120, false}, 0},
        {{tpq200, false}, 10},  {{tpy130, false}, 0},        {{tpq100, true}, 0},           {{tpq150, true}, 1079330},
        {{tpq100_64m, true}, 233327}, {{tpy120, true}, 0},   {{tpq200, true}, 0},           {{tpy130, true}, 139458}};
    for (const auto& [set, total] : totals) {
        long rows = 0;
        for (const GemvTypeTable& t : gemvTables(set.first, set.second)) rows += *t.problemMapNums;
        EXPECT_EQ(rows, total) << setName(set.first, set.second);
    }
}

// A loaded type's solutions share the descriptors of its kernel list, one per row.
TEST(BuiltinGemvTables, SolutionsShareTheListedDescriptors) {
    // Looks up every row of a loaded set by its key, which builds the solutions, and then checks
    // what each one points to.
    for (const Loader& loader : kLoaders) {
        if (loader.grid && loader.p != tpy130) continue;  // the small grid set stands for the large ones
        SCOPED_TRACE(loader.name);
        auto lib = emptyGemvLibrary();
        ((*lib).*loader.load)();
        const auto& kernels = loader.grid ? lib->gridpointKernelMap() : lib->kernelMap();
        const auto& rows = loader.grid ? lib->gridpointProblemMap() : lib->problemMap();
        for (const GemvTypeTable& t : gemvTables(loader.p, loader.grid)) {
            const std::vector<int32_t> map = rowsOf(t);
            for (int32_t j = 0; j < *t.problemMapNums; ++j) {
                const int32_t* r = map.data() + 6 * j;
                // This lookup by key makes the type build its solutions, which the loader left
                // undone.
                const auto& s = rows.at(t.type).at({r[0], r[1], r[2]});
                // Compares addresses, not contents. A solution holding an equal copy of the
                // descriptor would fail, since the rule is that rows share the objects of the
                // kernel list.
                EXPECT_EQ(s->kernelDesc.get(), kernels.at(t.type)[static_cast<size_t>(r[3])].get());
                EXPECT_EQ(s->swizzleParams.splitkNum, r[4]);
            }
        }
    }
}

// The tpq200u loaders leave the maps exactly as their tpq200 namesakes do.
TEST(BuiltinGemvTables, Tpq200uLoadersForward) {
    // Tpq200 has no grid-point tables, so the grid pass compares empty kernel lists and empty
    // problem maps. The tuned pass is the one that compares actual kernels and solutions.
    for (bool grid : {false, true}) {
        // Two separate libraries, so that what one loader writes cannot stand in for what the
        // other one leaves out.
        auto a = emptyGemvLibrary(), b = emptyGemvLibrary();
        if (grid) {
            a->init_gridpoint_tpq200();
            b->init_gridpoint_tpq200u();
        } else {
            a->init_tpq200();
            b->init_tpq200u();
        }
        const auto& ka = grid ? a->gridpointKernelMap() : a->kernelMap();
        const auto& kb = grid ? b->gridpointKernelMap() : b->kernelMap();
        // With equal sizes established first, walking one map and looking up each of its types in
        // the other is enough to show that both hold the same types.
        ASSERT_EQ(ka.size(), kb.size());
        for (const auto& [type, list] : ka) {
            ASSERT_EQ(kb.at(type).size(), list.size());
            for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(kb.at(type)[i]->name, list[i]->name);
        }
        const auto& pa = grid ? a->gridpointProblemMap() : a->problemMap();
        const auto& pb = grid ? b->gridpointProblemMap() : b->problemMap();
        ASSERT_EQ(pa.size(), pb.size());
        for (const auto& [type, rows] : pa) {
            // As for the types above, equal row counts let the walk over one side's keys stand for
            // both directions.
            ASSERT_EQ(pb.at(type).size(), rows.size());
            for (const auto& [key, s] : rows.rows()) {
                const auto& other = pb.at(type).at(key);
                // Solutions of the two libraries are separate objects, so they are compared by
                // name and not by address.
                EXPECT_EQ(other->name(), s->name());
            }
        }
    }
}

// Every platform exports the five objects of each type of both sets under their names.
TEST(BuiltinGemvTables, ExportedUnderTheirNames) {
    // Builds the Itanium C++ ABI name of a variable inside a namespace: each part is preceded by
    // its length and the whole is closed by E. The grid-point objects sit one namespace deeper,
    // hence the fixed part 10grid_point. For example, gemv_tf32_t_KernelNums has 22 characters and
    // becomes 22gemv_tf32_t_KernelNumsE after the namespace part.
    auto mangled = [](const std::string& ns, bool grid, const std::string& name) {
        return "_ZN" + std::to_string(ns.size()) + ns + (grid ? "10grid_point" : "") + std::to_string(name.size()) +
               name + "E";
    };
    int objects = 0;
    for (const TablePlatform& p : kTablePlatforms) {
        for (bool grid : {false, true}) {
            SCOPED_TRACE(setName(p.id, grid));
            for (const GemvTypeTable& t : gemvTables(p.id, grid)) {
                const std::string stem = "gemv_" + gemvTypeTag(t.type);
                // Each suffix is paired with the address that the table record holds for that
                // object.
                const std::pair<const char*, const void*> parts[] = {
                    {"_KernelNums", t.kernelNums},     {"_KernelNames", t.kernelNames},
                    {"_KernelParams", t.kernelParams}, {"_ProblemMapNums", t.problemMapNums},
                    {"_ProblemMap", t.packedProblemMap}};
                for (const auto& [suffix, address] : parts) {
                    // Looks the symbol up among those already loaded into the process and compares
                    // addresses, so an exported object with equal contents but another address
                    // does not pass. dlsym gives null for a name it cannot find.
                    EXPECT_EQ(dlsym(RTLD_DEFAULT, mangled(p.name, grid, stem + suffix).c_str()), address)
                        << stem << suffix;
                    ++objects;
                }
            }
        }
    }
    // Six platforms, two sets, 18 types and five objects: 6 * 2 * 18 * 5 = 1080. This guards
    // against loops that silently visit fewer tables than they should.
    EXPECT_EQ(objects, 1080);
}

// ------------------------------------------------------------------ rules of every row

bool powerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// The names a type's tables may use.
std::set<std::string> namesFor(KernselGemvProblemType_ t, bool grid) {
    // The default branch allows no name at all, so a kernel that turns up in the table of any
    // other type is reported.
    switch (t) {
        case fp32_n:
        case tf32_n: return {"sgemvn_kernel"};
        case fp32_t:
        case tf32_t: return {"sgemvt_kernel", "sgemvt_wave_kernel"};
        case fp16_n:
        case bf16_n:
            // Only the grid-point sets may use the row double-buffered kernel, so its name in a
            // tuned table counts as an error.
            if (grid) return {"b16gemvn_kernel", "b16gemvn_row_double_buffer_kernel"};
            return {"b16gemvn_kernel"};
        case fp16_t:
        case bf16_t: return {"b16gemvt_kernel", "b16gemvt_wave_kernel"};
        default: return {};
    }
}

// Built-in kernels exist for this configuration of the name.
bool admissible(const std::string& name, const int32_t* k) {
    // The first four parameters only. The split-k type and the language are checked by the caller.
    const int32_t block = k[0], tile = k[1], a = k[2], x = k[3];
    // rfind with position 0 can match only at the start of the string, so this is a prefix test.
    const bool half = name.rfind("b16", 0) == 0;
    // The largest vector width: 8 for the 16-bit kernels and 4 for the single-precision ones. It
    // limits the A and the x width alike.
    const int32_t widest = half ? 8 : 4;
    if (!powerOfTwo(a) || a > widest || !powerOfTwo(x) || x > widest) return false;
    // Allows the block sizes 64, 128, 256 and 512. Each kernel name may narrow this further below.
    const bool anyBlock = powerOfTwo(block) && block >= 64 && block <= 512;
    // Powers of two from 8 to 256, and at most 64 elements per unit of A width. With an A width of
    // 1 the tile can be at most 64, with 2 at most 128, and from 4 on the limit of 256 decides.
    const bool plainTile = powerOfTwo(tile) && tile >= 8 && tile <= 256 && tile <= 64 * a;
    if (name == "sgemvn_kernel") return anyBlock && block >= 128 && plainTile && tile <= block;
    if (name == "sgemvt_kernel" || name == "b16gemvt_kernel") return anyBlock && plainTile && tile <= block;
    // A wave kernel's tile is not free but follows from the block size: block 256 with an A width
    // of 4 must have tile 256 / 64 * 4 = 16.
    if (name == "sgemvt_wave_kernel") return anyBlock && tile == block / 64 * a;
    // The 16-bit wave kernel has a second, narrow tile without the factor of the A width. For
    // block 256 and width 8 both 32 and 4 are accepted. At width 1 the two formulas agree, so the
    // second one asks for a width of at least 2.
    if (name == "b16gemvt_wave_kernel") return anyBlock && (tile == block / 64 * a || (a >= 2 && tile == block / 64));
    // With the block fixed at 512, a tile limit against the block is not needed, because a plain
    // tile ends at 256.
    if (name == "b16gemvn_kernel") return block == 512 && plainTile;
    if (name == "b16gemvn_row_double_buffer_kernel") return block == 512 && plainTile && a >= 2;
    // A name that none of the lines above knows is not admissible, whatever its parameters.
    return false;
}

// The grid-point lists numbered in the order in which the rows first name
// their entries; every other filled grid-point list is not.
bool firstUseList(platform p, KernselGemvProblemType_ type) {
    // Speaks of grid-point lists only, so callers must not apply it to tuned sets.
    // KernelAndRowRules uses it to require the order, and ListOrders uses it in both directions.
    if (p == tpy130) return true;
    if (p == tpq150) return type == fp32_n || type == tf32_n;
    return p == tpq100_64m && (type == fp32_n || type == tf32_n || type == fp16_n || type == bf16_n);
}

// One pass over every table of every platform, without loading a library. Kernel entries are
// checked first, because the row rules index into them.
TEST(BuiltinGemvTables, KernelAndRowRules) {
    // Collected over all sets and compared at the end, so a known kernel name that no table uses
    // any more is reported too.
    std::set<std::string> names;
    for (const TablePlatform& p : kTablePlatforms) {
        for (bool grid : {false, true}) {
            for (const GemvTypeTable& t : gemvTables(p.id, grid)) {
                SCOPED_TRACE(setName(p.id, grid) + " " + gemvTypeTag(t.type));
                const int32_t n = *t.kernelNums, r = *t.problemMapNums;
                ASSERT_GE(n, 0);
                ASSERT_GE(r, 0);
                // A list without rows, or rows without a list, would leave a type half filled.
                EXPECT_EQ(n > 0, r > 0) << "kernels and rows come together";
                const std::set<std::string> allowed = namesFor(t.type, grid);
                // Name and all six parameters together identify an entry. The insertion further
                // down reports through its second member whether the entry was new.
                std::set<std::tuple<std::string, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>> entries;
                for (int32_t i = 0; i < n; ++i) {
                    const int32_t* k = t.kernelParams + 6 * i;
                    // Has to stop the test before the next line, since building a std::string from
                    // a null pointer is undefined.
                    ASSERT_NE(t.kernelNames[i], nullptr);
                    const std::string name = t.kernelNames[i];
                    names.insert(name);
                    EXPECT_TRUE(allowed.contains(name)) << i << " " << name;
                    EXPECT_TRUE(admissible(name, k)) << i << " " << name << " " << k[0] << " " << k[1] << " " << k[2]
                                                     << " " << k[3];
                    // These are the two split-k types the tables use. The row rules below tie a
                    // row's split count to them.
                    EXPECT_TRUE(k[4] == 0 || k[4] == 2) << i;
                    EXPECT_EQ(k[5], 1) << i;
                    EXPECT_TRUE(entries.emplace(name, k[0], k[1], k[2], k[3], k[4], k[5]).second) << "entry twice: " << i;
                }
                // Row rules, checked in one pass; the first row that breaks one is reported.
                std::vector<Key> keys;
                keys.reserve(static_cast<size_t>(r));
                // One flag per kernel entry, set once a row has named it.
                std::vector<bool> used(static_cast<size_t>(n), false);
                // The number of distinct kernels named so far. In a list numbered by first use,
                // each newly named kernel has exactly this index: rows naming 0, 1, 0, 2 pass,
                // while rows naming 0, 2 fail at the second.
                int32_t next = 0;
                // Empty as long as every rule holds. It also ends the loop, so a bad table of a
                // hundred thousand rows gives one message and not one for each row.
                std::string broken;
                const std::vector<int32_t> map = rowsOf(t);
                for (int32_t j = 0; j < r && broken.empty(); ++j) {
                    const int32_t* row = map.data() + 6 * j;
                    // Keeps only the first broken rule. Later rules of the same row still run, but
                    // they cannot overwrite the message.
                    auto rule = [&](bool holds, const char* what) {
                        if (!holds && broken.empty()) broken = "row " + std::to_string(j) + ": " + what;
                    };
                    // Must come first and must leave the loop on failure, because the kernel
                    // parameters and the used flags are indexed with this value right after it.
                    rule(row[3] >= 0 && row[3] < n, "kernel index");
                    if (!broken.empty()) break;
                    const int32_t* k = t.kernelParams + 6 * row[3];
                    keys.emplace_back(row[0], row[1], row[2]);
                    // M has to be a multiple of the kernel's A width and N a multiple of its x
                    // width. That is why a row with M = 31 and N = 13312 can name a kernel of
                    // widths 1 and 4, but none with an A width of 2.
                    rule(row[0] % k[2] == 0 && row[1] % k[3] == 0, "vector widths");
                    // A kernel with split-k type 0 takes no split count, so the row has to hold 0
                    // there.
                    rule(k[4] != 0 || row[4] == 0, "split count without split-k");
                    // The other direction: a split-k kernel needs a count of at least 2, and it
                    // serves batch 1 only. The upper end, 104, is reached by the row (31, 13312,
                    // 1) of tpq150's fp32_n grid points.
                    rule(k[4] == 0 || (row[4] >= 2 && row[4] <= 104 && row[2] == 1), "split count");
                    rule(row[5] > 0, "throughput");
                    if (!used[static_cast<size_t>(row[3])]) {
                        // The order is asked only of the lists that firstUseList names. For the
                        // others this rule holds trivially and next merely counts.
                        rule(!grid || !firstUseList(p.id, t.type) || row[3] == next,
                             "the list follows the order of first use");
                        ++next;
                    }
                    used[static_cast<size_t>(row[3])] = true;
                }
                EXPECT_EQ(broken, "");
                if (!grid) {
                    // As next counts distinct kernels, equality with n means that no entry is left
                    // over. Grid-point lists are exempt, because some of them hold entries that no
                    // row names.
                    EXPECT_EQ(next, n) << "every tuned kernel row is used";
                }
                // The set drops repeats, so a smaller size means that two rows share a key. Tests
                // that stop at the first matching row depend on this.
                EXPECT_EQ(KeySet(keys).size(), keys.size()) << "no key twice";
            }
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"sgemvn_kernel", "sgemvt_kernel", "sgemvt_wave_kernel", "b16gemvn_kernel",
                                            "b16gemvn_row_double_buffer_kernel", "b16gemvt_kernel",
                                            "b16gemvt_wave_kernel"}));
}

// The 16-bit wave kernel's narrow tile (block size / 64 with an A width of 2
// or more) stands in 106 entries of the tpq150 and tpq100_64m sets and in no
// other set; the single-precision wave kernel never takes it.
TEST(BuiltinGemvTables, NarrowWaveTiles) {
    // The sum over tpq150 and tpq100_64m, tuned and grid-point sets together, since the stated
    // number is for both platforms at once.
    long narrowHere = 0;
    for (const TablePlatform& p : kTablePlatforms) {
        long narrow = 0;
        for (bool grid : {false, true})
            for (const GemvTypeTable& t : gemvTables(p.id, grid))
                for (int32_t i = 0; i < *t.kernelNums; ++i) {
                    const int32_t* k = t.kernelParams + 6 * i;
                    const std::string name = t.kernelNames[i];
                    if (name.find("_wave_kernel") == std::string::npos) continue;
                    // Leaves out the ordinary wave tile. At an A width of 1 the narrow and the
                    // ordinary tile are the same number, so such entries end here and are not
                    // counted as narrow.
                    if (k[1] == k[0] / 64 * k[2]) continue;
                    EXPECT_EQ(name, "b16gemvt_wave_kernel") << setName(p.id, grid) << " " << i;
                    // Anything that is not the ordinary tile must be exactly the narrow one, so a
                    // third tile size cannot slip into the count.
                    EXPECT_TRUE(k[2] >= 2 && k[1] == k[0] / 64) << setName(p.id, grid) << " " << i;
                    ++narrow;
                }
        if (p.id == tpq150 || p.id == tpq100_64m) narrowHere += narrow;
        else EXPECT_EQ(narrow, 0) << p.name;
    }
    EXPECT_EQ(narrowHere, 106);
}

// bf16 tables hold the fp16 tables' values, as objects of their own.
TEST(BuiltinGemvTables, Bf16TablesRepeatFp16) {
    for (const TablePlatform& p : kTablePlatforms) {
        for (bool grid : {false, true}) {
            for (auto [half, brain] : {std::pair{fp16_n, bf16_n}, std::pair{fp16_t, bf16_t}}) {
                SCOPED_TRACE(setName(p.id, grid) + " " + gemvTypeTag(brain));
                const GemvTypeTable& a = gemvTable(p.id, grid, half);
                const GemvTypeTable& b = gemvTable(p.id, grid, brain);
                // Both counts must agree before the arrays are compared, because the loops and
                // ranges below run to the length of the fp16 table on both sides.
                ASSERT_EQ(*a.kernelNums, *b.kernelNums);
                ASSERT_EQ(*a.problemMapNums, *b.problemMapNums);
                // Equal values at different addresses: the bf16 name must be a separate object and
                // not an alias of the fp16 one.
                EXPECT_NE(a.kernelNums, b.kernelNums);
                for (int32_t i = 0; i < *a.kernelNums; ++i) EXPECT_STREQ(a.kernelNames[i], b.kernelNames[i]);
                EXPECT_TRUE(std::equal(a.kernelParams, a.kernelParams + 6 * *a.kernelNums, b.kernelParams));
                // Compares whole rows, throughput included, and not just the keys and kernels.
                EXPECT_EQ(rowsOf(a), rowsOf(b));
                // Only filled tables are asked for separate arrays. Nothing is required about
                // where the arrays of empty tables stand.
                if (*a.problemMapNums > 0) {
                    EXPECT_NE(a.packedProblemMap, b.packedProblemMap);
                    EXPECT_NE(a.kernelParams, b.kernelParams);
                }
            }
        }
    }
}

TEST(BuiltinGemvTables, WhichTypesAndSetsHoldData) {
    for (const SetCounts& c : kSetCounts) {
        for (const GemvTypeTable& t : gemvTables(c.p, c.grid)) {
            const bool filled = *t.problemMapNums > 0;
            EXPECT_EQ(filled, expectedRows(c, t.type) > 0) << setName(c.p, c.grid) << " " << gemvTypeTag(t.type);
            // Types outside kFilled must have no kernels either, and the row check above would not
            // show that.
            if (filledIndex(t.type) < 0) {
                EXPECT_EQ(*t.kernelNums, 0);
            }
        }
    }
}

// ------------------------------------------------------------------ listed rows of the tuned sets

struct ListedKernel {
    const char* name;
    // In the order of the first five kernel parameters. The sixth, the language, is 1 in every
    // table, so comparisons supply it as a constant.
    int32_t block, tile, a, x, splitk;
};

struct ListedRow {
    // M, N and batch, as keysOf gives them.
    Key key;
    ListedKernel kernel;
    // The row's split count, 0 where the kernel has split-k type 0.
    int32_t split;
};

// Finds the row by its key and compares the kernel it leads to by value, not by index. A reordered
// kernel list therefore does not break these expectations, and the index itself is tested in
// RowsAtStatedIndices.
void expectRow(platform p, bool grid, KernselGemvProblemType_ type, const ListedRow& want) {
    const GemvTypeTable& t = gemvTable(p, grid, type);
    const auto [M, N, batch] = want.key;
    SCOPED_TRACE(setName(p, grid) + " " + gemvTypeTag(type) + " (" + std::to_string(M) + ", " + std::to_string(N) +
                 ", " + std::to_string(batch) + ")");
    // The whole map is unpacked on each call, so a long list of expected rows on a large
    // grid-point table costs time for each entry.
    const std::vector<int32_t> map = rowsOf(t);
    for (int32_t j = 0; j < *t.problemMapNums; ++j) {
        const int32_t* r = map.data() + 6 * j;
        // The scan ends at the first match, which is enough because KernelAndRowRules shows that
        // no key occurs twice.
        if (Key{r[0], r[1], r[2]} != want.key) continue;
        const int32_t* k = t.kernelParams + 6 * r[3];
        EXPECT_STREQ(t.kernelNames[r[3]], want.kernel.name);
        EXPECT_EQ(std::make_tuple(k[0], k[1], k[2], k[3], k[4], k[5]),
                  std::make_tuple(want.kernel.block, want.kernel.tile, want.kernel.a, want.kernel.x,
                                  want.kernel.splitk, 1));
        EXPECT_EQ(r[4], want.split);
        return;
    }
    // Reached only if no row has the wanted key. Without it, a missing row would pass in silence.
    ADD_FAILURE() << "no row";
}

// Tables given in full: every kernel row at its place, every row in order.
void expectTable(platform p, KernselGemvProblemType_ type, const std::vector<ListedKernel>& kernels,
                 const std::vector<std::array<int32_t, 5>>& rows) {
    // The false selects the tuned set. Grid-point tables are too large to be listed in full.
    const GemvTypeTable& t = gemvTable(p, false, type);
    SCOPED_TRACE(setName(p, false) + " " + gemvTypeTag(type));
    ASSERT_EQ(*t.kernelNums, static_cast<int32_t>(kernels.size()));
    for (size_t i = 0; i < kernels.size(); ++i) {
        const int32_t* k = t.kernelParams + 6 * i;
        EXPECT_STREQ(t.kernelNames[i], kernels[i].name) << i;
        EXPECT_EQ(std::make_tuple(k[0], k[1], k[2], k[3], k[4], k[5]),
                  std::make_tuple(kernels[i].block, kernels[i].tile, kernels[i].a, kernels[i].x, kernels[i].splitk, 1))
            << i;
    }
    // Also guards the loop below, which reads as many rows from the map as were listed.
    ASSERT_EQ(*t.problemMapNums, static_cast<int32_t>(rows.size()));
    // The listed rows hold five values, so the comparison below stops before the sixth, the
    // throughput, which may change without breaking these tests.
    const std::vector<int32_t> map = rowsOf(t);
    for (size_t j = 0; j < rows.size(); ++j)
        EXPECT_TRUE(std::equal(rows[j].begin(), rows[j].end(), map.data() + 6 * j)) << "row " << j;
}

// Short names for the listed tables. They are compared with the tables' strings by content, so it
// does not matter that the pointers differ.
constexpr const char* kSn = "sgemvn_kernel";
constexpr const char* kSt = "sgemvt_kernel";
constexpr const char* kStw = "sgemvt_wave_kernel";
constexpr const char* kHn = "b16gemvn_kernel";
constexpr const char* kHnd = "b16gemvn_row_double_buffer_kernel";
constexpr const char* kHt = "b16gemvt_kernel";
constexpr const char* kHtw = "b16gemvt_wave_kernel";

// The two small single-precision tables are given in full. The larger ones are covered by their
// counts and by chosen rows.
TEST(BuiltinGemvTables, Tpq150TunedSet) {
    // To read a row: {768, 1024, 1, 1, 0} is M = 768, N = 1024, batch 1, which takes entry 1 of
    // the list above it, the kernel with block 256, and no split.
    expectTable(tpq150, fp32_n, {{kSn, 512, 8, 4, 1, 0}, {kSn, 256, 16, 4, 2, 0}},
                {{1024, 768, 1, 0, 0}, {768, 1024, 1, 1, 0}});
    expectTable(tpq150, fp32_t,
                {{kStw, 128, 8, 4, 1, 0}, {kStw, 512, 16, 2, 4, 0}, {kStw, 256, 4, 1, 4, 0}, {kStw, 64, 2, 2, 4, 2},
                 {kStw, 128, 8, 4, 4, 0}, {kSt, 64, 64, 2, 1, 0}},
                {{1000000, 512, 1, 0, 0}, {1024, 768, 1, 1, 0}, {1, 800, 10, 2, 0}, {512, 1000000, 1, 3, 2},
                 {768, 1024, 1, 4, 0}, {800, 1, 10, 5, 0}});
    // tf32_n repeats fp32_n but for the throughput.
    const GemvTypeTable& fp = gemvTable(tpq150, false, fp32_n);
    // The counts are compared first, because the loop reads both tables with the same row index.
    const GemvTypeTable& tf = gemvTable(tpq150, false, tf32_n);
    ASSERT_EQ(*tf.problemMapNums, *fp.problemMapNums);
    const std::vector<int32_t> fpRows = rowsOf(fp), tfRows = rowsOf(tf);
    for (int32_t j = 0; j < *fp.problemMapNums; ++j) {
        // The first five values of the two rows must agree and only the sixth may differ. The next
        // line requires that it does, so a plain copy of the table would fail.
        EXPECT_TRUE(std::equal(fpRows.data() + 6 * j, fpRows.data() + 6 * j + 5, tfRows.data() + 6 * j));
        EXPECT_NE(fpRows[6 * j + 5], tfRows[6 * j + 5]);
    }
    // Twelve integers are the two kernels of six parameters each.
    EXPECT_TRUE(std::equal(fp.kernelParams, fp.kernelParams + 12, tf.kernelParams));

    // tf32_t: 23 kernel rows, 40 rows; a few by value.
    EXPECT_EQ(*gemvTable(tpq150, false, tf32_t).kernelNums, 23);
    // The same key and kernel as in fp32_t above: M = 512 with the very long N = 1000000 takes a
    // split-k kernel with a count of 2.
    expectRow(tpq150, false, tf32_t, {{512, 1000000, 1}, {kStw, 64, 2, 2, 4, 2}, 2});
    expectRow(tpq150, false, tf32_t, {{256, 256, 768}, {kStw, 64, 2, 2, 2, 0}, 0});
    expectRow(tpq150, false, tf32_t, {{354, 4, 2048}, {kSt, 128, 128, 2, 2, 0}, 0});

    // fp16_n: the rule of (2048, v, 1) and (v, 2048, 1).
    EXPECT_EQ(*gemvTable(tpq150, false, fp16_n).kernelNums, 31);
    // The same two sizes in both orders: with N = 8192 the row splits six ways, and with M = 8192
    // it does not split.
    expectRow(tpq150, false, fp16_n, {{2048, 8192, 1}, {kHn, 512, 128, 4, 8, 2}, 6});
    expectRow(tpq150, false, fp16_n, {{8192, 2048, 1}, {kHn, 512, 128, 4, 8, 0}, 0});
    // N = 3585 is odd, so only an x width of 1 divides it. The rows for N = 1 and M = 1 below are
    // held to widths of 1 for the same reason.
    expectRow(tpq150, false, fp16_n, {{2048, 3585, 1}, {kHn, 512, 64, 8, 1, 2}, 3});
    expectRow(tpq150, false, fp16_n, {{2048, 1, 1}, {kHn, 512, 128, 2, 1, 0}, 0});
    expectRow(tpq150, false, fp16_n, {{1, 2048, 1}, {kHn, 512, 8, 1, 8, 0}, 0});
    expectRow(tpq150, false, fp16_n, {{1024, 768, 1}, {kHn, 512, 32, 4, 2, 0}, 0});

    // fp16_t: the telling rows.
    const ListedRow telling[] = {
        {{1000000, 512, 1}, {kHtw, 512, 64, 8, 4, 0}, 0}, {{512, 1000000, 1}, {kHt, 256, 8, 8, 8, 0}, 0},
        {{1024, 768, 1}, {kHt, 64, 8, 8, 4, 0}, 0},       {{768, 1024, 1}, {kHt, 256, 8, 4, 8, 0}, 0},
        {{1, 800, 10}, {kHtw, 128, 2, 1, 8, 0}, 0},       {{800, 1, 10}, {kHt, 128, 128, 2, 1, 0}, 0},
        {{4, 2, 5970000}, {kHt, 64, 64, 2, 1, 0}, 0},     {{2, 4, 5970000}, {kHt, 64, 8, 2, 4, 0}, 0},
        {{2, 2, 238800}, {kHt, 64, 8, 2, 2, 0}, 0},       {{37984, 2048, 1}, {kHtw, 64, 2, 2, 4, 0}, 0},
        {{2048, 37984, 1}, {kHt, 64, 8, 8, 4, 0}, 0},     {{128, 128, 1}, {kHt, 512, 32, 1, 8, 0}, 0},
        {{128, 128, 7}, {kHt, 512, 16, 1, 4, 0}, 0}};
    for (const ListedRow& row : telling) expectRow(tpq150, false, fp16_t, row);
    // The key set is closed under swapping M and N; no split anywhere.
    const GemvTypeTable& t = gemvTable(tpq150, false, fp16_t);
    // A set is built once, since every key of the table is then looked up in it with M and N
    // exchanged.
    const KeySet keys = keySet(t);
    for (const auto& [M, N, batch] : keys.keys) EXPECT_TRUE(keys.contains({N, M, batch}));
    // Parameter 4 is the split-k type. With 0 in every kernel, the row rules force each split
    // count to 0, so the rows need no check of their own.
    for (int32_t i = 0; i < *t.kernelNums; ++i) EXPECT_EQ(t.kernelParams[6 * i + 4], 0);
}

// All eight tables of this set are small. The six up to fp16_t are listed in full here, and the
// bf16 pair is held to fp16 by Bf16TablesRepeatFp16.
TEST(BuiltinGemvTables, Tpq100TunedSet) {
    expectTable(tpq100, fp32_n, {{kSn, 512, 16, 4, 2, 0}, {kSn, 256, 16, 4, 1, 0}},
                {{1024, 768, 1, 0, 0}, {768, 1024, 1, 1, 0}});
    expectTable(tpq100, tf32_n, {{kSn, 512, 16, 2, 4, 0}, {kSn, 256, 16, 4, 2, 0}},
                {{1024, 768, 1, 0, 0}, {768, 1024, 1, 1, 0}});
    expectTable(tpq100, fp32_t,
                {{kStw, 256, 16, 4, 1, 0}, {kStw, 64, 4, 4, 4, 0}, {kStw, 64, 1, 1, 4, 0}, {kStw, 64, 2, 2, 4, 2},
                 {kSt, 64, 64, 2, 1, 0}},
                {{1000000, 512, 1, 0, 0}, {1024, 768, 1, 1, 0}, {1, 800, 10, 2, 0}, {512, 1000000, 1, 3, 2},
                 {768, 1024, 1, 1, 0}, {800, 1, 10, 4, 0}});
    expectTable(tpq100, tf32_t,
                {{kStw, 256, 16, 4, 1, 0}, {kStw, 64, 4, 4, 4, 0}, {kStw, 256, 4, 1, 4, 0}, {kStw, 64, 2, 2, 4, 2},
                 {kSt, 64, 64, 2, 1, 0}, {kStw, 128, 4, 2, 4, 0}, {kStw, 64, 2, 2, 4, 0}, {kSt, 512, 8, 4, 2, 0},
                 {kStw, 256, 8, 2, 4, 0}, {kStw, 128, 4, 2, 2, 0}},
                {{1000000, 512, 1, 0, 0}, {1024, 768, 1, 1, 0}, {1, 800, 10, 2, 0}, {512, 1000000, 1, 3, 2},
                 {768, 1024, 1, 1, 0}, {800, 1, 10, 4, 0}, {1024, 512, 1, 5, 0}, {15178, 512, 1, 5, 0},
                 {512, 1024, 1, 6, 0}, {512, 15178, 1, 7, 0}, {512, 512, 1, 8, 0}, {256, 256, 768, 9, 0}});
    expectTable(tpq100, fp16_n, {{kHn, 512, 32, 4, 2, 0}, {kHn, 512, 16, 4, 8, 0}},
                {{1024, 768, 1, 0, 0}, {768, 1024, 1, 1, 0}});
    // The first row names entry 5, so this list is not numbered by first use. Tuned lists are not
    // held to that order.
    expectTable(tpq100, fp16_t,
                {{kHt, 64, 8, 8, 4, 0}, {kHtw, 128, 2, 1, 8, 0}, {kHt, 256, 8, 8, 8, 0}, {kHt, 256, 8, 4, 8, 0},
                 {kHt, 64, 64, 2, 1, 0}, {kHtw, 64, 8, 8, 4, 0}, {kHt, 64, 8, 2, 2, 0}, {kHt, 64, 64, 2, 2, 0},
                 {kHt, 64, 32, 2, 2, 0}},
                {{1000000, 512, 1, 5, 0}, {1024, 768, 1, 0, 0}, {1, 800, 10, 1, 0}, {512, 1000000, 1, 2, 0},
                 {768, 1024, 1, 3, 0}, {800, 1, 10, 4, 0}, {4, 2, 5970000, 6, 0}, {2, 4, 5970000, 7, 0},
                 {2, 2, 238800, 8, 0}});
}

TEST(BuiltinGemvTables, Tpq100_64mTunedSet) {
    expectTable(tpq100_64m, fp32_t,
                {{kStw, 512, 32, 4, 4, 0}, {kStw, 64, 4, 4, 4, 0}, {kStw, 64, 1, 1, 4, 0}, {kStw, 64, 2, 2, 4, 2},
                 {kSt, 64, 64, 2, 1, 0}},
                {{1000000, 512, 1, 0, 0}, {1024, 768, 1, 1, 0}, {1, 800, 10, 2, 0}, {512, 1000000, 1, 3, 2},
                 {768, 1024, 1, 1, 0}, {800, 1, 10, 4, 0}});
    // The same key takes a split-k kernel with a count of 2 on tpq100 and tpq150. Here it takes an
    // ordinary kernel without a split.
    expectRow(tpq100_64m, false, tf32_t, {{512, 1000000, 1}, {kSt, 512, 8, 4, 2, 0}, 0});
    const ListedRow telling[] = {
        {{128, 128, 1}, {kHt, 512, 32, 1, 8, 0}, 0},      {{128, 13, 1}, {kHtw, 256, 4, 1, 1, 0}, 0},
        {{13, 128, 1}, {kHtw, 128, 2, 1, 4, 0}, 0},       {{19, 1, 1}, {kHtw, 128, 2, 1, 1, 0}, 0},
        {{1, 19, 1}, {kHtw, 128, 2, 1, 1, 0}, 0},         {{2048, 64, 17}, {kHt, 128, 64, 4, 8, 0}, 0},
        {{32, 299, 1000}, {kHt, 128, 16, 8, 1, 0}, 0},    {{9456, 513, 1}, {kHt, 128, 8, 8, 1, 0}, 0},
        {{513, 9456, 1}, {kHt, 512, 8, 1, 8, 0}, 0},      {{1000000, 512, 1}, {kHtw, 64, 8, 8, 4, 0}, 0},
        {{512, 1000000, 1}, {kHt, 256, 8, 8, 8, 0}, 0},   {{1, 800, 10}, {kHtw, 512, 8, 1, 8, 0}, 0},
        {{800, 1, 10}, {kHt, 64, 64, 2, 1, 0}, 0},        {{4, 2, 5970000}, {kHt, 64, 64, 4, 1, 0}, 0},
        {{2, 4, 5970000}, {kHt, 64, 32, 2, 2, 0}, 0},     {{2, 2, 238800}, {kHt, 64, 32, 2, 2, 0}, 0}};
    for (const ListedRow& row : telling) expectRow(tpq100_64m, false, fp16_t, row);

    // The keys are tpq150's less sixteen, in tpq150's order, with tpq100's nine last.
    std::vector<Key> expected;
    // Each of these eight values is paired with 2048 in both orders at batch 1, which makes the
    // sixteen keys left out: 327 - 16 = 311.
    const std::set<int32_t> paired = {512, 1024, 1536, 1544, 2560, 3088, 18992, 37984};
    for (const Key& k : keysOf(gemvTable(tpq150, false, fp16_t))) {
        const auto [M, N, batch] = k;
        // Tests both orders of the pair. Other batches with the same sizes are kept.
        if (batch == 1 && ((M == 2048 && paired.contains(N)) || (N == 2048 && paired.contains(M)))) continue;
        expected.push_back(k);
    }
    const std::vector<Key> keys = keysOf(gemvTable(tpq100_64m, false, fp16_t));
    // Compares vectors and not sets, so the order of the remaining keys has to match as well.
    EXPECT_EQ(keys, expected);
    // Stops the test on a wrong size, because the last check steps back nine places from the end.
    ASSERT_EQ(keys.size(), 311u);
    const std::vector<Key> nine = keysOf(gemvTable(tpq100, false, fp16_t));
    EXPECT_TRUE(std::equal(nine.begin(), nine.end(), keys.end() - 9));
}

TEST(BuiltinGemvTables, Tpq200TunedSet) {
    // Both types must hold the same values. Entry 0 serves two rows, M = 25600 and M = 75968,
    // which is how four kernels cover five rows.
    for (KernselGemvProblemType_ type : {fp16_t, bf16_t})
        expectTable(tpq200, type,
                    {{kHt, 512, 8, 8, 2, 0}, {kHt, 512, 8, 8, 4, 0}, {kHt, 64, 8, 8, 4, 0}, {kHt, 512, 8, 4, 4, 0}},
                    {{25600, 5120, 1, 0, 0}, {5120, 12800, 1, 1, 0}, {5120, 4096, 1, 2, 0}, {5120, 5120, 1, 3, 0},
                     {75968, 5120, 1, 0, 0}});
}

// ------------------------------------------------------------------ grid-point sets

struct LatticeRule {
    // Base values for each direction, in ascending order. The keys of the table lie at these
    // values and just below them, as layer spells out.
    std::vector<int32_t> M, N;
};

// Expands runs of {from, to, step} into one list, both ends included. {32, 1024, 32} gives 32
// values. The runs must be passed in ascending order, since baseOf searches such a list with a
// binary search.
std::vector<int32_t> steps(std::initializer_list<std::array<int32_t, 3>> runs) {
    std::vector<int32_t> v;
    for (const auto& [from, to, step] : runs)
        for (int32_t x = from; x <= to; x += step) v.push_back(x);
    return v;
}

// Builds the keys of one batch. Each pair of bases gives five keys and each M base three more with
// N = 1. For tpq150 that is 84 * 132 * 5 + 84 * 3 = 55692 keys.
KeySet layer(const LatticeRule& l, int32_t batch, int32_t withoutFrom) {
    std::vector<Key> keys;
    for (int32_t b : l.M) {
        for (int32_t c : l.N) {
            // Leaves out a pair only when both bases reach the limit, so a long M with a short N
            // stays in. With 21 bases from 4096 up in each direction, tpq150 loses 21 * 21 * 5 =
            // 2205 keys at batch 3 and keeps 53487.
            if (b >= withoutFrom && c >= withoutFrom) continue;
            for (const Key& k : {Key{b, c, batch}, Key{b, c - 1, batch}, Key{b - 1, c, batch}, Key{b - 1, c - 1, batch},
                                 Key{b - 2, c - 2, batch}})
                keys.push_back(k);
        }
        // The column N = 1 stands outside the cut above, so it is complete at every batch, even
        // for the largest M.
        for (int32_t d = 0; d < 3; ++d) keys.emplace_back(b - d, 1, batch);
    }
    return KeySet(std::move(keys));
}

// The type's table holds every key of the lattice layers at `batches` and `points` keys besides.
void expectLattice(platform p, KernselGemvProblemType_ type, const LatticeRule& rule, std::vector<int32_t> batches,
                   size_t points) {
    SCOPED_TRACE(setName(p, true) + " " + gemvTypeTag(type));
    const KeySet keys = keySet(gemvTable(p, true, type));
    // The number of lattice keys found in the table, and the number the lattice has in all.
    size_t in = 0, lattice = 0;
    for (int32_t batch : batches) {
        // Batch 1 is uncut, batch 3 is cut from 4096 and any other batch from 3328. The callers
        // pass only 1, 3 and 6, so another batch would need its own limit here.
        const KeySet l = layer(rule, batch, batch == 1 ? INT32_MAX : batch == 3 ? 4096 : 3328);
        for (const Key& k : l.keys) in += keys.contains(k);
        lattice += l.size();
    }
    EXPECT_EQ(in, lattice) << "lattice keys missing";
    // Layers of different batches cannot overlap, so what remains after the lattice keys are the
    // single points. For tpq150's fp32_t that is 55747 - 55692 = 55.
    EXPECT_EQ(keys.size() - in, points);
}

TEST(BuiltinGemvTables, Tpq150Lattice) {
    // The N bases start at 16 and run at half the step of the M bases up to 2048. From there on
    // both directions use the same values.
    const LatticeRule rule{
        steps({{32, 1024, 32}, {1088, 2048, 64}, {2176, 4096, 128}, {4352, 6144, 256}, {6656, 8192, 512},
               {9216, 16384, 1024}}),
        steps({{16, 1024, 16}, {1056, 2048, 32}, {2176, 4096, 128}, {4352, 6144, 256}, {6656, 8192, 512},
               {9216, 16384, 1024}})};
    ASSERT_EQ(rule.M.size(), 84u);
    ASSERT_EQ(rule.N.size(), 132u);
    EXPECT_EQ(layer(rule, 1, INT32_MAX).size(), 55692u);
    EXPECT_EQ(layer(rule, 3, 4096).size(), 53487u);
    EXPECT_EQ(layer(rule, 6, 3328).size(), 52047u);
    // The fp32 types hold the batch 1 layer only. The other types hold three layers, 55692 + 53487
    // + 52047 = 161226 keys, plus their single points.
    expectLattice(tpq150, fp32_n, rule, {1}, 0);
    expectLattice(tpq150, fp32_t, rule, {1}, 55);
    expectLattice(tpq150, tf32_n, rule, {1, 3, 6}, 0);
    expectLattice(tpq150, tf32_t, rule, {1, 3, 6}, 45);
    expectLattice(tpq150, fp16_n, rule, {1, 3, 6}, 12);
    expectLattice(tpq150, fp16_t, rule, {1, 3, 6}, 233);

    const KeySet fp32 = keySet(gemvTable(tpq150, true, fp32_n));
    // (30, 14) and (31, 15) both come from the base pair (32, 16), two and one below it in both
    // directions.
    for (const Key& k : {Key{30, 14, 1}, Key{31, 15, 1}, Key{30, 1, 1}, Key{32, 1, 1}}) EXPECT_TRUE(fp32.contains(k));
    // These mix offsets that the lattice does not combine: two below a base occurs only in both
    // directions at once, so (30, 16) is missing although 30 and 16 both occur.
    for (const Key& k : {Key{30, 16, 1}, Key{31, 14, 1}, Key{16384, 16382, 1}, Key{16382, 16384, 1}})
        EXPECT_FALSE(fp32.contains(k));
    const KeySet half = keySet(gemvTable(tpq150, true, fp16_n));
    // At batch 3 the sizes 4096 and 3968 stay, because one of them is below the limit. The two
    // keys with the large batches are single points outside the lattice.
    for (const Key& k : {Key{4096, 3968, 3}, Key{16384, 3968, 3}, Key{3968, 16384, 3}, Key{3200, 16384, 6},
                         Key{16384, 1, 6}, Key{256, 1, 14909}, Key{256, 128, 21990}})
        EXPECT_TRUE(half.contains(k));
    // Both sizes are at their batch's limit, so these are the smallest pairs that the cut removes.
    for (const Key& k : {Key{4096, 4096, 3}, Key{3328, 3328, 6}}) EXPECT_FALSE(half.contains(k));
    // Every fp32 key recurs in the tf32 type.
    for (auto [single, tensor] : {std::pair{fp32_n, tf32_n}, std::pair{fp32_t, tf32_t}}) {
        const KeySet tf32 = keySet(gemvTable(tpq150, true, tensor));
        for (const Key& k : keysOf(gemvTable(tpq150, true, single))) EXPECT_TRUE(tf32.contains(k));
    }
}

TEST(BuiltinGemvTables, Tpq100_64mLattice) {
    // Gives 16 + 8 + 8 + 4 + 2 = 38 bases. The first run has 16 values, and the N list below
    // relies on that.
    const std::vector<int32_t> m = steps({{64, 1024, 64}, {1152, 2048, 128}, {2304, 4096, 256}, {4608, 6144, 512},
                                          {7168, 8192, 1024}});
    std::vector<int32_t> n = steps({{32, 1024, 32}});
    // Skips the run up to 1024, for which N has its own finer steps, and takes the rest over from
    // M: 32 + 22 = 54 bases. A change to the first run of m needs the 16 changed with it.
    n.insert(n.end(), m.begin() + 16, m.end());
    // Two lattices from the same start. The fp32 types end at 8192, and the others go on to 16384
    // through four more bases added below.
    LatticeRule narrow{m, n}, wide{m, n};
    for (int32_t v = 10240; v <= 16384; v += 2048) {
        wide.M.push_back(v);
        wide.N.push_back(v);
    }
    ASSERT_EQ(narrow.M.size(), 38u);
    ASSERT_EQ(narrow.N.size(), 54u);
    ASSERT_EQ(wide.M.size(), 42u);
    ASSERT_EQ(wide.N.size(), 58u);
    // One layer of 38 * 54 * 5 + 38 * 3 = 10374 keys, which is the whole fp32_n table.
    expectLattice(tpq100_64m, fp32_n, narrow, {1}, 0);
    expectLattice(tpq100_64m, fp32_t, narrow, {1}, 58);
    // The wide lattice at three batches gives 12306 + 11701 + 11326 = 35333 keys, again with
    // nothing besides.
    expectLattice(tpq100_64m, tf32_n, wide, {1, 3, 6}, 0);
    expectLattice(tpq100_64m, tf32_t, wide, {1, 3, 6}, 51);
    expectLattice(tpq100_64m, fp16_n, wide, {1, 3, 6}, 0);
    expectLattice(tpq100_64m, fp16_t, wide, {1, 3, 6}, 236);

    const KeySet fp32 = keySet(gemvTable(tpq100_64m, true, fp32_n));
    for (const Key& k : {Key{8191, 1, 1}, Key{8190, 8190, 1}, Key{62, 30, 1}}) EXPECT_TRUE(fp32.contains(k));
    // (8190, 8191) mixes an offset of two with one of one, and (64, 30) an offset of none with one
    // of two. Neither is a combination the lattice makes.
    for (const Key& k : {Key{8190, 8191, 1}, Key{64, 30, 1}}) EXPECT_FALSE(fp32.contains(k));
    const KeySet half = keySet(gemvTable(tpq100_64m, true, fp16_n));
    // (3584, 3584) is kept at batch 3, where the cut starts at 4096. At batch 6 the same pair
    // would be cut.
    for (const Key& k : {Key{3584, 3584, 3}, Key{4096, 3840, 3}, Key{3072, 16384, 6}}) EXPECT_TRUE(half.contains(k));
    for (const Key& k : {Key{4096, 4096, 3}, Key{3840, 3840, 6}}) EXPECT_FALSE(half.contains(k));
    // Every key of this set is a tpq150 key of the same type.
    for (KernselGemvProblemType_ type : kFilled) {
        // Built once per type, as every key of the smaller table is looked up in it.
        const KeySet tpq150Keys = keySet(gemvTable(tpq150, true, type));
        for (const Key& k : keysOf(gemvTable(tpq100_64m, true, type)))
            EXPECT_TRUE(tpq150Keys.contains(k)) << gemvTypeTag(type) << " " << std::get<0>(k) << " " << std::get<1>(k)
                                                << " " << std::get<2>(k);
    }
}

TEST(BuiltinGemvTables, Tpy130Grid) {
    // Up to 4096 these are the bases of tpq100_64m, which is why its keys can serve as a second
    // source further down.
    const LatticeRule rule{steps({{64, 1024, 64}, {1152, 2048, 128}, {2304, 4096, 256}}),
                           steps({{32, 1024, 32}, {1152, 2048, 128}, {2304, 4096, 256}})};
    ASSERT_EQ(rule.M.size(), 32u);
    ASSERT_EQ(rule.N.size(), 48u);
    EXPECT_EQ(layer(rule, 1, INT32_MAX).size(), 7776u);
    // Only the pair (4096, 4096) is cut at batch 3, which costs five keys: 7776 - 5 = 7771. At
    // batch 6 four bases in each direction are cut, 16 pairs and 80 keys.
    EXPECT_EQ(layer(rule, 3, 4096).size(), 7771u);
    EXPECT_EQ(layer(rule, 6, 3328).size(), 7696u);
    // The same keys in every filled type: tpq100_64m's layers up to 4096.
    std::vector<Key> up4096;
    // Cutting at 4096 cannot split a group of neighbouring keys, because the next base is 4608 and
    // its lowest key is 4606.
    for (const Key& k : keysOf(gemvTable(tpq100_64m, true, tf32_n)))
        if (std::get<0>(k) <= 4096 && std::get<1>(k) <= 4096) up4096.push_back(k);
    const KeySet small(std::move(up4096));
    for (KernselGemvProblemType_ type : {tf32_n, tf32_t, fp16_n, fp16_t, bf16_n, bf16_t}) {
        SCOPED_TRACE(gemvTypeTag(type));
        expectLattice(tpy130, type, rule, {1, 3, 6}, 0);
        const KeySet keys = keySet(gemvTable(tpy130, true, type));
        // The lattice and the neighbouring platform's table are two independent statements of the
        // same key set, and the table has to agree with both.
        EXPECT_TRUE(keys == small);
        for (const Key& k : {Key{4096, 4096, 1}, Key{3840, 4096, 3}, Key{3072, 4096, 6}, Key{4096, 3072, 6},
                             Key{3070, 3070, 6}, Key{4096, 1, 6}})
            EXPECT_TRUE(keys.contains(k));
        // (4094, 4094, 3) and (4095, 4096, 6) show that a cut pair takes its lower neighbours
        // along: the limit applies to the base and not to the key itself.
        for (const Key& k : {Key{4096, 4096, 3}, Key{4094, 4094, 3}, Key{3328, 3328, 6}, Key{3326, 3326, 6},
                             Key{4095, 4096, 6}})
            EXPECT_FALSE(keys.contains(k));
    }
    // Row order: untransposed types by descending key; transposed ones by N base
    // (the N = 1 column last), then M base and batch.
    auto baseOf = [](const std::vector<int32_t>& bases, int32_t v) {
        // Rounds a size up to its base, so 4094, 4095 and 4096 all give 4096. It works because
        // keys lie at most two below a base and the bases are at least 32 apart. The result is
        // dereferenced unchecked, so v must not exceed the last base.
        return *std::lower_bound(bases.begin(), bases.end(), v);
    };
    for (KernselGemvProblemType_ type : {tf32_n, fp16_n}) {
        const std::vector<Key> keys = keysOf(gemvTable(tpy130, true, type));
        // An ascending check over reversed iterators, which means that the rows themselves
        // descend.
        EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend())) << gemvTypeTag(type);
    }
    for (KernselGemvProblemType_ type : {tf32_t, fp16_t}) {
        // Only bases and batch go into the order, so keys of the same base pair and batch compare
        // equal and their order among themselves is left open.
        std::vector<std::tuple<int32_t, int32_t, int32_t>> order;
        for (const auto& [M, N, batch] : keysOf(gemvTable(tpy130, true, type)))
            order.emplace_back(N == 1 ? INT32_MAX : baseOf(rule.N, N), baseOf(rule.M, M), batch);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << gemvTypeTag(type);
    }
}

// Rows the data pins: the kernel and split count each names.
TEST(BuiltinGemvTables, GridTellingRows) {
    // The first rows show how one step in size changes the kernel. (16384, 16384) takes widths 4
    // and 2 without a split, while the odd N = 16383 allows only an x width of 1 and the row
    // splits three ways.
    const std::pair<KernselGemvProblemType_, ListedRow> tpq150Rows[] = {
        {fp32_n, {{16384, 16384, 1}, {kSn, 512, 256, 4, 2, 0}, 0}},
        {fp32_n, {{16384, 16383, 1}, {kSn, 512, 256, 4, 1, 2}, 3}},
        {fp32_n, {{16383, 16384, 1}, {kSn, 128, 64, 1, 4, 2}, 2}},
        {fp32_n, {{16382, 16382, 1}, {kSn, 256, 128, 2, 1, 2}, 3}},
        {fp32_n, {{16384, 1, 1}, {kSn, 256, 64, 2, 1, 0}, 0}},
        {fp32_n, {{31, 13312, 1}, {kSn, 256, 32, 1, 4, 2}, 104}},
        {fp16_n, {{8191, 367, 1}, {kHn, 512, 64, 1, 1, 2}, 3}},
        {fp16_n, {{16384, 3968, 3}, {kHnd, 512, 256, 4, 8, 0}, 0}},
        {fp16_n, {{256, 128, 21990}, {kHn, 512, 256, 4, 2, 0}, 0}},
        {fp16_t, {{1, 19, 1}, {kHt, 512, 32, 1, 1, 0}, 0}},
        {tf32_t, {{1407, 2943, 1}, {kStw, 256, 4, 1, 1, 2}, 2}}};
    for (const auto& [type, row] : tpq150Rows) expectRow(tpq150, true, type, row);
    // The first row splits 13 ways with N = 8192, and the next two share N = 1 without a split but
    // differ by one in M, which brings the A width from 2 down to 1.
    const std::pair<KernselGemvProblemType_, ListedRow> tpq100_64mRows[] = {
        {fp32_n, {{8192, 8192, 1}, {kSn, 512, 256, 4, 1, 2}, 13}},
        {fp32_n, {{8192, 1, 1}, {kSn, 128, 128, 2, 1, 0}, 0}},
        {fp32_n, {{8191, 1, 1}, {kSn, 128, 64, 1, 1, 0}, 0}},
        {fp16_n, {{16384, 16384, 1}, {kHnd, 512, 256, 4, 4, 0}, 0}},
        {fp16_n, {{384, 16384, 1}, {kHnd, 512, 256, 4, 4, 2}, 52}},
        {fp16_n, {{3072, 3072, 6}, {kHnd, 512, 256, 4, 4, 0}, 0}},
        {fp32_t, {{4, 354, 512}, {kStw, 64, 4, 4, 2, 0}, 0}},
        {fp16_t, {{32, 50, 8192}, {kHt, 64, 16, 8, 2, 0}, 0}},
        {fp16_t, {{513, 9456, 1}, {kHtw, 64, 1, 1, 8, 0}, 0}}};
    for (const auto& [type, row] : tpq100_64mRows) expectRow(tpq100_64m, true, type, row);
    // Several keys appear under more than one type, such as (4096, 4096, 1) and (62, 1, 1), so the
    // choice of kernel can be compared between types for the same sizes.
    const std::pair<KernselGemvProblemType_, ListedRow> tpy130Rows[] = {
        {tf32_n, {{4096, 4096, 1}, {kSn, 128, 32, 4, 2, 0}, 0}},
        {tf32_n, {{4096, 3840, 3}, {kSn, 256, 64, 4, 4, 0}, 0}},
        {tf32_n, {{4096, 3072, 6}, {kSn, 128, 64, 4, 4, 0}, 0}},
        {tf32_n, {{62, 1, 1}, {kSn, 256, 128, 2, 1, 0}, 0}},
        {tf32_n, {{4095, 4096, 1}, {kSn, 512, 64, 1, 4, 2}, 3}},
        {tf32_n, {{2558, 3582, 1}, {kSn, 256, 64, 2, 2, 2}, 2}},
        {tf32_n, {{1662, 4094, 1}, {kSn, 512, 128, 2, 2, 2}, 15}},
        {tf32_t, {{4096, 4096, 1}, {kSt, 64, 8, 4, 4, 0}, 0}},
        {tf32_t, {{1024, 1024, 1}, {kStw, 64, 2, 2, 4, 0}, 0}},
        {tf32_t, {{1023, 1023, 1}, {kStw, 128, 2, 1, 1, 0}, 0}},
        {tf32_t, {{62, 1, 1}, {kSt, 64, 16, 2, 1, 0}, 0}},
        {tf32_t, {{383, 3327, 1}, {kStw, 256, 4, 1, 1, 2}, 2}},
        {tf32_t, {{127, 2815, 1}, {kStw, 256, 4, 1, 1, 2}, 5}},
        {fp16_n, {{4096, 4096, 1}, {kHn, 512, 64, 8, 8, 0}, 0}},
        {fp16_n, {{4096, 3840, 3}, {kHnd, 512, 256, 8, 2, 0}, 0}},
        {fp16_n, {{62, 1, 1}, {kHnd, 512, 128, 2, 1, 0}, 0}},
        {fp16_n, {{2304, 4095, 1}, {kHn, 512, 64, 8, 1, 2}, 2}},
        {fp16_n, {{1662, 4094, 1}, {kHnd, 512, 128, 2, 2, 2}, 15}},
        {fp16_t, {{4096, 4096, 1}, {kHtw, 64, 2, 2, 8, 0}, 0}},
        {fp16_t, {{4096, 3840, 3}, {kHtw, 128, 8, 4, 4, 0}, 0}},
        {fp16_t, {{62, 1, 1}, {kHt, 64, 64, 2, 1, 0}, 0}},
        {fp16_t, {{1280, 3583, 1}, {kHtw, 256, 32, 8, 1, 2}, 2}},
        {fp16_t, {{192, 4095, 1}, {kHtw, 256, 32, 8, 1, 2}, 9}}};
    for (const auto& [type, row] : tpy130Rows) expectRow(tpy130, true, type, row);
}

// Split counts only at batch 1, within what each set allows: tpq100_64m's
// largest count per type, tpy130's eight counts, on wave kernels where transposed.
TEST(BuiltinGemvTables, GridSplitRows) {
    // Upper limits and not exact maxima, since the check below accepts anything up to them. Every
    // filled type needs an entry, because at() throws for one that is missing.
    const std::map<KernselGemvProblemType_, int32_t> tpq100_64mMost = {
        {fp32_n, 29}, {tf32_n, 29}, {fp32_t, 13}, {tf32_t, 26}, {fp16_t, 26}, {bf16_t, 26}, {fp16_n, 52}, {bf16_n, 52}};
    const std::set<int32_t> tpy130Counts = {2, 3, 4, 5, 7, 9, 11, 15};
    for (platform p : {tpq150, tpq100_64m, tpy130}) {
        for (KernselGemvProblemType_ type : kFilled) {
            SCOPED_TRACE(setName(p, true) + " " + gemvTypeTag(type));
            const GemvTypeTable& t = gemvTable(p, true, type);
            size_t splitRows = 0;
            int32_t most = 0;
            const std::vector<int32_t> map = rowsOf(t);
            for (int32_t j = 0; j < *t.problemMapNums; ++j) {
                const int32_t* r = map.data() + 6 * j;
                if (r[4] == 0) continue;
                ++splitRows;
                most = std::max(most, r[4]);
                // Holds for every platform in the loop and repeats the batch rule of
                // KernelAndRowRules for the rows that actually split.
                EXPECT_EQ(r[2], 1);
                if (p == tpy130) {
                    EXPECT_TRUE(tpy130Counts.contains(r[4])) << r[4];
                    // The transposed types that have rows on this platform. Fp32_t has none here,
                    // so it does not need to be listed.
                    if (type == tf32_t || type == fp16_t || type == bf16_t) {
                        EXPECT_NE(std::string(t.kernelNames[r[3]]).find("_wave_"), std::string::npos);
                    }
                }
            }
            // A filled table without any split row would pass all the checks above without testing
            // anything, so at least one is required.
            if (*t.problemMapNums > 0) {
                EXPECT_GT(splitRows, 0u);
            }
            if (p == tpq100_64m) {
                EXPECT_LE(most, tpq100_64mMost.at(type));
            }
        }
    }
}

// ------------------------------------------------------------------ kernel lists of the keyed sets

TEST(BuiltinGemvTables, KernelEntriesPerSet) {
    // Two running sums. The conditional in the loop selects one of the variables itself, so the
    // addition goes straight to the matching total.
    long local = 0, grid = 0;
    for (const SetCounts& c : kSetCounts) {
        for (const GemvTypeTable& t : gemvTables(c.p, c.grid)) {
            const int32_t i = filledIndex(t.type);
            EXPECT_EQ(*t.kernelNums, i < 0 ? 0 : c.kernels[static_cast<size_t>(i)])
                << setName(c.p, c.grid) << " " << gemvTypeTag(t.type);
            (c.grid ? grid : local) += *t.kernelNums;
        }
    }
    // By platform: 41 for tpq100, 317 for tpq150, 149 for tpq100_64m and 8 for tpq200.
    EXPECT_EQ(local, 515);
    // By platform: 2305 for tpq150, 1116 for tpq100_64m and 879 for tpy130.
    EXPECT_EQ(grid, 4300);
}

// Entries of one name and split-k type in a list, and how many of them no row names.
struct Composition {
    platform p;
    bool grid;
    KernselGemvProblemType_ type;
    const char* name;
    // The split-k type, the number of entries with this name and type, and how many of those
    // entries no row names.
    int32_t splitk, entries, unnamed;
    // Defaults to -1, which the test takes as not stated and skips. A stated 0 would be checked.
    int32_t rows = -1;  // rows that name its entries, where stated
};

// The lines of one table must add up to its list. For tpq150's tuned fp16_t, 95 + 16 = 111 entries
// and 276 + 51 = 327 rows. Bf16 types are not listed, since the test adds them itself.
constexpr Composition kCompositions[] = {
    {tpq150, false, fp16_t, kHt, 0, 95, 0, 276},
    {tpq150, false, fp16_t, kHtw, 0, 16, 0, 51},
    {tpq100_64m, false, fp16_t, kHt, 0, 50, 0, 183},
    {tpq100_64m, false, fp16_t, kHtw, 0, 13, 0, 128},
    {tpq150, true, fp32_n, kSn, 0, 130, 0},
    {tpq150, true, fp32_n, kSn, 2, 106, 0},
    {tpq150, true, tf32_n, kSn, 0, 132, 0},
    {tpq150, true, tf32_n, kSn, 2, 110, 0},
    {tpq150, true, fp32_t, kSt, 0, 119, 2},
    {tpq150, true, fp32_t, kSt, 2, 27, 0},
    {tpq150, true, fp32_t, kStw, 0, 36, 0},
    {tpq150, true, fp32_t, kStw, 2, 33, 0},
    {tpq150, true, tf32_t, kSt, 0, 161, 0},
    {tpq150, true, tf32_t, kSt, 2, 44, 0},
    {tpq150, true, tf32_t, kStw, 0, 36, 0},
    {tpq150, true, tf32_t, kStw, 2, 29, 0},
    {tpq150, true, fp16_n, kHn, 0, 84, 0},
    {tpq150, true, fp16_n, kHn, 2, 70, 0},
    {tpq150, true, fp16_n, kHnd, 0, 57, 0},
    {tpq150, true, fp16_n, kHnd, 2, 33, 0},
    {tpq150, true, fp16_t, kHt, 0, 282, 2},
    {tpq150, true, fp16_t, kHt, 2, 25, 0},
    {tpq150, true, fp16_t, kHtw, 0, 95, 37},
    {tpq150, true, fp16_t, kHtw, 2, 25, 0},
    {tpq100_64m, true, fp32_n, kSn, 0, 53, 0, 4994},
    {tpq100_64m, true, fp32_n, kSn, 2, 68, 0, 5380},
    {tpq100_64m, true, fp32_t, kSt, 0, 27, 11, 143},
    {tpq100_64m, true, fp32_t, kStw, 0, 36, 0, 9578},
    {tpq100_64m, true, fp32_t, kStw, 2, 29, 0, 711},
    {tpq100_64m, true, tf32_n, kSn, 0, 92, 0, 28797},
    {tpq100_64m, true, tf32_n, kSn, 2, 70, 0, 6536},
    {tpq100_64m, true, tf32_t, kSt, 0, 48, 20, 838},
    {tpq100_64m, true, tf32_t, kStw, 0, 36, 0, 33396},
    {tpq100_64m, true, tf32_t, kStw, 2, 31, 0, 1150},
    {tpq100_64m, true, fp16_n, kHn, 0, 7, 0, 11723},
    {tpq100_64m, true, fp16_n, kHn, 2, 4, 0, 2385},
    {tpq100_64m, true, fp16_n, kHnd, 0, 45, 0, 18626},
    {tpq100_64m, true, fp16_n, kHnd, 2, 22, 0, 2599},
    {tpq100_64m, true, fp16_t, kHt, 0, 130, 51, 5489},
    {tpq100_64m, true, fp16_t, kHtw, 0, 72, 8, 29432},
    {tpq100_64m, true, fp16_t, kHtw, 2, 33, 0, 648},
    {tpy130, true, tf32_n, kSn, 0, 118, 0, 22603},
    {tpy130, true, tf32_n, kSn, 2, 42, 0, 640},
    {tpy130, true, tf32_t, kSt, 0, 102, 0, 6635},
    {tpy130, true, tf32_t, kStw, 0, 36, 0, 16575},
    {tpy130, true, tf32_t, kStw, 2, 5, 0, 33},
    {tpy130, true, fp16_n, kHn, 0, 66, 0, 18924},
    {tpy130, true, fp16_n, kHn, 2, 23, 0, 203},
    {tpy130, true, fp16_n, kHnd, 0, 28, 0, 3969},
    {tpy130, true, fp16_n, kHnd, 2, 6, 0, 147},
    {tpy130, true, fp16_t, kHt, 0, 102, 0, 6997},
    {tpy130, true, fp16_t, kHtw, 0, 54, 0, 16175},
    {tpy130, true, fp16_t, kHtw, 2, 9, 0, 71},
};

// Per (name, split-k type): entries and entries no row names, counted from the tables.
std::map<std::pair<std::string, int32_t>, std::pair<int32_t, int32_t>> compositionOf(const GemvTypeTable& t) {
    // Marks the entries that at least one row names. This needs a full pass over the rows before
    // the entries can be counted.
    std::vector<bool> named(static_cast<size_t>(*t.kernelNums), false);
    const std::vector<int32_t> map = rowsOf(t);
    for (int32_t j = 0; j < *t.problemMapNums; ++j) named[static_cast<size_t>(map[6 * j + 3])] = true;
    std::map<std::pair<std::string, int32_t>, std::pair<int32_t, int32_t>> counts;
    for (int32_t i = 0; i < *t.kernelNums; ++i) {
        // A new pair of name and split-k type starts at {0, 0}, because operator[]
        // value-initialises it.
        auto& c = counts[{t.kernelNames[i], t.kernelParams[6 * i + 4]}];
        ++c.first;
        if (!named[static_cast<size_t>(i)]) ++c.second;
    }
    return counts;
}

// Every (name, split-k type) a keyed list holds is one the sets state, with
// the stated number of entries and of entries no row names, and the stated
// number of rows that name them; bf16 lists as fp16.
TEST(BuiltinGemvTables, KeyedListCompositions) {
    // Collected per table first, because the comparison is between complete maps. Comparing line
    // by line would miss a combination that a table holds but nobody stated.
    std::map<std::tuple<platform, bool, KernselGemvProblemType_>, std::map<std::pair<std::string, int32_t>, std::pair<int32_t, int32_t>>> stated;
    for (const Composition& c : kCompositions) {
        // Adds the bf16 twin of an fp16 type. For other types the list holds the same type twice,
        // which only stores the same value again.
        for (KernselGemvProblemType_ type : {c.type, c.type == fp16_t ? bf16_t : c.type == fp16_n ? bf16_n : c.type})
            stated[{c.p, c.grid, type}][{c.name, c.splitk}] = {c.entries, c.unnamed};
    }
    for (const auto& [set, want] : stated) {
        const auto [p, grid, type] = set;
        SCOPED_TRACE(setName(p, grid) + " " + gemvTypeTag(type));
        // Map equality fails on a wrong number, on a combination that is missing and on one that
        // is extra.
        EXPECT_EQ(compositionOf(gemvTable(p, grid, type)), want);
    }
    for (const Composition& c : kCompositions) {
        if (c.rows < 0) continue;
        const GemvTypeTable& t = gemvTable(c.p, c.grid, c.type);
        int32_t rows = 0;
        const std::vector<int32_t> map = rowsOf(t);
        for (int32_t j = 0; j < *t.problemMapNums; ++j) {
            const int32_t k = map[6 * j + 3];
            // Building a std::string makes this a comparison of contents. Two char pointers would
            // be compared by address.
            rows += t.kernelNames[k] == std::string(c.name) && t.kernelParams[6 * k + 4] == c.splitk ? 1 : 0;
        }
        EXPECT_EQ(rows, c.rows) << setName(c.p, c.grid) << " " << gemvTypeTag(c.type) << " " << c.name << " "
                                << c.splitk;
    }
}

// Rows that keep their kernel at the list index the sets state.
struct IndexedRow {
    platform p;
    bool grid;
    KernselGemvProblemType_ type;
    Key key;
    // Place of the kernel in the type's list. Two rows may share it: (1024, 768, 1) and (2048,
    // 37984, 1) both give 99 in tpq150's tuned fp16_t.
    int32_t index;
};

const IndexedRow kIndexedRows[] = {
    {tpq150, false, fp16_t, {1000000, 512, 1}, 98},  {tpq150, false, fp16_t, {512, 1000000, 1}, 100},
    {tpq150, false, fp16_t, {1024, 768, 1}, 99},     {tpq150, false, fp16_t, {768, 1024, 1}, 18},
    {tpq150, false, fp16_t, {1, 800, 10}, 75},       {tpq150, false, fp16_t, {800, 1, 10}, 101},
    {tpq150, false, fp16_t, {4, 2, 5970000}, 102},   {tpq150, false, fp16_t, {2, 4, 5970000}, 103},
    {tpq150, false, fp16_t, {2, 2, 238800}, 104},    {tpq150, false, fp16_t, {37984, 2048, 1}, 105},
    {tpq150, false, fp16_t, {2048, 37984, 1}, 99},   {tpq150, false, fp16_t, {128, 128, 1}, 0},
    {tpq150, false, fp16_t, {128, 128, 7}, 5},       {tpq150, true, fp32_n, {16384, 16384, 1}, 0},
    {tpq150, true, fp32_n, {16384, 16383, 1}, 1},    {tpq150, true, fp32_n, {16383, 16384, 1}, 17},
    {tpq150, true, fp32_n, {16382, 16382, 1}, 30},   {tpq150, true, fp32_n, {16384, 1, 1}, 16},
    {tpq150, true, fp32_n, {31, 13312, 1}, 146},     {tpq150, true, fp16_n, {8191, 367, 1}, 11},
    {tpq150, true, fp16_n, {16384, 3968, 3}, 1},     {tpq150, true, fp16_n, {256, 128, 21990}, 31},
    {tpq150, true, fp16_t, {1, 19, 1}, 20},          {tpq150, true, tf32_t, {1407, 2943, 1}, 193},
};

TEST(BuiltinGemvTables, RowsAtStatedIndices) {
    for (const IndexedRow& want : kIndexedRows) {
        // Runs an fp16 row for its bf16 twin too. Other types are simply checked twice.
        for (KernselGemvProblemType_ type :
             {want.type, want.type == fp16_t ? bf16_t : want.type == fp16_n ? bf16_n : want.type}) {
            const GemvTypeTable& t = gemvTable(want.p, want.grid, type);
            const auto [M, N, batch] = want.key;
            SCOPED_TRACE(setName(want.p, want.grid) + " " + gemvTypeTag(type) + " (" + std::to_string(M) + ", " +
                         std::to_string(N) + ", " + std::to_string(batch) + ")");
            // Stays at -1 if no row has the key. That differs from every stated index, so a
            // missing row fails the comparison below.
            int32_t index = -1;
            const std::vector<int32_t> map = rowsOf(t);
            for (int32_t j = 0; j < *t.problemMapNums; ++j)
                if (Key{map[6 * j], map[6 * j + 1], map[6 * j + 2]} == want.key)
                    index = map[6 * j + 3];
            EXPECT_EQ(index, want.index);
        }
    }
}

// Lists that do not follow first use do not by accident either; the two
// entries of tpq150's fp32_t list that no row names stand last.
TEST(BuiltinGemvTables, ListOrders) {
    for (platform p : {tpq150, tpq100_64m, tpy130}) {
        for (const GemvTypeTable& t : gemvTables(p, true)) {
            // An empty list would count as being in order, while firstUseList says false for the
            // unfilled types of tpq150 and tpq100_64m, so the comparison would fail without this
            // line.
            if (*t.kernelNums == 0) continue;
            // Kernel indices in the order in which the rows first name them. A list numbered by
            // first use gives 0, 1, 2 and so on.
            std::vector<int32_t> firstUse;
            std::vector<bool> seen(static_cast<size_t>(*t.kernelNums), false);
            const std::vector<int32_t> map = rowsOf(t);
            for (int32_t j = 0; j < *t.problemMapNums; ++j) {
                const int32_t k = map[6 * j + 3];
                if (!seen[static_cast<size_t>(k)]) firstUse.push_back(k);
                seen[static_cast<size_t>(k)] = true;
            }
            bool inOrder = true;
            for (size_t i = 0; i < firstUse.size(); ++i) inOrder = inOrder && firstUse[i] == static_cast<int32_t>(i);
            // Tests both directions: the lists that should follow first use do, and the others
            // really do not. Entries that no row names do not appear in firstUse and so have no
            // influence.
            EXPECT_EQ(inOrder, firstUseList(p, t.type)) << setName(p, true) << " " << gemvTypeTag(t.type);
        }
    }
    const GemvTypeTable& t = gemvTable(tpq150, true, fp32_t);
    const int32_t n = *t.kernelNums;
    // Stops before the reads at n - 2 and n - 1, which rely on this length.
    ASSERT_EQ(n, 215);
    EXPECT_STREQ(t.kernelNames[n - 2], "sgemvt_kernel");
    EXPECT_STREQ(t.kernelNames[n - 1], "sgemvt_kernel");
    // Two entries of six parameters, compared as one run of twelve. These are the two unnamed
    // sgemvt_kernel entries that kCompositions states for this table.
    EXPECT_TRUE(std::equal(t.kernelParams + 6 * (n - 2), t.kernelParams + 6 * n,
                           std::array<int32_t, 12>{256, 128, 2, 2, 0, 1, 64, 16, 2, 4, 0, 1}.begin()));
    const std::vector<int32_t> map = rowsOf(t);
    // Shows that the two last entries are the unnamed ones, since every row points to an index
    // before them.
    for (int32_t j = 0; j < *t.problemMapNums; ++j) EXPECT_LT(map[6 * j + 3], n - 2);
}

// Rows with a split count, per type, where the sets state them.
TEST(BuiltinGemvTables, SplitRowCounts) {
    // Tied to other stated numbers: tpq100_64m's fp16_n count of 4984 is the sum of the 2385 and
    // 2599 split rows that kCompositions gives for its two kernels.
    const std::tuple<platform, KernselGemvProblemType_, long> stated[] = {
        {tpq150, fp32_n, 6632},     {tpq150, fp32_t, 1798},    {tpq150, tf32_n, 6096},    {tpq150, tf32_t, 1686},
        {tpq150, fp16_n, 11015},    {tpq150, fp16_t, 1149},    {tpq100_64m, fp32_n, 5380},
        {tpq100_64m, fp32_t, 711},  {tpq100_64m, tf32_n, 6536}, {tpq100_64m, tf32_t, 1150},
        {tpq100_64m, fp16_n, 4984}, {tpq100_64m, fp16_t, 648}, {tpy130, tf32_n, 640},
        {tpy130, tf32_t, 33},       {tpy130, fp16_n, 350},     {tpy130, fp16_t, 71}};
    for (const auto& [p, type, rows] : stated) {
        const GemvTypeTable& t = gemvTable(p, true, type);
        long split = 0;
        const std::vector<int32_t> map = rowsOf(t);
        // The row rules allow a split count of 0 or of 2 and more, so this counts the same rows as
        // a test against 0 would.
        for (int32_t j = 0; j < *t.problemMapNums; ++j) split += map[6 * j + 4] >= 2 ? 1 : 0;
        EXPECT_EQ(split, rows) << setName(p, true) << " " << gemvTypeTag(type);
    }
}

// tpy130's rows per split count (split counts 2, 3, 4, 5, 7, 9, 11, 15).
TEST(BuiltinGemvTables, Tpy130RowsPerSplitCount) {
    // The numbers of one type add up to its entry in SplitRowCounts, for example 8 + 10 + 9 + 6 =
    // 33 for tf32_t. A count that does not occur is left out, not stated as 0.
    const std::map<KernselGemvProblemType_, std::map<int32_t, long>> stated = {
        {tf32_n, {{2, 1}, {3, 226}, {4, 54}, {5, 152}, {7, 132}, {9, 37}, {11, 29}, {15, 9}}},
        {tf32_t, {{2, 8}, {3, 10}, {4, 9}, {5, 6}}},
        {fp16_n, {{2, 7}, {3, 89}, {4, 43}, {5, 113}, {7, 76}, {9, 3}, {11, 14}, {15, 5}}},
        {bf16_n, {{2, 7}, {3, 89}, {4, 43}, {5, 113}, {7, 76}, {9, 3}, {11, 14}, {15, 5}}},
        {fp16_t, {{2, 11}, {3, 11}, {4, 9}, {5, 24}, {7, 14}, {9, 2}}},
        {bf16_t, {{2, 11}, {3, 11}, {4, 9}, {5, 24}, {7, 14}, {9, 2}}}};
    for (const auto& [type, want] : stated) {
        const GemvTypeTable& t = gemvTable(tpy130, true, type);
        std::map<int32_t, long> built;
        const std::vector<int32_t> map = rowsOf(t);
        for (int32_t j = 0; j < *t.problemMapNums; ++j)
            if (map[6 * j + 4] != 0) ++built[map[6 * j + 4]];
        // Rows without a split are not collected, so a stated map must not hold an entry for 0.
        EXPECT_EQ(built, want) << gemvTypeTag(type);
    }
}

// The split counts each tpq150 grid-point type uses, exactly.
TEST(BuiltinGemvTables, Tpq150SplitCounts) {
    // Adds the values from `from` to `to`, both included, to a copy of the set and returns it.
    // Because it takes and returns a set, calls can be nested to join several runs.
    auto range = [](std::set<int32_t> s, int32_t from, int32_t to) {
        for (int32_t v = from; v <= to; ++v) s.insert(v);
        return s;
    };
    const std::set<int32_t> fp16n = range({20, 24, 25, 26, 29, 32, 34, 48, 50, 51, 52, 96, 100}, 2, 11);
    // The two runs are 2 to 11 and 13 to 16. The gap is deliberate in the data: 12 is a split
    // count of none of the eight types.
    const std::set<int32_t> fp16t = range(range({20, 26, 50, 52, 101}, 2, 11), 13, 16);
    const std::map<KernselGemvProblemType_, std::set<int32_t>> stated = {
        {fp32_n, range(range({20, 24, 25, 26, 34, 50, 51, 52, 91, 92, 96, 99, 100, 104}, 2, 11), 13, 17)},
        {fp32_t, range({13, 20, 26, 50, 51, 52, 96, 101}, 2, 11)},
        {tf32_n, range(range(range({20, 24, 26, 34, 48, 50, 51, 52, 69, 96}, 2, 11), 13, 17), 99, 103)},
        {tf32_t, range({13, 17, 20, 26, 34, 51, 52, 96, 99, 101, 103}, 2, 11)},
        {fp16_n, range(fp16n, 13, 17)}, {bf16_n, range(fp16n, 13, 17)}, {fp16_t, fp16t}, {bf16_t, fp16t}};
    for (const auto& [type, want] : stated) {
        const GemvTypeTable& t = gemvTable(tpq150, true, type);
        std::set<int32_t> built;
        const std::vector<int32_t> map = rowsOf(t);
        for (int32_t j = 0; j < *t.problemMapNums; ++j)
            if (map[6 * j + 4] != 0) built.insert(map[6 * j + 4]);
        // Exact equality, so a count that is no longer used is reported just like a new one.
        EXPECT_EQ(built, want) << gemvTypeTag(type);
    }
}

// Rows that name the row double-buffered kernel in tpq150's grid points.
TEST(BuiltinGemvTables, Tpq150DoubleBufferedRows) {
    for (KernselGemvProblemType_ type : {fp16_n, bf16_n}) {
        const GemvTypeTable& t = gemvTable(tpq150, true, type);
        // Counted by name alone, so rows of the entries with split-k type 0 and of those with type
        // 2 go into the same sum.
        long rows = 0;
        const std::vector<int32_t> map = rowsOf(t);
        for (int32_t j = 0; j < *t.problemMapNums; ++j)
            rows += std::string(t.kernelNames[map[6 * j + 3]]) == "b16gemvn_row_double_buffer_kernel" ? 1 : 0;
        EXPECT_EQ(rows, 31900) << gemvTypeTag(type);
    }
}

// The split row with the least N / M (which the nearest-neighbour search
// compares queries with) and, where stated, the least N among split rows.
TEST(BuiltinGemvTables, LeastSplitRatioAndN) {
    struct Least {
        platform p;
        KernselGemvProblemType_ type;
        // A ratio kept as two integers in 64 bits, so it can be compared by multiplying crosswise,
        // without division or rounding.
        int64_t N, M;  // the least N / M
        // The least N over all split rows, which need not belong to the row with the least ratio:
        // for tpy130's tf32_t that row is (383, 3327, 1), while the least N is 2303.
        int32_t leastN;  // -1: not stated
    };
    const Least stated[] = {
        {tpq150, fp32_n, 1119, 14335, -1}, {tpq150, fp32_t, 11263, 7680, -1}, {tpq150, tf32_n, 1087, 14335, -1},
        {tpq150, tf32_t, 2943, 1407, -1},  {tpq150, fp16_n, 367, 8191, -1},   {tpq150, bf16_n, 367, 8191, -1},
        {tpq150, fp16_t, 3455, 1407, -1},  {tpq150, bf16_t, 3455, 1407, -1},  {tpy130, tf32_n, 1278, 3838, 1278},
        {tpy130, tf32_t, 3327, 383, 2303}, {tpy130, fp16_n, 2302, 3838, 1662}, {tpy130, bf16_n, 2302, 3838, 1662},
        {tpy130, fp16_t, 3583, 1280, 2559}, {tpy130, bf16_t, 3583, 1280, 2559}};
    for (const Least& want : stated) {
        const GemvTypeTable& t = gemvTable(want.p, true, want.type);
        SCOPED_TRACE(setName(want.p, true) + " " + gemvTypeTag(want.type));
        // N = -1 means that no split row has been seen. If that remains so, the product below is
        // negative and cannot match a stated ratio.
        int64_t N = -1, M = 1;
        int32_t leastN = -1;
        const std::vector<int32_t> map = rowsOf(t);
        for (int32_t j = 0; j < *t.problemMapNums; ++j) {
            const int32_t* r = map.data() + 6 * j;
            if (r[4] == 0) continue;
            // Compares r[1] / r[0] with N / M after multiplying by both denominators, which are
            // positive. M and N are 64-bit, so the products are formed in 64 bits. Of equal ratios
            // the first one found is kept.
            if (N < 0 || r[1] * M < N * r[0]) N = r[1], M = r[0];
            if (leastN < 0 || r[1] < leastN) leastN = r[1];
        }
        // Also multiplied crosswise, so a row with the same ratio in other terms, such as both
        // sizes doubled, would be accepted.
        EXPECT_EQ(N * want.M, want.N * M) << N << "/" << M;
        // Skipped for the tpq150 types, which state only the ratio.
        if (want.leastN >= 0) {
            EXPECT_EQ(leastN, want.leastN);
        }
    }
}

}  // namespace
}  // namespace Kernsel
