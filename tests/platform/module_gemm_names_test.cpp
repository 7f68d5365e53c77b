// Which GEMM kernel names the module files serve: every name the library's name
// builders and tables produce (generated here by the builders' rules from their
// tile sets and configurations), and none of a table of malformed or unserved names.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "module_gemm_support.h"
#include "zq_gemm_kernel_name.h"
#include "zq_testing.h"

namespace {

using gemmtest::kernel;
using Tile = std::tuple<int, int, int>;  // threads per block, tile rows, tile columns
using Names = std::vector<std::string>;

std::string str(int v) { return std::to_string(v); }

// ---- level-3 full-tile names: base, threads, letters, tile, split-k, zero beta, pointer arrays, swap.
const std::set<Tile> kSgemmTiles = {{256, 64, 32},   {256, 64, 64},  {256, 64, 128},
                                    {256, 128, 128}, {256, 256, 96}, {256, 256, 128}};
// These three tiles are also in kSgemmTiles; the tf32 names differ from the sgemm ones only in
// their base word.
const std::set<Tile> kTf32Tiles = {{256, 128, 128}, {256, 256, 96}, {256, 256, 128}};
// Threads per block vary within this set (128, 256 and 512), so they belong to the tile tuple and
// are printed in each name, as in "256NN64x64".
const std::set<Tile> kDgemmTiles = {{128, 192, 32},  {256, 64, 64},   {256, 256, 64},
                                    {512, 128, 128}, {512, 256, 128}, {512, 384, 96}};
const std::set<Tile> kCgemmTiles = {{128, 64, 32}, {256, 128, 32}, {512, 256, 64}};
const std::set<Tile> kZgemmTiles = {{256, 128, 32}};
// The column count follows the second transpose letter, so this set serves NN and TN, and
// kTwoByTwoNT serves NT and TT; level3FullNames does the pairing.
const std::set<Tile> kTwoByTwoNN = {{256, 32, 64},  {256, 32, 128}, {256, 32, 192}, {256, 64, 64},
                                    {256, 64, 128}, {256, 64, 192}, {256, 96, 64},  {256, 96, 128},
                                    {256, 128, 64}, {256, 128, 128}};
const std::set<Tile> kTwoByTwoNT = {{256, 32, 128}, {256, 32, 256}, {256, 64, 128}, {256, 64, 256},
                                    {256, 96, 128}, {256, 96, 256}, {256, 128, 128}, {256, 128, 256}};
// Shared by the fp16 and bf16 families. Every entry has 256 threads, in step with the "_256t"
// already fixed in the prefixes that mixedFullNames passes.
const std::set<Tile> kHgemmTiles = {{256, 64, 16},   {256, 64, 32},  {256, 64, 64}, {256, 64, 128},
                                    {256, 192, 128}, {256, 256, 64}, {256, 256, 96}};
const std::set<Tile> kI8Tiles = {{256, 128, 128}};

// Split-k kinds 1 and 2 replace the zero-beta and pointer-array marks, while 0 and 3 both keep
// them. With all three flags set, splitk 2 gives "_Reduction_Swap" and splitk 3 gives
// "_ZB_Batched_Swap".
std::string level3Suffix(int splitk, bool zeroBeta, bool batched, bool swap) {
    std::string s;
    if (splitk == 2) {
        s = "_Reduction";
    } else if (splitk == 1) {
        s = "_AtomicAdd";
    } else {
        // The order is part of the name: "_ZB" comes before "_Batched", and the reversed spelling
        // is listed in kRejected.
        if (zeroBeta) s += "_ZB";
        if (batched) s += "_Batched";
    }
    // The swap mark goes last and combines with each of the split-k kinds.
    return swap ? s + "_Swap" : s;
}

// Walks every letter pair, split-k value and flag combination for each tile, 9 * 4 * 8 = 288
// entries per tile. Bits 1, 2 and 4 of flags stand for zero beta, pointer arrays and swap. Several
// inputs give the same text, so the list holds repeats; that costs only extra lookups.
void level3Names(Names& out, const std::string& base, const std::set<Tile>& tiles, bool complex) {
    for (const auto& [bs, tm, tn] : tiles)
        for (char a : {'N', 'T', 'C'})
            for (char b : {'N', 'T', 'C'})
                for (int splitk = 0; splitk < 4; ++splitk)
                    for (int flags = 0; flags < 8; ++flags) {
                        // The condition groups as (complex || a != 'C') ? a : 'T', so a conjugate
                        // transpose of a real type is written as T. For sgemm, a='C', b='N' with
                        // tile {256, 64, 32}, splitk 1 and flags 4 give
                        // "..._xt_256TN64x32_AtomicAdd_Swap"; cgemm would keep the C.
                        const char la = complex || a != 'C' ? a : 'T', lb = complex || b != 'C' ? b : 'T';
                        out.push_back("zqblas__" + base + "_" + str(bs) + la + lb + str(tm) + "x" + str(tn) +
                                      level3Suffix(splitk, flags & 1, flags & 2, flags & 4));
                    }
}

// Combines the 1m1n1k families, which use one tile set for all transposes, with the 2m2n2k sgemm
// family, whose tile set depends on the transposes and which needs its own loop below.
Names level3FullNames() {
    Names out;
    level3Names(out, "Zqk_sgemm_full_1m1n1k_xt", kSgemmTiles, false);
    level3Names(out, "Zqk_tf32gemm_full_1m1n1k_xt", kTf32Tiles, false);
    level3Names(out, "Zqk_dgemm_full_1m1n1k_xt", kDgemmTiles, false);
    level3Names(out, "Zqk_cgemm_full_1m1n1k_xt", kCgemmTiles, true);
    level3Names(out, "Zqk_zgemm_full_1m1n1k_xt", kZgemmTiles, true);
    // Per-transpose tile sets (C counts as T), indexed NN, NT, TN, TT.
    const std::array<const std::set<Tile>*, 4> sets{&kTwoByTwoNN, &kTwoByTwoNT, &kTwoByTwoNN, &kTwoByTwoNT};
    // Index 2 * a + b matches the order NN, NT, TN, TT of the array. For a=1, b=0 it picks entry
    // 2, and "NT"[a] and "NT"[b] write the letters TN, giving names such as "..._xt_256TN32x64".
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (const auto& [bs, tm, tn] : *sets[2 * a + b])
                for (int splitk = 0; splitk < 4; ++splitk)
                    for (int flags = 0; flags < 8; ++flags)
                        out.push_back("zqblas__Zqk_sgemm_full_2m2n2k_xt_" + str(bs) + "NT"[a] + "NT"[b] + str(tm) +
                                      "x" + str(tn) + level3Suffix(splitk, flags & 1, flags & 2, flags & 4));
    return out;
}

// ---- mixed full-tile names: prefix, tile, zero beta, transposes, output and compute letters, suffix.
void mixedNames(Names& out, const std::string& prefix, const std::set<Tile>& tiles,
                const std::vector<std::string>& typeLetters) {
    // Only two flag bits exist here, zero beta and pointer arrays, because these names have no
    // swap mark. The type letters come from the caller, since each family serves its own set of
    // output and compute pairs.
    for (const auto& [bs, tm, tn] : tiles)
        for (const char* ops : {"NN", "NT", "TN", "TT"})
            for (const std::string& letters : typeLetters)
                for (int splitk = 0; splitk < 4; ++splitk)
                    for (int flags = 0; flags < 4; ++flags) {
                        std::string s = prefix + str(bs) + "_" + str(tm) + "x" + str(tn);
                        // Unlike level3Suffix, the zero-beta mark stays when split-k is in use:
                        // splitk 2 with flag 1 gives "..._ZB_NN_HH_Reduction".
                        if (flags & 1) s += "_ZB";
                        s += std::string("_") + ops + "_" + letters;
                        // Split-k kinds 1 and 2 drop the pointer-array mark; 0 and 3 keep it. Here
                        // the mark comes after the letters, as in "256_256x96_ZB_NN_HH_Batched".
                        if (splitk == 2)
                            s += "_Reduction";
                        else if (splitk == 1)
                            s += "_AtomicAdd";
                        else if (flags & 2)
                            s += "_Batched";
                        out.push_back(s);
                    }
}

Names mixedFullNames() {
    Names out;
    // A letters word is valid only with its own family: "BF16S" after the hgemm prefix is one of
    // the rejected names below.
    mixedNames(out, "zqblas__Zqk_hgemm_full_1m1n1k_256t_", kHgemmTiles, {"HH", "HS", "SS"});
    mixedNames(out, "zqblas__Zqk_bf16gemm_full_1m1n1k_256t_", kHgemmTiles, {"BF16S", "SS"});
    // The 128x128x64 inside the prefix is a fixed part of the base and not the tile. The tile
    // still follows the threads, as in "..._256t_256_128x128_NN_II".
    mixedNames(out, "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_", kI8Tiles, {"II", "SS"});
    return out;
}

// ---- the double-complex CN kernel: storage form and beta, or the split-k kind.
Names doubleComplexCnNames() {
    // The 16 loop steps yield six distinct names, ending in SB_1, B_1, SB_0, B_0, atomic and
    // reduc.
    Names out;
    for (int splitk = 0; splitk < 4; ++splitk)
        for (int flags = 0; flags < 4; ++flags) {
            // Storage form and beta are written only for splitk 0. Splitk 3 shares "reduc" with 2
            // here, whereas the full-tile builders above treat 3 like 0.
            std::string suffix = splitk == 0   ? std::string(flags & 1 ? "B" : "SB") + (flags & 2 ? "_0" : "_1")
                                 : splitk == 1 ? "atomic"
                                               : "reduc";
            out.push_back("zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_" + suffix);
        }
    return out;
}

// ---- default kernels: one per problem type, transposes, storage form and beta use.
struct ProblemFamily {
    // Selects the kernel base in defaultNames and, when it is a complex tag, adds the conjugate
    // operations.
    const char* a;
    const char* c;
    // Holds "default" as literal text for compute type -1; the word goes into the name as it
    // stands and is not replaced by the type it leads to.
    const char* compute;
};
const std::vector<ProblemFamily> kProblemFamilies = {
    {"fp32", "fp32", "fp32"},   {"fp32", "fp32", "tf32"},   {"fp64", "fp64", "fp64"},  {"fp32c", "fp32c", "fp32"},
    {"fp64c", "fp64c", "fp64"}, {"fp16", "fp16", "fp16"},   {"fp16", "fp16", "fp32"},  {"fp16", "fp32", "fp32"},
    {"bf16", "bf16", "fp32"},   {"bf16", "fp32", "fp32"},   {"i8", "i32", "i32"},      {"i8", "fp32", "fp32"},
    // The compute type -1 ("default") with the same pairs.
    {"fp32", "fp32", "default"}, {"fp64", "fp64", "default"}, {"fp32c", "fp32c", "default"},
    {"fp64c", "fp64c", "default"}, {"fp16", "fp16", "default"}, {"fp16", "fp32", "default"},
    {"bf16", "bf16", "default"}, {"bf16", "fp32", "default"}, {"i8", "i32", "default"}, {"i8", "fp32", "default"}};

// Decides whether the letter c may appear in a name's operations; on real types that letter makes
// a name unserved.
bool isComplexTag(const std::string& t) { return t == "fp32c" || t == "fp64c"; }

// Gives four words for real types (nn, nt, tn, tt) and nine for complex ones, in lower case as the
// table-style names use them.
std::vector<std::string> opsWords(bool complex) {
    std::vector<std::string> ops;
    const std::string letters = complex ? "ntc" : "nt";
    for (char a : letters)
        for (char b : letters) ops.push_back({a, b});
    return ops;
}

Names defaultNames() {
    Names out;
    for (const auto& [a, c, compute] : kProblemFamilies) {
        // Copied into a std::string so that the comparisons below compare text; == on the const
        // char* fields would compare pointers.
        const std::string at = a;
        struct Row {
            const char* base;
            int tm, tn;
        };
        // The A tag alone picks the base and the tile, except that fp32 also looks at the compute
        // tag to tell tf32gemm from sgemm; "default" goes to sgemm. The last arm takes every tag
        // not tested before it, today only bf16, so a family with a new A tag needs its own arm or
        // it would get bf16 names.
        const Row row = at == "fp32" ? Row{std::string(compute) == "tf32" ? "Zqk_tf32gemm_full_1m1n1k_xt"
                                                                         : "Zqk_sgemm_full_1m1n1k_xt",
                                           256, 64}
                        : at == "fp64"  ? Row{"Zqk_dgemm_full_1m1n1k_xt", 256, 64}
                        : at == "fp16"  ? Row{"Zqk_hgemm_full_1m1n1k_256t", 256, 64}
                        : at == "i8"    ? Row{"Zqk_i8gemm_full_128x128x64_1m1n1k_256t", 128, 128}
                        : at == "fp32c" ? Row{"Zqk_cgemm_full_1m1n1k_xt", 128, 32}
                        : at == "fp64c" ? Row{"Zqk_zgemm_full_1m1n1k_xt", 128, 32}
                                        : Row{"Zqk_bf16gemm_full_1m1n1k_256t", 256, 64};
        for (const std::string& ops : opsWords(isComplexTag(at)))
            for (const char* batch : {"sb", "b"})
                for (const char* beta : {"0", "1"}) {
                    // The i8 names put the operations before the type tags and carry neither
                    // threads nor tile: "nn_i8_i32_i32_sb_0_0". The others put them after the
                    // storage form and add both: "fp32_fp32_fp32_sb_nn_0_256_256x64_0". This is
                    // why the name contract has a separate form for each layout.
                    const std::string suffix =
                        at == "i8" ? ops + "_" + at + "_" + c + "_" + compute + "_" + batch + "_" + beta + "_0"
                                   : at + "_" + c + "_" + compute + "_" + batch + "_" + ops + "_" + beta + "_256_" +
                                         str(row.tm) + "x" + str(row.tn) + "_0";
                    out.push_back("zqblas__" + std::string(row.base) + "_" + suffix);
                }
    }
    return out;
}

// ---- split-k database names: "Zqk_" + type prefix + "gemm_" + configuration, completed with the
// type tags, the storage form, the beta mark and the split-k digit.
struct DatabaseFamily {
    const char* prefix;  // type prefix
    const char* tags;    // A, C and compute tags
    // Also doubles the number of configurations, since each staged one is added next to its plain
    // form.
    bool staged;         // configurations with a stage part occur
};
// The pair of "s" with tf32 compute is deliberate data: such kernels occur under both the sgemm
// and the tf32gemm word here, while q200Names leaves the sgemm spelling out.
const std::vector<DatabaseFamily> kDatabaseFamilies = {
    {"s", "fp32_fp32_fp32", false},   {"tf32", "fp32_fp32_tf32", true}, {"s", "fp32_fp32_tf32", false},
    {"d", "fp64_fp64_fp64", false},   {"h", "fp16_fp16_fp16", true},    {"h", "fp16_fp16_fp32", true},
    {"h", "fp16_fp32_fp32", true},    {"bf16", "bf16_bf16_fp32", true}, {"bf16", "bf16_fp32_fp32", true},
    {"i8", "i8_i32_i32", false},      {"i8", "i8_fp32_fp32", false}};

// Configurations: operations, tile, vector widths, threads (numbers as tables hold them).
std::vector<std::string> configurations(bool staged) {
    // Yields 4 * 7 = 28 configurations, or 56 with stages. Widths, threads and stages are varied
    // by the tile index with different periods (5, 3 and 2), so the parts mix without a full cross
    // product.
    std::vector<std::string> out;
    const std::vector<std::string> tiles = {"64x64x128", "32x32x128", "128x128x64", "256x128x64",
                                            "96x64x96",  "16x256x32", "256x256x256"};
    const std::vector<std::string> widths = {"4m4n1k", "1m1n4k", "8m1n8k", "16m1n16k", "2m4n1k"};
    for (const char* ops : {"nn", "nt", "tn", "tt"})
        for (size_t i = 0; i < tiles.size(); ++i) {
            // For i = 5 the parts are tile 16x256x32, width 5 % 5 = 0 (4m4n1k) and threads 5 % 3 =
            // 2 (128t), which gives "nn_16x256x32_4m4n1k_128t".
            const std::string cfg = std::string(ops) + "_" + tiles[i] + "_" + widths[i % widths.size()] + "_" +
                                    (i % 3 == 0 ? "512t" : i % 3 == 1 ? "256t" : "128t");
            out.push_back(cfg);
            // The count stands before the word here ("4stage"). The Q200 names spell it the other
            // way round ("stage4"), and each grammar rejects the other's spelling.
            if (staged) out.push_back(cfg + (i % 2 ? "_4stage" : "_8stage"));
        }
    return out;
}

std::string twoFlagCompletion(const std::string& base, const std::string& tags, bool batched, bool zeroBeta,
                              int splitk) {
    // Only a problem without split-k keeps the pointer-array form. With any split-k kind the name
    // says "_sb", even if the problem is batched.
    const std::string form = batched && splitk == 0 ? "_b" : "_sb";
    // Kinds 1 and 2 are always marked "_0", whatever the problem's beta; 0 and 3 follow zeroBeta.
    // With zeroBeta false, splitk 2 ends in "_sb_0_2", splitk 3 in "_sb_1_3", and a batched splitk
    // 0 in "_b_1_0".
    const std::string beta = form == "_sb" && splitk != 0 && splitk != 3 ? "_0" : zeroBeta ? "_0" : "_1";
    // The last digit is a single split-k kind from 0 to 3; a larger value is written as 0.
    return "zqblas__" + base + "_" + tags + form + beta + "_" + str(splitk > 3 ? 0 : splitk);
}

// Starts at splitk 1, as tableTileNames covers kind 0. The batched flag cannot change a name with
// split-k, so kinds 1 and 2 give one distinct name per configuration and kind 3 gives two, one for
// each beta mark.
Names splitkDatabaseNames() {
    Names out;
    for (const auto& [prefix, tags, staged] : kDatabaseFamilies)
        for (const std::string& cfg : configurations(staged))
            for (int splitk = 1; splitk < 4; ++splitk)
                for (int flags = 0; flags < 4; ++flags)
                    out.push_back(twoFlagCompletion("Zqk_" + std::string(prefix) + "gemm_" + cfg, tags, flags & 1,
                                                    flags & 2, splitk));
    return out;
}

// ---- table tile kernels, their "_b_" twins for pointer-array problems, and the
// Q200 kernel database (epilogue-free names) with the double-precision fallback.
Names tableTileNames() {
    // Composed by hand because twoFlagCompletion never writes "_b" together with a split-k digit,
    // and the twins need just that, for example "..._fp32_fp32_fp32_b_0_2". For kind 2 the beta
    // digit is fixed at 0, so both useBeta values give the same name.
    Names out;
    for (const auto& [prefix, tags, staged] : kDatabaseFamilies)
        for (const std::string& cfg : configurations(staged))
            for (int splitk : {0, 2})
                for (const char* useBeta : {"0", "1"})
                    for (const char* form : {"_sb_", "_b_"})
                        out.push_back("zqblas__Zqk_" + std::string(prefix) + "gemm_" + cfg + "_" + tags + form +
                                      (splitk == 2 ? "0" : useBeta) + "_" + str(splitk));
    return out;
}

Names q200Names() {
    Names out;
    // Includes the empty stage and the two-part stages such as "stage4x2". The stage sits between
    // the threads and the "_q200" mark.
    const std::vector<std::string> stages = {"", "_stage4", "_stage6", "_stage8", "_stage4x2", "_stage9x1"};
    for (const auto& [prefix, tags, staged] : kDatabaseFamilies) {
        const std::string p = prefix;
        if (p == "s" && std::string(tags) == "fp32_fp32_tf32") continue;  // this database names tf32 by prefix
        for (const char* ops : {"nn", "nt", "tn", "tt"})
            for (size_t s = 0; s < stages.size(); ++s)
                for (int splitk = 0; splitk < 4; ++splitk)
                    for (int flags = 0; flags < 4; ++flags) {
                        // The tile, widths and threads stay fixed; this list varies the
                        // operations, stages, types and completion instead.
                        const std::string base = "Zqk_" + p + "gemm_" + ops + "_256x128x128_8m1n8k_512t" +
                                                 stages[s] + "_q200";
                        // A pointer-array problem is written with split-k digit 0 in both branches
                        // below, whatever splitk the loop holds.
                        const bool batched = flags & 1;
                        // Double-precision names end in a beta digit and a split-k digit, the
                        // other types in the split-k digit alone. For splitk 2 without batching,
                        // dgemm ends in "_fp64_fp64_fp64_sb_0_2" and hgemm in
                        // "_fp16_fp16_fp16_sb_2". Adding or dropping a digit for the wrong type
                        // makes the name unresolvable.
                        if (p == "d") {
                            out.push_back(twoFlagCompletion(base, tags, batched, flags & 2, batched ? 0 : splitk));
                        } else {
                            const int k = batched ? 0 : splitk;
                            out.push_back("zqblas__" + base + "_" + tags + (batched ? "_b_0" : "_sb_" + str(k)));
                        }
                    }
    }
    // The Q200 double-precision fallback kernels.
    for (const char* base : {"Zqk_dgemm_nn_128x128x16_1m1n1k_256t_q200", "Zqk_dgemm_nt_128x128x16_1m1n1k_256t_q200",
                             "Zqk_dgemm_tn_128x128x32_1m1n1k_256t_q200", "Zqk_dgemm_tt_128x128x16_1m1n1k_256t_q200"})
        for (int flags = 0; flags < 4; ++flags)
            out.push_back(twoFlagCompletion(base, "fp64_fp64_fp64", flags & 1, flags & 2, 0));
    return out;
}

// Names that the tables and databases hold as they stand.
const Names kSampleNames = {
    "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0",
    "zqblas__Zqk_sgemm_nn_64x32x64_1m1n4k_256t_fp32_fp32_fp32_sb_0_2",
    "zqblas__Zqk_tf32gemm_nt_128x128x64_2m4n1k_256t_fp32_fp32_tf32_sb_0_2",
    "zqblas__Zqk_tf32gemm_tn_256x256x32_1m1n4k_512t_4stage_fp32_fp32_tf32_sb_0_2",
    "zqblas__Zqk_tf32gemm_nn_32x32x128_4m1n4k_256t_fp32_fp32_tf32_sb_0_1",
    "zqblas__Zqk_hgemm_nt_256x128x64_4m8n1k_256t_fp16_fp32_fp32_sb_0_2",
    "zqblas__Zqk_hgemm_nn_256x256x64_8m1n8k_512t_4stage_fp16_fp16_fp16_sb_1_0",
    "zqblas__Zqk_hgemm_tt_64x64x256_4m4n8k_256t_fp16_fp16_fp16_sb_0_0",
    "zqblas__Zqk_i8gemm_tt_64x64x256_1m16n16k_256t_i8_i32_i32_sb_1_0",
    "zqblas__Zqk_i8gemm_nn_256x128x128_4m1n8k_256t_i8_fp32_fp32_sb_0_0",
    "zqblas__Zqk_cgemm_full_1m1n1k_xt_fp32c_fp32c_fp32_sb_nc_1_256_128x32_0",
    "zqblas__Zqk_zgemm_full_1m1n1k_xt_fp64c_fp64c_fp64_sb_cn_1_512_128x64_0",
    "zqblas__Zqk_hgemm_full_1m1n1k_256t_fp16_fp16_fp16_sb_nn_1_256_128x64_0",
    "zqblas__Zqk_hgemm_nn_256x256x128_8m1n8k_512t_stage4_q200_fp16_fp16_fp16_sb_0",
    "zqblas__Zqk_hgemm_nt_256x128x128_8m4n1k_512t_stage8_q200_fp16_fp16_fp16_sb_2",
    "zqblas__Zqk_bf16gemm_nn_64x64x384_8m1n8k_256t_stage6_q200_bf16_bf16_fp32_sb_2",
    "zqblas__Zqk_bf16gemm_nn_256x64x128_8m1n8k_256t_stage4x2_q200_bf16_fp32_fp32_sb_2",
    "zqblas__Zqk_tf32gemm_nt_256x256x64_4m4n1k_512t_stage8_q200_fp32_fp32_tf32_sb_0",
    "zqblas__Zqk_i8gemm_nn_256x256x256_16m1n16k_512t_stage4x2_q200_i8_i32_i32_sb_2",
    "zqblas__Zqk_dgemm_tt_64x32x128_1m1n1k_256t_q200_fp64_fp64_fp64_sb_0_0",
    "zqblas__Zqk_dgemm_tn_128x128x32_1m1n1k_256t_q200_fp64_fp64_fp64_sb_1_0",
    // fp8 inputs into float and bf16.
    "zqblas__Zqk_fp8gemm_tn_256x128x256_4m4n16k_512t_fp8_fp32_fp32_sb_1_0",
    "zqblas__Zqk_fp8gemm_nn_128x128x128_4m1n8k_256t_stage4_q200_fp8_bf16_fp32_b_0",
};

// Missing names are gathered per family, so that a broken rule shows as one failure with a count
// and an example rather than as thousands of lines.
TEST(GemmKernelNames, EveryNameTheBuildersProduceResolves) {
    const std::vector<std::pair<const char*, Names>> families = {
        {"level-3 full-tile", level3FullNames()},  {"mixed full-tile", mixedFullNames()},
        {"double-complex CN", doubleComplexCnNames()}, {"default kernels", defaultNames()},
        {"split-k database", splitkDatabaseNames()}, {"table tile kernels", tableTileNames()},
        {"Q200 kernels", q200Names()},             {"samples", kSampleNames}};
    size_t total = 0;
    for (const auto& [family, names] : families) {
        std::vector<std::string> missing;
        for (const std::string& name : names)
            if (kernel(name) == nullptr) missing.push_back(name);
        total += names.size();
        // The streamed message is evaluated only when the expectation fails, and then missing has
        // at least one element, so front() is never called on an empty vector.
        EXPECT_TRUE(missing.empty()) << family << ": " << missing.size() << " of " << names.size()
                                     << " do not resolve, first " << missing.front();
    }
    // Guards against generators that return little or nothing, for which the loop would pass
    // without checking much. The level-3 list alone adds 6624 entries, repeats included.
    EXPECT_GT(total, 5000u);
}

// Every module kernel that a row of the generated built-in selection tables
// names (the generator lists each distinct name once, with its kind) resolves.
TEST(GemmKernelNames, EveryModuleKernelOfTheBuiltInTablesResolves) {
    std::ifstream list(ZQ_TEST_TABLE_KERNEL_NAMES);
    // Stops the test here, so that an unreadable list is reported as such and not as a shortage of
    // names.
    ASSERT_TRUE(list) << "cannot read " << ZQ_TEST_TABLE_KERNEL_NAMES;
    std::string kind, name;
    size_t modules = 0;
    std::vector<std::string> missing;
    // Each entry is two words separated by white space, the kind first; the loop ends at the first
    // incomplete pair.
    while (list >> kind >> name) {
        if (kind != "module") continue;
        ++modules;
        if (kernel(name) == nullptr) missing.push_back(name);
    }
    // With no module entries the list of missing names would be empty too, and the check below
    // would pass without having looked up a kernel.
    EXPECT_GT(modules, 1000u);
    EXPECT_TRUE(missing.empty()) << missing.size() << " of " << modules << " do not resolve, first "
                                 << missing.front();
}

// Whether one of the GEMM name forms parses `name` and composes it back.
template <class... Forms>
bool someFormComposesBack(const std::string& name) {
    // An empty parse result counts as a failure before it is dereferenced. The comparison is on
    // the whole text, so a form that accepts a name but would write it differently does not count.
    const auto back = [&](auto parsed) { return parsed && parsed->compose() == name; };
    // The fold stops at the first form that succeeds; a form that parses but does not reproduce
    // the name leaves the later ones their turn.
    return (back(Forms::parse(name)) || ...);
}

// Lists the seven name forms. A name passes if any of them reproduces it, and which one did is not
// reported; a new form must be added here before its names can pass.
bool gemmContractComposesBack(const std::string& name) {
    using namespace zqname;
    return someFormComposesBack<GemmTaggedKernelName, GemmEpilogueKernelName, GemmSuffixedKernelName,
                                GemmLevel3KernelName, GemmMixedKernelName, GemmTableFullKernelName,
                                GemmInt8FullKernelName>(name);
}

// The names the builders and the tables produce are written by the name
// contract: each parses into its form's fields and composes back to the same
// bytes; and fields composed into a name parse back to the same fields.
TEST(GemmKernelNames, TheNameContractRoundTrips) {
    // Starts from a copy of the samples and appends the generated families, so that both tests
    // work on the same set of names.
    Names names = kSampleNames;
    for (Names more : {level3FullNames(), mixedFullNames(), doubleComplexCnNames(), defaultNames(),
                       splitkDatabaseNames(), tableTileNames(), q200Names()})
        names.insert(names.end(), more.begin(), more.end());
    std::ifstream list(ZQ_TEST_TABLE_KERNEL_NAMES);
    std::string kind, name;
    // Adds only module names that resolve; the others are already reported by the table test
    // above.
    while (list >> kind >> name)
        if (kind == "module" && kernel(name) != nullptr)
            names.push_back(name);
    for (const std::string& n : names) EXPECT_TRUE(gemmContractComposesBack(n)) << n;

    using namespace zqname;
    // The second set has "default" as its compute tag, so the round trip also covers a tag that is
    // not a data type.
    const TypeTags s{"fp32", "fp32", "fp32"}, h{"fp16", "fp16", "default"};
    // The opposite direction to the check above. Text that composes back unchanged could still
    // have been cut into the wrong fields, and only comparing the fields themselves shows that.
    const auto fieldsRoundTrip = [](const auto& fields) {
        const std::string text = fields.compose();
        // The decay removes const and the reference, so that the static parse of the field type
        // can be named. The type therefore needs compose(), parse() and an equality operator.
        const auto parsed = std::decay_t<decltype(fields)>::parse(text);
        EXPECT_TRUE(parsed && *parsed == fields) << text;
    };
    for (const GemmTaggedKernelName& f : std::vector<GemmTaggedKernelName>{
             {"Zqk_sgemm_nt_64x64x128_4m4n1k_256t", s, false, true, 0},
             {"Zqk_dgemm_tn_128x128x32_1m1n1k_256t_q200", {"fp64", "fp64", "fp64"}, true, false, 3},
             {"", h, false, false, 2}})
        fieldsRoundTrip(f);
    // One row for each suffix form. The atomic and reduction suffixes carry no further mark in the
    // names generated above, and those rows leave the last field false.
    for (const GemmSuffixedKernelName& f : std::vector<GemmSuffixedKernelName>{
             {"Zqk_zgemm_cn_32x16x224_1m1n1k_256t", SuffixForm::Strided, true},
             {"b", SuffixForm::PointerArrays, false},
             {"b", SuffixForm::Atomic, false},
             {"b", SuffixForm::Reduction, false}})
        fieldsRoundTrip(f);
    // Covers each of the four split kinds once, with both real and complex letters. The Atomic row
    // uses unusual numbers and a one-letter base, so the round trip cannot depend on the tile
    // being a known one.
    for (const GemmLevel3KernelName& f : std::vector<GemmLevel3KernelName>{
             {"Zqk_sgemm_full_1m1n1k_xt", 256, 64, 32, 'N', 'T', FullSplit::None, true, false},
             {"Zqk_zgemm_full_1m1n1k_xt", 128, 32, 16, 'C', 'C', FullSplit::Batched, true, true},
             {"Zqk_sgemm_full_2m2n2k_xt", 256, 256, 128, 'T', 'N', FullSplit::Reduction, false, true},
             {"x", 1, 2, 3, 'T', 'T', FullSplit::Atomic, false, false}})
        fieldsRoundTrip(f);
    for (const GemmMixedKernelName& f : std::vector<GemmMixedKernelName>{
             {"Zqk_hgemm_full_1m1n1k_256t", {256, 256, 96}, true, 'T', 'T', "HH", FullSplit::Batched},
             {"Zqk_bf16gemm_full_1m1n1k_256t", {256, 64, 64}, false, 'N', 'T', "BF16S", FullSplit::Reduction},
             {"Zqk_i8gemm_full_128x128x64_1m1n1k_256t", {256, 128, 128}, false, 'N', 'N', "", FullSplit::Atomic}})
        fieldsRoundTrip(f);
    for (const GemmTableFullKernelName& f : std::vector<GemmTableFullKernelName>{
             {"Zqk_cgemm_full_1m1n1k_xt", {"fp32c", "fp32c", "fp32"}, false, 'n', 'c', true, {256, 128, 32}},
             {"Zqk_hgemm_full_1m1n1k_256t", h, true, 't', 'n', false, {256, 64, 64}}})
        fieldsRoundTrip(f);
    // A form of its own because here the operations come before the type tags, as in the i8 branch
    // of defaultNames.
    for (const GemmInt8FullKernelName& f : std::vector<GemmInt8FullKernelName>{
             {"Zqk_i8gemm_full_128x128x64_1m1n1k_256t", 'n', 't', {"i8", "i32", "i32"}, false, true},
             {"Zqk_i8gemm_full_128x128x64_1m1n1k_256t", 't', 't', {"i8", "fp32", "fp32"}, true, false}})
        fieldsRoundTrip(f);
}

// Each name is unparseable, unserved or of another family: the lookup fails.
const Names kRejected = {
    // truncated
    "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN256x",
    "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1",
    "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t",
    "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_",
    "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x96_NN_H",  // only one type letter
    "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x96_NN",
    "zqblas__Zqk_sgemm_full_1m1n1k_xt_fp32_fp32_fp32_sb_nn_1_256_256x64",
    // unknown family or tag
    "zqblas__Zqk_qgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0",
    "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp33_fp32_sb_1_0",
    "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp128_sb_1_0",
    "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_xb_1_0",
    "zqblas__Zqk_i32gemm_nn_128x32x64_2m1n4k_256t_i32_i32_i32_sb_1_0",
    "zqblas__Zqk_bf8gemm_nn_128x32x64_2m1n4k_256t_bf8_fp32_fp32_sb_1_0",
    "zqblas__Zqk_sgemm_full_3m3n3k_xt_256NN64x32",
    // family word and types disagree, or the combination is not served
    "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp64_fp64_fp64_sb_1_0",
    "zqblas__Zqk_tf32gemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0",
    "zqblas__Zqk_dgemm_tn_128x128x32_1m1n1k_256t_q200_fp16_fp32_fp32_sb_0_2",
    "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x64_NN_BF16S",
    "zqblas__Zqk_hgemm_full_1m1n1k_256t_fp16_fp16_i32_sb_nn_1_256_64x64_0",
    "zqblas__Zqk_i8gemm_nn_256x128x128_4m1n8k_256t_i8_fp16_fp32_sb_1_0",
    "zqblas__Zqk_fp8gemm_nn_128x128x128_4m1n8k_256t_fp8_fp16_fp32_sb_1_0",
    "zqblas__Zqk_dgemm_full_1m1n1k_xt_fp64_fp64_fp32_sb_nn_1_256_256x64_0",
    "zqblas__Zqk_cgemm_nn_64x64x32_1m1n1k_256t_fp32_fp32_fp32_sb_1_0",
    "zqblas__Zqk_sgemm_nn_64x64x32_1m1n1k_256t_i32_i32_i32_sb_1_0",
    "zqblas__Zqk_sgemm_nn_64x64x32_1m1n1k_256t_bf8_fp32_fp32_sb_1_0",
    // C letter on a real type
    "zqblas__Zqk_sgemm_full_1m1n1k_xt_256CN256x96",
    "zqblas__Zqk_dgemm_cn_128x128x16_1m1n1k_256t_fp64_fp64_fp64_sb_1_0",
    "zqblas__Zqk_sgemm_full_1m1n1k_xt_fp32_fp32_fp32_sb_cn_1_256_256x64_0",
    "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x96_CN_HH",
    // bad digit or number
    "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_2_0",
    "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_4",
    "zqblas__Zqk_hgemm_nn_256x256x128_8m1n8k_512t_stage4_q200_fp16_fp16_fp16_sb_7",
    "zqblas__Zqk_sgemm_nn_0128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0",
    "zqblas__Zqk_sgemm_nn_128x0x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0",
    "zqblas__Zqk_sgemm_full_1m1n1k_xt_0256NN256x96",
    "zqblas__Zqk_sgemm_nn_1234567890x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0",
    "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_nt_i8_i32_i32_sb_1_1",
    // bad stage, or a stage of the other spelling
    "zqblas__Zqk_hgemm_nn_256x256x64_8m1n8k_512t_5stage_fp16_fp16_fp16_sb_1_0",
    "zqblas__Zqk_hgemm_nn_256x256x128_8m1n8k_512t_stage5_q200_fp16_fp16_fp16_sb_0",
    "zqblas__Zqk_hgemm_nn_256x256x128_8m1n8k_512t_4stage_q200_fp16_fp16_fp16_sb_0",
    "zqblas__Zqk_hgemm_nn_256x256x64_8m1n8k_512t_stage4_fp16_fp16_fp16_sb_1_0",
    // beta digit where the Q200 grammar has none, or none where it has one
    "zqblas__Zqk_hgemm_nn_256x256x128_8m1n8k_512t_stage4_q200_fp16_fp16_fp16_sb_1_0",
    "zqblas__Zqk_dgemm_nn_128x128x16_1m1n1k_256t_q200_fp64_fp64_fp64_sb_0",
    // trailing text
    "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0_",
    "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0x",
    "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN256x96_ZB_Batched_Swap_Swap",
    "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN256x96_Batched_ZB",
    "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_SB_1_0",
    "zqblas__Zqk_hgemm_nn_256x256x128_8m1n8k_512t_stage4_q200_fp16_fp16_fp32_sb_0_relu_bias",
    "zqblas__Zqk_hgemm_nn_256x256x128_8m1n8k_512t_stage4_q200_fp16_fp16_fp32_sb_0_gelu",
    // no "zqblas__"
    "Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0",
    "zqblas_Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0",
    "",
    // other families
    "zqblas__Zqk_b16gemm_tn_128x128x64_1m1n4k_256t_AGConsumer_bf16",
    "zqblas__Zqk_scale_1D1D_f8gemm_tn_256x128x256_4m4n16k_512t_fp8_fp32_fp32_sb_1",  // served with _sb_0 only
    "b16_nn_64x64x128_256t_1m1n8k_unalign_gemm",
};

TEST(GemmKernelNames, MalformedOrUnservedNamesDoNotResolve) {
    // Checks every entry even after a failure, and prints the name that unexpectedly resolved.
    for (const std::string& name : kRejected) EXPECT_EQ(kernel(name), nullptr) << name;

    // With no kernel to launch, a forced launch is refused and writes nothing.
    gemmtest::DeviceBuffer d(std::vector<uint8_t>(64, 0x5A));
    zqrec::GemmRecordHead head;
    // A small but non-empty problem: with zero sizes even a launch that ran would have nothing to
    // write, and the check of the buffer would prove nothing.
    head.m = head.n = head.k = 2;
    head.D = d.get();
    // The first rejected name yields a null kernel, which is passed to launch on purpose. Any
    // error code will do here; the record size test below asks for a specific one.
    EXPECT_NE(gemmtest::launch(kernel(kRejected.front()), 1, gemmtest::packRecord(head, 1.0f, 0.0f, false)),
              zqSuccess);
    // Waits for the device before the buffer is read, so that a write by work that had been
    // launched after all would be seen. The fill byte is not zero, so clearing the memory would
    // show as well.
    EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
    EXPECT_EQ(d.download(), std::vector<uint8_t>(64, 0x5A));
}

// A kernel takes the two record sizes of its scalar type; other sizes are refused
// and nothing is written.
TEST(GemmKernelNames, ARecordOfAnotherSizeIsRefused) {
    struct Row {
        const char* name;
        // Size in bytes of the record's scalars, which does not simply follow the input type: the
        // fp16 kernel with "default" compute takes 4, while the HH kernel takes 2.
        size_t scalar;
    };
    const std::vector<Row> rows = {
        {"zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x96_NN_HH", 2},
        {"zqblas__Zqk_hgemm_full_1m1n1k_256t_fp16_fp16_default_sb_nn_1_256_64x64_0", 4},
        {"zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN256x96", 4},
        {"zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_nt_i8_i32_i32_sb_1_0", 4},
        {"zqblas__Zqk_dgemm_nn_128x128x16_1m1n1k_256t_q200_fp64_fp64_fp64_sb_1_0", 8},
        {"zqblas__Zqk_cgemm_full_1m1n1k_xt_fp32c_fp32c_fp32_sb_nn_1_256_128x32_0", 8},
        {"zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_SB_1", 16},
    };
    gemmtest::DeviceBuffer d(std::vector<uint8_t>(256, 0x5A));
    zqrec::GemmRecordHead head;
    head.m = head.n = head.k = 2;
    head.lda = head.ldb = head.ldc = head.ldd = 2;
    // All four matrices share one buffer. At 16 bytes per element, the largest scalar here, a 2x2
    // matrix needs 64 of its 256 bytes, so a kernel that did run would write inside it and be
    // noticed.
    head.A = head.B = head.C = head.D = d.get();
    // As long as the largest size tried, since each launch below takes a prefix of it. Everything
    // after the head stays zero.
    std::vector<uint8_t> record(200, 0);
    std::memcpy(record.data(), &head, sizeof head);
    for (const Row& row : rows) {
        zqFunction_t f = kernel(row.name);
        // A null kernel is refused as well, as the test above shows, so only a resolved one can
        // prove that the record size is the reason.
        ASSERT_NE(f, nullptr) << row.name;
        for (size_t size : {size_t(136), size_t(140), size_t(144), size_t(152), size_t(156), size_t(160),
                            size_t(168), size_t(184), size_t(128), size_t(200)}) {
            // The two accepted sizes differ by 16 bytes and each holds two scalars: 140 and 156
            // for scalar size 2, 144 and 160 for 4, 152 and 168 for 8, 168 and 184 for 16. All of
            // them are in the list, so each row skips two sizes and tests the other eight.
            const bool accepted = size == 136 + 2 * row.scalar || size == 152 + 2 * row.scalar;
            // An accepted size would start the kernel and could change the buffer that the last
            // check expects to be untouched.
            if (accepted) continue;
            // The exact error code matters, because a launch that failed for another reason would
            // say nothing about the size check.
            EXPECT_EQ(gemmtest::launch(f, 1, std::vector<uint8_t>(record.begin(), record.begin() + size)),
                      zqErrorInvalidValue)
                << row.name << " with " << size << " bytes";
        }
    }
    // One wait after all rows is enough, as they share the buffer; a write by any of the refused
    // launches would show in the comparison that follows.
    EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
    EXPECT_EQ(d.download(), std::vector<uint8_t>(256, 0x5A));
}

}  // namespace
