// The generated GEMM tables of all six platforms: what the loaders build from
// them, the exported objects, and the rules every kernel row and problem row
// keeps.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "builtin_tables.h"
#include "kernsel/gemm_kernel_fit.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;

// The braces build a string from two characters, the operation of A and then that of B, for
// example "nt". Kernel names and table names both use this order.
std::string opsOf(const GemmProblem::ProbType& t) { return {operationLetter(t.transA), operationLetter(t.transB)}; }

// Several triples share one word: three map to hgemm, two to bf16gemm and two to i8gemm. The word
// alone therefore does not identify a type, and names carry the triple as well. An unknown triple
// makes `at` throw, so a new type needs its entry here before the name checks can run.
std::string familyWordOf(const std::string& triple) {
    static const std::map<std::string, std::string> kWords = {
        {"fp32_fp32_fp32", "sgemm"},   {"fp32_fp32_tf32", "tf32gemm"}, {"fp64_fp64_fp64", "dgemm"},
        {"fp32c_fp32c_fp32", "cgemm"}, {"fp64c_fp64c_fp64", "zgemm"},  {"fp16_fp16_fp16", "hgemm"},
        {"fp16_fp16_fp32", "hgemm"},   {"fp16_fp32_fp32", "hgemm"},    {"bf16_bf16_fp32", "bf16gemm"},
        {"bf16_fp32_fp32", "bf16gemm"}, {"i8_i32_i32", "i8gemm"},      {"i8_fp32_fp32", "i8gemm"}};
    return kWords.at(triple);
}

// Columns 2 to 7 come first and the block size of column 1 last. The row 0, 256, 128, 32, 64, 2,
// 1, 4, 0, 0 gives "128x32x64_2m1n4k_256t".
std::string tileWords(const int32_t* p) {  // "<tm>x<tn>x<tk>_<am>m<an>n<ak>k_<bs>t"
    return std::to_string(p[2]) + "x" + std::to_string(p[3]) + "x" + std::to_string(p[4]) + "_" + std::to_string(p[5]) +
           "m" + std::to_string(p[6]) + "n" + std::to_string(p[7]) + "k_" + std::to_string(p[1]) + "t";
}

// Compares whole strings, so "_stage4x2" is accepted only if it is listed itself, not because
// "_stage4" is.
bool oneOf(const std::string& s, std::initializer_list<const char*> options) {
    for (const char* o : options)
        if (s == o) return true;
    return false;
}

// Whether a kernel name has its form and reads back to the row's parameters.
void expectNameForm(const std::string& name, const GemmProblem::ProbType& type, const int32_t* p,
                    const std::string& where) {
    const std::string triple = gemmTypeTriple(type), ops = opsOf(type), word = familyWordOf(triple);
    // Both digits are compared as text. `split` is the split-k type of column 8, 0 or 2, and not
    // the number of splits, which belongs to the rows.
    const std::string beta = type.useBeta ? "1" : "0", split = std::to_string(p[8]);
    // Built-in kernels put the block size before the vector widths, the reverse of `tileWords`, as
    // in b32_nn_64x64x64_256t_4m1n1k_unalign_gemm. Neither beta nor split-k type appears in the
    // name, so two kernels that differ only there share one name and this check cannot tell them
    // apart.
    if (p[9] == 1) {
        const std::string width = word == "sgemm" || word == "tf32gemm" ? "b32" : "b16";
        EXPECT_EQ(name, width + "_" + ops + "_" + std::to_string(p[2]) + "x" + std::to_string(p[3]) + "x" +
                            std::to_string(p[4]) + "_" + std::to_string(p[1]) + "t_" + std::to_string(p[5]) + "m" +
                            std::to_string(p[6]) + "n" + std::to_string(p[7]) + "k_unalign_gemm")
            << where;
        return;
    }
    const std::string prefix = "zqblas__Zqk_" + word + "_";
    // The fatal form leaves only this helper, so the caller goes on with the next kernel. It has
    // to come before the substrings below, which count their offsets from the prefix.
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << where << " " << name;
    if (p[0] != 0) {
        // Full kernels of the two 16-bit float families spell out the block size, as in "256t",
        // where the others write "xt". Either way the block size is repeated after the beta digit.
        // Tile K is not part of the name and stays unchecked here.
        const bool threads = word == "hgemm" || word == "bf16gemm";
        EXPECT_EQ(name, prefix + "full_1m1n1k_" + (threads ? std::to_string(p[1]) + "t" : "xt") + "_" + triple + "_sb_" +
                            ops + "_" + beta + "_" + std::to_string(p[1]) + "_" + std::to_string(p[2]) + "x" +
                            std::to_string(p[3]) + "_0")
            << where;
        return;
    }
    // The position of "_q200_" splits the name in two: type, beta and split type follow it, tile
    // and stage words stand before it.
    if (const size_t model = name.find("_q200_"); model != std::string::npos) {
        // Only dgemm names of this form carry a beta digit. It is 1 for a kernel without split-k
        // in a beta table and 0 otherwise, so a split-k kernel of an sb_1 table ends in "_sb_0_2".
        // Names of the other families go straight to the split type, as in "_sb_2".
        const std::string betaPart = word == "dgemm" ? (p[8] == 0 && type.useBeta ? "1_" : "0_") : "";
        EXPECT_EQ(name.substr(model), "_q200_" + triple + "_sb_" + betaPart + split) << where;
        // The 3 skips the operation letters and their underscore, for example "nn_", which are
        // compared separately at the end of this branch. What remains is something like
        // "256x256x64_4m1n4k_512t_stage4x2".
        std::string middle = name.substr(prefix.size() + 3, model - prefix.size() - 3);
        // One configuration keeps tile K 256 under a name that says 64.
        std::string tiles = tileWords(p);
        if (middle.rfind("128x128x64_8m1n8k_256t", 0) == 0 && p[4] == 256) tiles = "128x128x64_8m1n8k_256t";
        // Must hold before the next line cuts `tiles.size()` characters off `middle`.
        ASSERT_EQ(middle.rfind(tiles, 0), 0u) << where << " " << name;
        EXPECT_TRUE(oneOf(middle.substr(tiles.size()), {"", "_stage4", "_stage6", "_stage8", "_stage4x2", "_stage9x1"}))
            << where << " " << name;
        EXPECT_EQ(name.substr(prefix.size(), 3), ops + "_") << where;
        return;
    }
    const std::string head = prefix + ops + "_" + tileWords(p);
    ASSERT_EQ(name.rfind(head, 0), 0u) << where << " " << name;
    // Split-k kernels write 0 for beta even in a beta table: the fp32 tn sb_1 table holds a name
    // ending in "_sb_0_2". Only kernels without split-k show the table's beta.
    const std::string tail = "_" + triple + "_sb_" + (p[8] == 0 ? beta : "0") + "_" + split;
    // Keeps the unsigned subtractions below from wrapping around, and makes sure that head and
    // tail do not overlap in a short name.
    ASSERT_GE(name.size(), head.size() + tail.size()) << where;
    EXPECT_EQ(name.substr(name.size() - tail.size()), tail) << where << " " << name;
    EXPECT_TRUE(oneOf(name.substr(head.size(), name.size() - head.size() - tail.size()), {"", "_4stage", "_8stage"}))
        << where << " " << name;
}

// The smallest K at which a row may use split-k, or 0 where no such bound is checked. On tpq200 it
// is 4096 for fp64 and 8192 for the rest; on tpy130 only the hgemm and bf16gemm families have one,
// so an fp64 row there may split at 4096 without being measured against it.
int64_t largerK(Kernsel::platform p, const std::string& triple) {
    if (p == tpq200) return triple == "fp64_fp64_fp64" ? 4096 : 8192;
    if (p == tpy130 && familyWordOf(triple) == "hgemm") return 8192;
    if (p == tpy130 && familyWordOf(triple) == "bf16gemm") return 8192;
    return 0;
}

TEST(BuiltinGemmTables, LoadedPerPlatform) {
    struct Case {
        platform p;
        long descriptors;  // -1: not fixed for this platform
        size_t typesWithRows;
    };
    // All platforms know the same 116 types, but tpq200 and tpy130 hold rows for only 66 of them.
    // The counts follow the generated data and have to be updated together with it.
    const Case cases[] = {{tpq100, 1930, 116}, {tpq150, 1896, 116}, {tpq100_64m, 1731, 116},
                          {tpy120, 1276, 116}, {tpq200, 634, 66},  {tpy130, 404, 66}};
    for (const Case& c : cases) {
        SCOPED_TRACE(findPlatformRecord(c.p)->name);
        const GemmMasterLibrary& lib = platformLibrary(c.p);
        // The number of compute units influences the search: the reference search weighs with it
        // whether a split fills the device better than the unsplit kernel.
        EXPECT_EQ(lib.apNum(), findPlatformRecord(c.p)->computeUnits);
        EXPECT_EQ(lib.kernelMap().size(), 116u);
        EXPECT_EQ(lib.problemMap().size(), c.typesWithRows);
        long descriptors = 0;
        size_t rows = 0;
        for (const GemmTypeTable& t : gemmTables(c.p)) {
            const auto& list = lib.kernelMap().at(t.type);
            // Fatal, because the loop below indexes the table's names by the length of the loaded
            // list.
            ASSERT_EQ(list.size(), static_cast<size_t>(*t.kernelNums));
            descriptors += static_cast<long>(list.size());
            for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->name, t.kernelNames[i]);
            // A type without rows must be absent from the problem map, not present and empty. Its
            // absence is what sends the search to the default solution.
            if (*t.problemMapNums == 0) {
                EXPECT_FALSE(lib.problemMap().contains(t.type));
                continue;
            }
            const auto& local = lib.problemMap().at(t.type);
            rows += local.tableRows();
            EXPECT_EQ(local.tableRows(), static_cast<size_t>(*t.problemMapNums));
            // Holds only while nothing has looked up this type in the same library object, so a
            // search must not be placed ahead of this check.
            EXPECT_FALSE(local.built()) << "rows turn into solutions only at their type's first lookup";
        }
        if (c.descriptors >= 0) {
            EXPECT_EQ(descriptors, c.descriptors);
        }
        EXPECT_GT(rows, 0u);
    }
}

// The named loaders and the platform of a device fill the same maps.
TEST(BuiltinGemmTables, NamedLoadersLoadTheirPlatform) {
    for (const TablePlatform& t : kTablePlatforms) {
        SCOPED_TRACE(t.name);
        // A fresh library for each platform, so that whatever it holds was put there by the one
        // loader called next.
        auto named = emptyGemmLibrary();
        ((*named).*t.load)();
        const GemmMasterLibrary& byDevice = platformLibrary(t.id);
        ASSERT_EQ(named->kernelMap().size(), byDevice.kernelMap().size());
        for (const auto& [type, list] : byDevice.kernelMap()) {
            ASSERT_EQ(named->kernelMap().at(type).size(), list.size());
            // Compares the names in list order, since rows refer to kernels by their index in that
            // list.
            for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(named->kernelMap().at(type)[i]->name, list[i]->name);
        }
        EXPECT_EQ(named->problemMap().size(), byDevice.problemMap().size());
    }
    auto u = emptyGemmLibrary();
    u->init_tpq200u();
    EXPECT_EQ(u->problemMap().size(), platformLibrary(tpq200).problemMap().size());
    // tpq200u has no tables of its own: its platform record refers to the same ones as tpq200.
    EXPECT_EQ(findPlatformRecord(tpq200u)->tables, findPlatformRecord(tpq200)->tables);
}

// Every platform exports its five objects per problem type under their names.
TEST(BuiltinGemmTables, ExportedUnderTheirNames) {
    // Builds the Itanium C++ ABI symbol of a variable inside one namespace, each part preceded by
    // its length: "ab" and "xyz" give "_ZN2ab3xyzE". Nested namespaces would need more parts.
    auto mangled = [](const std::string& ns, const std::string& name) {
        return "_ZN" + std::to_string(ns.size()) + ns + std::to_string(name.size()) + name + "E";
    };
    for (const TablePlatform& p : kTablePlatforms) {
        SCOPED_TRACE(p.name);
        const auto tables = gemmTables(p.id);
        ASSERT_EQ(tables.size(), 116u);
        for (size_t i = 0; i < tables.size(); ++i) {
            const GemmTypeTable& t = tables[i];
            // The tables come in catalogue order. The beta twin test below depends on this when it
            // takes neighbouring tables as a pair.
            EXPECT_TRUE(sameGemmType(t.type, kGemmCatalogue[i]));
            const std::string stem = gemmTableName(t.type);
            const std::pair<const char*, const void*> objects[] = {
                {"_KernelNums", t.kernelNums},         {"_KernelNames", t.kernelNames},
                {"_KernelParams", t.kernelParams},     {"_ProblemMapNums", t.problemMapNums},
                {"_ProblemMap", t.packedProblemMap}};
            // `dlsym` searches the symbols visible to the whole process and returns null for a
            // name that is not exported. Equal addresses thus show both that the symbol is visible
            // and that the table refers to that very object.
            for (const auto& [suffix, address] : objects)
                EXPECT_EQ(dlsym(RTLD_DEFAULT, mangled(p.name, stem + suffix).c_str()), address) << stem << suffix;
        }
    }
}

TEST(BuiltinGemmTables, KernelAndRowRules) {
    for (const TablePlatform& p : kTablePlatforms) {
        for (const GemmTypeTable& t : gemmTables(p.id)) {
            const std::string where = std::string(p.name) + " " + gemmTableName(t.type);
            SCOPED_TRACE(where);
            const int32_t n = *t.kernelNums, r = *t.problemMapNums;
            ASSERT_GE(n, 0);
            ASSERT_GE(r, 0);
            const std::string triple = gemmTypeTriple(t.type);
            const bool q200 = p.id == tpq200 || p.id == tpy130;
            // On these two platforms, tf32 and fp64 rows must have a K that is a multiple of the
            // kernel's tile K, which also limits their split count further down.
            const bool tileKSteps = q200 && (triple == "fp32_fp32_tf32" || triple == "fp64_fp64_fp64");
            for (int32_t i = 0; i < n; ++i) {
                const int32_t* k = t.kernelParams + 10 * i;
                // Checked first, because the name is turned into a string below and that must not
                // happen with a null pointer.
                ASSERT_NE(t.kernelNames[i], nullptr);
                EXPECT_TRUE(k[8] == 0 || k[8] == 2) << i;
                EXPECT_TRUE(k[9] == 0 || k[9] == 1) << i;
                if (k[0] != 0) {
                    EXPECT_EQ(k[9], 0) << i;
                }
                // Block size, tile sizes and vector widths must be positive. The row rules below
                // divide by tile K and by the three widths.
                for (int c = 1; c < 8; ++c) EXPECT_GT(k[c], 0) << i;
                expectNameForm(t.kernelNames[i], t.type, k, where + " kernel " + std::to_string(i));
            }
            // Row rules, checked in one pass; the first row that breaks one is reported.
            std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> keys;
            keys.reserve(static_cast<size_t>(r));
            std::string broken;
            const std::vector<int32_t> map = rowsOf(t);
            // Stops at the first broken rule, so one bad table yields one message instead of
            // thousands.
            for (int32_t j = 0; j < r && broken.empty(); ++j) {
                const int32_t* row = map.data() + 9 * j;
                auto rule = [&](bool holds, const char* what) {
                    if (!holds && broken.empty()) broken = "row " + std::to_string(j) + ": " + what;
                };
                // Has to come first: the index picks the kernel parameters that the other rules
                // read, and the break below keeps a wrong index from being used.
                rule(row[4] >= 0 && row[4] < n, "kernel index");
                if (!broken.empty()) break;
                const int32_t* k = t.kernelParams + 10 * row[4];
                keys.emplace_back(row[0], row[1], row[2], row[3]);
                // Each width must divide its dimension. The row 2048 x 1237 with K 857 can use a
                // 4m1n1k kernel, since 2048 divides by 4, but no kernel with a wider N or K, as
                // both numbers are odd.
                rule(row[0] % k[5] == 0 && row[1] % k[6] == 0 && row[3] % k[7] == 0, "vector widths");
                rule((row[5] == 0 || row[5] == 1) && (row[6] == 0 || row[6] == 1), "swizzle or direction");
                rule(row[8] > 0, "throughput");
                rule(!tileKSteps || row[3] % k[4] == 0, "tile-K steps");
                // Without split-k the stored count must be 0, and the remaining rules, which
                // concern split counts, do not apply.
                if (k[8] == 0) {
                    rule(row[7] == 0, "split count without split-k");
                    continue;
                }
                // A split-k row needs at least two parts and a batch of 1, which is also what the
                // reference search demands of a split-k neighbour.
                rule(row[7] >= 2 && row[7] <= 104 && row[2] == 1, "split count");
                // Each part must get at least one tile of K. With K 8192 and tile K 64 there are
                // 128 tiles, so 32 splits are within the limit.
                rule(!tileKSteps || row[7] <= row[3] / k[4], "split count above K / tile K");
                const int64_t bigK = largerK(p.id, triple);
                rule(bigK == 0 || row[3] >= bigK, "split below the larger K");
            }
            EXPECT_EQ(broken, "");
            // Sorting brings equal keys together, so comparing neighbours is enough. A repeated
            // size would replace its earlier row when loaded, and the table would then yield fewer
            // solutions than it has rows.
            std::sort(keys.begin(), keys.end());
            EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end()) == keys.end()) << "a key twice";
        }
    }
}

// Every kernel of the tables fits its table's type as a tuning entry's must,
// and so does every pointer-array-free default kernel: the selector runs only
// kernels that the type checks of the tuning file would accept.
TEST(BuiltinGemmTables, EveryKernelFitsItsType) {
    for (const TablePlatform& p : kTablePlatforms)
        for (const GemmTypeTable& t : gemmTables(p.id))
            for (int32_t i = 0; i < *t.kernelNums; ++i) {
                // Builds the descriptor straight from the name and its ten numbers, so every
                // kernel is checked even if no row refers to it.
                const auto kernel = GemmSelection::makeKernel(t.kernelNames[i], t.kernelParams + 10 * i);
                EXPECT_EQ(gemmKernelMisfit(*kernel, t.type), std::nullopt) << p.name << " " << gemmTableName(t.type);
            }
    // Default solutions do not come from the tables, so an empty library is enough to ask for
    // them.
    const auto library = emptyGemmLibrary();
    for (const GemmProblem::ProbType& type : kGemmCatalogue) {
        GemmProblem problem;
        problem.probType = type;
        problem.probSize = {64, 64, 1, 64};
        EXPECT_EQ(gemmKernelMisfit(*library->getDefaultSolution(problem)->kernelDesc, type), std::nullopt)
            << gemmTableName(type);
    }
}

// Types that share one tuning hold equal values in separate objects; their
// kernel names differ only in the family word and the type triple.
TEST(BuiltinGemmTables, SharedTuningsInSeparateObjects) {
    const std::vector<std::vector<std::string>> groups = {
        {"fp16_fp16_fp16", "fp16_fp16_fp32", "fp16_fp32_fp32", "bf16_bf16_fp32", "bf16_fp32_fp32"},
        {"i8_i32_i32", "i8_fp32_fp32"}};
    // Replaces the triple and the family word by a star so that names of different types can be
    // compared. The fp16 and bf16 names of one kernel both become
    // "zqblas__Zqk_*_nn_256x256x64_8m1n8k_512t_4stage_*_sb_1_0". Built-in names contain neither
    // part and pass through unchanged.
    auto generic = [](std::string name, const std::string& triple) {
        for (const std::string& part : {triple, familyWordOf(triple)})
            if (const size_t at = name.find(part); at != std::string::npos) name.replace(at, part.size(), "*");
        return name;
    };
    for (const TablePlatform& p : kTablePlatforms) {
        for (const auto& group : groups) {
            for (const char* ops : {"nn", "nt", "tn", "tt"}) {
                for (const char* sb : {"1", "0"}) {
                    auto nameOf = [&](const std::string& triple) {
                        return "gemm_" + triple + "_" + ops + "_sb_" + sb;
                    };
                    const GemmTypeTable& first = gemmTable(p.id, nameOf(group.front()));
                    for (size_t g = 1; g < group.size(); ++g) {
                        const GemmTypeTable& t = gemmTable(p.id, nameOf(group[g]));
                        SCOPED_TRACE(std::string(p.name) + " " + nameOf(group[g]));
                        // Equal counts are a precondition for the comparisons below, which read as
                        // many entries from both tables.
                        ASSERT_EQ(*t.kernelNums, *first.kernelNums);
                        ASSERT_EQ(*t.problemMapNums, *first.problemMapNums);
                        // Separate addresses are required only where there is data; for empty
                        // tables nothing is asked of the pointer.
                        if (*t.kernelNums > 0) {
                            EXPECT_NE(t.kernelParams, first.kernelParams);
                        }
                        // 40 is the size in bytes of one kernel's ten 32-bit numbers.
                        EXPECT_EQ(std::memcmp(t.kernelParams, first.kernelParams, 40 * size_t(*t.kernelNums)), 0);
                        if (*t.problemMapNums > 0) {
                            EXPECT_NE(t.packedProblemMap, first.packedProblemMap);
                        }
                        // Compares the unpacked rows, so it is the values that must agree,
                        // whatever their packed form.
                        EXPECT_EQ(rowsOf(t), rowsOf(first));
                        for (int32_t i = 0; i < *t.kernelNums; ++i)
                            EXPECT_EQ(generic(t.kernelNames[i], group[g]),
                                      generic(first.kernelNames[i], group.front()));
                    }
                }
            }
        }
    }
}

// The sb_1 and sb_0 maps of one type hold the same keys in the same order,
// except where a platform's data holds keys in one of them only.
TEST(BuiltinGemmTables, BetaTwinsShareTheirKeys) {
    // Keeps the keys in table order and drops the kernel, swizzle and split columns, in which the
    // two maps of a type may differ.
    auto keysOf = [](const GemmTypeTable& t) {
        std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> keys;
        keys.reserve(static_cast<size_t>(*t.problemMapNums));
        const std::vector<int32_t> map = rowsOf(t);
        for (int32_t j = 0; j < *t.problemMapNums; ++j) {
            const int32_t* r = map.data() + 9 * j;
            keys.emplace_back(r[0], r[1], r[2], r[3]);
        }
        return keys;
    };
    for (const TablePlatform& p : kTablePlatforms) {
        const auto tables = gemmTables(p.id);
        // Steps over the tables in pairs: the even index holds the beta table and the next one its
        // beta-free twin. This rests on the catalogue listing them side by side.
        for (size_t i = 0; i + 1 < tables.size(); i += 2) {
            const std::string name = gemmTableName(tables[i].type);
            SCOPED_TRACE(std::string(p.name) + " " + name);
            const auto withBeta = keysOf(tables[i]), without = keysOf(tables[i + 1]);
            const std::string triple = gemmTypeTriple(tables[i].type), ops = opsOf(tables[i].type);
            if (p.id == tpq150 && (familyWordOf(triple) == "hgemm" || familyWordOf(triple) == "bf16gemm") &&
                (ops == "nn" || ops == "nt")) {
                // The beta-free nn and nt maps of the 16-bit types hold every
                // size of their twins, in their order, and 5 (nn) or 144 (nt) more,
                // (4096, 1024, 1, 12544) among the nt ones.
                std::set<std::tuple<int32_t, int32_t, int32_t, int32_t>> twin(withBeta.begin(), withBeta.end());
                auto shared = without;
                // Removing the extra keys leaves the others in their original order, so the
                // comparison that follows checks the order too and not only the set.
                std::erase_if(shared, [&](const auto& k) { return !twin.count(k); });
                EXPECT_EQ(shared, withBeta);
                // The subtraction is unsigned: a beta-free map that is too small wraps to a huge
                // number and fails as well.
                EXPECT_EQ(without.size() - withBeta.size(), ops == "nn" ? 5u : 144u);
                if (ops == "nt") {
                    EXPECT_FALSE(twin.count(std::make_tuple(4096, 1024, 1, 12544)));
                    EXPECT_NE(std::find(without.begin(), without.end(), std::make_tuple(4096, 1024, 1, 12544)),
                              without.end());
                }
            } else if (p.id == tpy130 && familyWordOf(triple) == "i8gemm" && ops == "nn") {
                // The beta map of int8 nn spans a larger grid.
                EXPECT_EQ(withBeta.size(), 18432u);
                EXPECT_EQ(without.size(), 8192u);
                // The smaller map only has to be contained in the larger one, wherever its keys
                // stand. Sorting a copy meets the precondition of `binary_search`; 18432 - 8192 =
                // 10240 keys exist in the beta map alone.
                auto all = withBeta;
                std::sort(all.begin(), all.end());
                for (const auto& k : without) EXPECT_TRUE(std::binary_search(all.begin(), all.end(), k));
            } else {
                // Vector equality, so the same keys in another order would fail.
                EXPECT_EQ(withBeta, without);
            }
        }
    }
}

// Loaded rows are the table's rows in table order, each on the very descriptor
// its row names.
TEST(BuiltinGemmTables, LoadedRowsFollowTheTable) {
    for (const auto& [p, name] : {std::pair{tpq100_64m, "gemm_fp16_fp16_fp16_nn_sb_1"},
                                  std::pair{tpy120, "gemm_fp32_fp32_tf32_tn_sb_0"},
                                  std::pair{tpq200, "gemm_i8_i32_i32_nt_sb_1"},
                                  std::pair{tpy130, "gemm_fp64_fp64_fp64_tt_sb_0"}}) {
        SCOPED_TRACE(name);
        const GemmTypeTable& t = gemmTable(p, name);
        const GemmMasterLibrary& lib = platformLibrary(p);
        const auto& list = lib.kernelMap().at(t.type);
        const auto rows = lib.problemMap().at(t.type).rows();
        // Row j of the library can be matched with row j of the table only because no key occurs
        // twice; a duplicate would make the loaded list shorter and shift nothing into its place.
        ASSERT_EQ(rows.size(), static_cast<size_t>(*t.problemMapNums));
        const std::vector<int32_t> map = rowsOf(t);
        for (size_t j = 0; j < rows.size(); ++j) {
            const int32_t* r = map.data() + 9 * j;
            const auto& [size, solution] = rows[j];
            ASSERT_TRUE(size.M == r[0] && size.N == r[1] && size.batch == r[2] && size.K == r[3]) << j;
            // Address equality: rows that name the same kernel index share one descriptor from the
            // list instead of holding copies.
            EXPECT_EQ(solution->kernelDesc.get(), list[static_cast<size_t>(r[4])].get()) << j;
            EXPECT_EQ(solution->swizzleParams.paramsName(),
                      std::to_string(r[5]) + "_" + std::to_string(r[6]) + "_" + std::to_string(r[7]));
        }
    }
}

}  // namespace
}  // namespace Kernsel
