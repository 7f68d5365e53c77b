// Selection from the generated GEMM tables: the rows each platform's data
// states are found exactly, and the search answers every other problem.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>

#include "builtin_tables.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;
using Params = std::array<int, 10>;  // full, block, tile M N K, align M N K, split-k type, language

// Passed as the workspace argument where a test is not about memory: no split-k row can then be
// turned down for the bytes of its partial results, so the exact row stays eligible.
constexpr unsigned long kNoLimit = std::numeric_limits<unsigned long>::max();

// The table name gives the whole type key except `batched`, which is set afterwards. Tests that
// compare a batched answer with a stored row therefore look that row up under `gemmType(table)`,
// not under the problem's own type: the loaded rows are keyed by the type without the flag.
GemmProblem problemOf(const std::string& table, GemmProblem::ProbSize size, bool batched = false) {
    GemmProblem p;
    p.probType = gemmType(table);
    p.probType.batched = batched;
    p.probSize = size;
    return p;
}

// Flattens a descriptor into the ten columns of a table's `kernelParams` row, in the order listed
// beside `Params`. Both enums become plain integers so that one array comparison covers the whole
// descriptor. The order must stay that of the expected arrays below, since a swapped pair of
// columns would still compile.
Params paramsOf(const GemmKernelDesc& d) {
    return {d.fullKernel ? 1 : 0, d.blockSize, d.tileM, d.tileN, d.tileK, d.alignM,
            d.alignN, d.alignK, static_cast<int>(d.splitkType), static_cast<int>(d.kernelLanguage)};
}

// One stated row and what its lookup must return. `size` serves both as the query and as the key
// of the stored solution. An empty `params` or a null `swizzle` leaves that check out, while the
// kernel name and the identity checks run for each row. Entries are initialised by position, so a
// new field belongs at the end or in all entries.
struct Row {
    platform p;
    const char* table;
    GemmProblem::ProbSize size;
    const char* kernel;
    std::optional<Params> params;
    const char* swizzle;  // "swizzle_direction_split"
};

// Rows the platforms' data state, found as stored: the row's own solution on
// the descriptor of the type's list.
TEST(BuiltinGemmSelection, StatedRowsAreFoundExactly) {
    // Sizes read M, N, batch, K. In the tf32 nt row {128, 112, 1, 204800}, the ninth parameter 2
    // marks a split-k kernel and "0_1_104" means swizzle 0, direction 1 and 104 splits. Kernels
    // without split-k end in "_0" there. Names do not always repeat the parameters: the tpq200
    // fp16 row {16, 16, 1, 16} has tile K 256 under a name that says 64, and one tt full kernel
    // name stands for tile K 32 in one row and 64 in another.
    const Row rows[] = {
        // tpq100
        {tpq100, "gemm_fp32_fp32_fp32_nn_sb_1", {8192, 8192, 1, 8192},
         "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0", Params{0, 256, 128, 32, 64, 2, 1, 4, 0, 0},
         "1_1_0"},
        {tpq100, "gemm_fp32_fp32_fp32_nn_sb_1", {1024, 6144, 1, 30522},
         "zqblas__Zqk_sgemm_full_1m1n1k_xt_fp32_fp32_fp32_sb_nn_1_256_256x64_0", Params{1, 256, 256, 64, 32, 1, 1, 1, 0, 0},
         "0_0_0"},
        {tpq100, "gemm_fp32_fp32_tf32_nt_sb_1", {128, 112, 1, 204800},
         "zqblas__Zqk_tf32gemm_nt_128x128x64_2m4n1k_256t_fp32_fp32_tf32_sb_0_2",
         Params{0, 256, 128, 128, 64, 2, 4, 1, 2, 0}, "0_1_104"},
        {tpq100, "gemm_fp32_fp32_tf32_nt_sb_1", {5, 256, 1, 24}, "b32_nt_64x64x64_256t_1m4n1k_unalign_gemm",
         Params{0, 256, 64, 64, 64, 1, 4, 1, 0, 1}, nullptr},
        {tpq100, "gemm_fp16_fp16_fp16_nn_sb_1", {64, 4096, 132, 4096}, "b16_nn_64x64x128_256t_8m1n4k_unalign_gemm",
         Params{0, 256, 64, 64, 128, 8, 1, 4, 0, 1}, "1_0_0"},
        {tpq100, "gemm_fp16_fp16_fp16_nn_sb_1", {1, 1024, 1, 768}, "b16_nn_64x64x128_256t_1m1n4k_unalign_gemm",
         Params{0, 256, 64, 64, 128, 1, 1, 4, 2, 1}, "0_0_6"},
        {tpq100, "gemm_fp16_fp32_fp32_nt_sb_1", {256, 256, 1, 3224984},
         "zqblas__Zqk_hgemm_nt_256x128x64_4m8n1k_256t_fp16_fp32_fp32_sb_0_2",
         Params{0, 256, 256, 128, 64, 4, 8, 1, 2, 0}, "0_0_52"},
        {tpq100, "gemm_fp16_fp32_fp32_tt_sb_1", {4, 1, 5970000, 2}, "b16_tt_64x64x128_256t_1m1n2k_unalign_gemm",
         Params{0, 256, 64, 64, 128, 1, 1, 2, 0, 1}, "0_1_0"},
        {tpq100, "gemm_fp64c_fp64c_fp64_cn_sb_1", {2047, 2047, 1, 2047},
         "zqblas__Zqk_zgemm_full_1m1n1k_xt_fp64c_fp64c_fp64_sb_cn_1_512_128x64_0",
         Params{1, 512, 128, 64, 32, 1, 1, 1, 0, 0}, "0_0_0"},
        {tpq100, "gemm_fp32c_fp32c_fp32_nn_sb_1", {127, 127, 1, 127},
         "zqblas__Zqk_cgemm_full_1m1n1k_xt_fp32c_fp32c_fp32_sb_nn_1_256_64x32_0", std::nullopt, "0_0_0"},
        // tpq150
        {tpq150, "gemm_fp32_fp32_fp32_nn_sb_1", {8192, 8192, 1, 8192},
         "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0", std::nullopt, "1_1_0"},
        {tpq150, "gemm_fp16_fp16_fp16_nn_sb_1", {64, 4096, 132, 4096}, "b16_nn_64x64x128_256t_8m1n4k_unalign_gemm",
         std::nullopt, "0_1_0"},
        {tpq150, "gemm_fp16_fp16_fp16_nn_sb_1", {1, 8192, 1, 2048}, "b16_nn_64x64x128_256t_1m1n4k_unalign_gemm",
         Params{0, 256, 64, 64, 128, 1, 1, 4, 0, 1}, nullptr},
        {tpq150, "gemm_fp16_fp16_fp16_nn_sb_1", {1, 7393, 1, 2048}, "b16_nn_64x64x128_256t_1m1n4k_unalign_gemm",
         Params{0, 256, 64, 64, 128, 1, 1, 4, 2, 1}, nullptr},
        {tpq150, "gemm_fp16_fp32_fp32_tt_sb_1", {4, 1, 5970000, 2},
         "zqblas__Zqk_hgemm_full_1m1n1k_256t_fp16_fp32_fp32_sb_tt_1_256_64x32_0",
         Params{1, 256, 64, 32, 64, 1, 1, 1, 0, 0}, "0_0_0"},
        {tpq150, "gemm_fp16_fp16_fp16_nt_sb_0", {4096, 1024, 1, 12544},
         "zqblas__Zqk_hgemm_nt_256x192x32_4m4n1k_256t_fp16_fp16_fp16_sb_0_0", std::nullopt, nullptr},
        // tpq100_64m
        {tpq100_64m, "gemm_fp32_fp32_fp32_nn_sb_1", {8192, 8192, 1, 4096},
         "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0", std::nullopt, "0_1_0"},
        {tpq100_64m, "gemm_fp32_fp32_fp32_nn_sb_0", {8192, 8192, 1, 4096},
         "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_0_0", std::nullopt, "0_1_0"},
        {tpq100_64m, "gemm_fp32_fp32_fp32_nn_sb_1", {2048, 1237, 1, 857}, "b32_nn_64x64x64_256t_4m1n1k_unalign_gemm",
         Params{0, 256, 64, 64, 64, 4, 1, 1, 0, 1}, "0_1_0"},
        {tpq100_64m, "gemm_fp32_fp32_fp32_nn_sb_0", {2048, 1237, 1, 857},
         "zqblas__Zqk_sgemm_full_1m1n1k_xt_fp32_fp32_fp32_sb_nn_0_256_256x64_0", std::nullopt, "0_0_0"},
        {tpq100_64m, "gemm_fp32_fp32_fp32_tn_sb_1", {3, 650, 1, 512},
         "zqblas__Zqk_sgemm_tn_64x32x64_1m1n4k_256t_fp32_fp32_fp32_sb_0_2", std::nullopt, "0_1_4"},
        {tpq100_64m, "gemm_fp32_fp32_fp32_tn_sb_0", {3, 650, 1, 512},
         "zqblas__Zqk_sgemm_tn_64x32x64_1m1n4k_256t_fp32_fp32_fp32_sb_0_0", std::nullopt, "1_1_0"},
        {tpq100_64m, "gemm_fp32_fp32_tf32_nt_sb_1", {3, 256, 1, 31680}, "b32_nt_64x64x64_256t_1m4n1k_unalign_gemm",
         Params{0, 256, 64, 64, 64, 1, 4, 1, 2, 1}, "0_0_26"},
        {tpq100_64m, "gemm_fp32_fp32_tf32_tn_sb_1", {512, 1, 1, 15178},
         "zqblas__Zqk_tf32gemm_tn_96x64x96_1m1n1k_256t_fp32_fp32_tf32_sb_0_2", std::nullopt, nullptr},
        {tpq100_64m, "gemm_fp64_fp64_fp64_nt_sb_1", {8, 4, 1, 307200},
         "zqblas__Zqk_dgemm_nt_32x32x128_1m1n1k_256t_fp64_fp64_fp64_sb_0_2", std::nullopt, "0_1_100"},
        {tpq100_64m, "gemm_fp16_fp16_fp16_nn_sb_1", {125696, 16384, 1, 4096},
         "zqblas__Zqk_hgemm_nn_256x256x64_8m1n8k_512t_4stage_fp16_fp16_fp16_sb_1_0",
         Params{0, 512, 256, 256, 64, 8, 1, 8, 0, 0}, "1_0_0"},
        {tpq100_64m, "gemm_bf16_fp32_fp32_nn_sb_1", {125696, 16384, 1, 4096},
         "zqblas__Zqk_bf16gemm_nn_256x256x64_8m1n8k_512t_4stage_bf16_fp32_fp32_sb_1_0",
         Params{0, 512, 256, 256, 64, 8, 1, 8, 0, 0}, "1_0_0"},
        {tpq100_64m, "gemm_fp16_fp16_fp16_nn_sb_0", {125696, 16384, 1, 4096},
         "zqblas__Zqk_hgemm_nn_256x256x64_8m1n8k_512t_4stage_fp16_fp16_fp16_sb_0_0", std::nullopt, "1_0_0"},
        {tpq100_64m, "gemm_bf16_bf16_fp32_nn_sb_1", {256, 208, 1, 1200000},
         "zqblas__Zqk_bf16gemm_nn_256x256x64_8m1n8k_512t_4stage_bf16_bf16_fp32_sb_0_2", std::nullopt, "0_1_104"},
        {tpq100_64m, "gemm_fp16_fp16_fp16_tt_sb_1", {127, 127, 1, 127},
         "zqblas__Zqk_hgemm_full_1m1n1k_256t_fp16_fp16_fp16_sb_tt_1_256_64x32_0",
         Params{1, 256, 64, 32, 32, 1, 1, 1, 0, 0}, "1_0_0"},
        {tpq100_64m, "gemm_fp16_fp16_fp16_tt_sb_1", {1, 1, 10, 800},
         "zqblas__Zqk_hgemm_full_1m1n1k_256t_fp16_fp16_fp16_sb_tt_1_256_64x32_0",
         Params{1, 256, 64, 32, 64, 1, 1, 1, 0, 0}, "0_0_0"},
        {tpq100_64m, "gemm_fp16_fp16_fp16_nn_sb_1", {1, 1024, 1, 768}, "b16_nn_64x64x128_256t_1m1n8k_unalign_gemm",
         Params{0, 256, 64, 64, 128, 1, 1, 8, 2, 1}, "0_0_32"},
        {tpq100_64m, "gemm_fp16_fp16_fp16_nn_sb_1", {181, 40, 12672, 16}, "b16_nn_64x64x128_256t_1m1n8k_unalign_gemm",
         Params{0, 256, 64, 64, 128, 1, 1, 8, 0, 1}, "0_0_0"},
        {tpq100_64m, "gemm_i8_fp32_fp32_nn_sb_1", {8192, 151936, 1, 4096},
         "zqblas__Zqk_i8gemm_nn_256x128x128_4m1n8k_256t_i8_fp32_fp32_sb_1_0", std::nullopt, "1_0_0"},
        {tpq100_64m, "gemm_fp64c_fp64c_fp64_cc_sb_0", {1023, 1023, 1, 1023},
         "zqblas__Zqk_zgemm_full_1m1n1k_xt_fp64c_fp64c_fp64_sb_cc_0_256_128x32_0", std::nullopt, "0_0_0"},
        // tpy120
        {tpy120, "gemm_fp16_fp16_fp32_nn_sb_0", {4096, 4096, 1, 4096},
         "zqblas__Zqk_hgemm_nn_128x128x128_8m1n8k_256t_4stage_fp16_fp16_fp32_sb_0_0", std::nullopt, "0_0_0"},
        {tpy120, "gemm_fp32_fp32_fp32_nn_sb_1", {4, 650, 1, 512},
         "zqblas__Zqk_sgemm_nn_64x32x64_1m1n4k_256t_fp32_fp32_fp32_sb_0_2", std::nullopt, "0_0_4"},
        // tpq200
        {tpq200, "gemm_fp32_fp32_tf32_nn_sb_1", {64, 64, 1, 8192},
         "zqblas__Zqk_tf32gemm_nn_256x256x64_4m1n4k_512t_stage4x2_q200_fp32_fp32_tf32_sb_2",
         Params{0, 512, 256, 256, 64, 4, 1, 4, 2, 0}, "0_1_32"},
        {tpq200, "gemm_fp32_fp32_tf32_nn_sb_0", {64, 64, 1, 8192},
         "zqblas__Zqk_tf32gemm_nn_128x128x128_4m1n4k_256t_stage4_q200_fp32_fp32_tf32_sb_2", std::nullopt, "0_0_32"},
        {tpq200, "gemm_fp64_fp64_fp64_tt_sb_1", {4096, 4096, 1, 512},
         "zqblas__Zqk_dgemm_tt_64x128x32_1m1n1k_256t_q200_fp64_fp64_fp64_sb_1_0", std::nullopt, "1_0_0"},
        {tpq200, "gemm_fp64_fp64_fp64_tt_sb_0", {4096, 4096, 1, 512},
         "zqblas__Zqk_dgemm_tt_128x128x16_1m1n1k_256t_q200_fp64_fp64_fp64_sb_0_0", std::nullopt, "1_1_0"},
        {tpq200, "gemm_fp64_fp64_fp64_nn_sb_1", {64, 192, 1, 4096},
         "zqblas__Zqk_dgemm_nn_64x32x64_1m1n1k_256t_q200_fp64_fp64_fp64_sb_0_2", std::nullopt, "0_0_16"},
        {tpq200, "gemm_fp16_fp16_fp16_nn_sb_1", {16, 16, 1, 16},
         "zqblas__Zqk_hgemm_nn_128x128x64_8m1n8k_256t_q200_fp16_fp16_fp16_sb_0",
         Params{0, 256, 128, 128, 256, 8, 1, 8, 0, 0}, "1_1_0"},
        {tpq200, "gemm_fp16_fp16_fp16_nn_sb_1", {7168, 1, 1, 65536},
         "zqblas__Zqk_hgemm_nn_256x64x128_8m1n8k_256t_stage4x2_q200_fp16_fp16_fp16_sb_2", std::nullopt, "0_1_8"},
        {tpq200, "gemm_i8_i32_i32_nt_sb_1", {2688, 64, 1, 8192},
         "zqblas__Zqk_i8gemm_nt_256x256x256_16m16n1k_512t_stage8_q200_i8_i32_i32_sb_2", std::nullopt, "0_1_11"},
        // tpy130
        {tpy130, "gemm_bf16_bf16_fp32_nn_sb_0", {64, 64, 1, 8192},
         "zqblas__Zqk_bf16gemm_nn_128x64x256_8m1n8k_256t_stage4_q200_bf16_bf16_fp32_sb_2", std::nullopt, "0_0_16"},
        {tpy130, "gemm_fp64_fp64_fp64_tt_sb_0", {64, 64, 1, 4096},
         "zqblas__Zqk_dgemm_tt_32x64x64_1m1n1k_256t_q200_fp64_fp64_fp64_sb_0_2", std::nullopt, "0_0_13"},
        {tpy130, "gemm_i8_i32_i32_nn_sb_1", {16384, 16384, 1, 8192},
         "zqblas__Zqk_i8gemm_nn_256x256x256_16m1n16k_512t_stage4x2_q200_i8_i32_i32_sb_0", std::nullopt, "1_0_0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(findPlatformRecord(row.p)->name) + " " + row.table + " " + row.kernel);
        GemmMasterLibrary& lib = platformLibrary(row.p);
        const GemmProblem problem = problemOf(row.table, row.size);
        const auto s = lib.findBestSolution(problem, kNoLimit, row.size.M);
        // A fatal check, because the lines below dereference the solution.
        ASSERT_NE(s, nullptr);
        // Compares addresses, not values. A neighbouring row can carry the same kernel and the
        // same swizzle, so only the stored object itself proves that the exact row answered and
        // not the neighbour search.
        EXPECT_EQ(s.get(), lib.problemMap().at(problem.probType).at(row.size).get()) << "not the stored row";
        EXPECT_EQ(s->kernelName(), row.kernel);
        if (row.params) {
            EXPECT_EQ(paramsOf(*s->kernelDesc), *row.params);
        }
        // The guard is needed because a null `swizzle` must not reach the comparison with a
        // string.
        if (row.swizzle) {
            EXPECT_EQ(s->swizzleParams.paramsName(), row.swizzle);
        }
        // Looks for the solution's descriptor by address in the kernel list of its type. A copy
        // with equal values would pass the name and parameter checks above and fail here;
        // solutions are meant to share the descriptors of the list.
        bool inList = false;
        for (const auto& d : lib.kernelMap().at(problem.probType)) inList = inList || d.get() == s->kernelDesc.get();
        EXPECT_TRUE(inList) << "not the list's own descriptor";
    }
}

// Runs batched problems through the same rows as unbatched ones and covers the three outcomes: a
// module kernel is renamed, a built-in kernel is returned untouched, and a split-k row is not
// used.
TEST(BuiltinGemmSelection, PointerArrayProblems) {
    GemmMasterLibrary& lib = platformLibrary(tpq100_64m);
    // A module kernel comes back under its pointer-array name; the table keeps its own.
    auto s = lib.findBestSolution(problemOf("gemm_fp32_fp32_fp32_nn_sb_1", {8192, 8192, 1, 4096}, true), kNoLimit, 8192);
    // Only "_sb_" turns into "_b_"; the rest of the name, with its beta and split digits, stays as
    // it is.
    EXPECT_EQ(s->kernelName(), "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_b_1_0");
    // The stored row must still have its "_sb_" name after the batched lookup. If the rename were
    // made in place, a later unbatched lookup of this size would get the pointer-array kernel.
    EXPECT_EQ(lib.problemMap().at(gemmType("gemm_fp32_fp32_fp32_nn_sb_1")).at({8192, 8192, 1, 4096})->kernelName(),
              "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0");
    // A built-in kernel without split-k comes back as it is.
    const auto builtIn = problemOf("gemm_fp32_fp32_fp32_nn_sb_1", {2048, 1237, 1, 857}, true);
    // The name of this row's kernel, b32_nn_64x64x64_256t_4m1n1k_unalign_gemm, has no "_sb_" part
    // to replace, so the search can hand out the stored solution itself.
    s = lib.findBestSolution(builtIn, kNoLimit, 2048);
    // Address equality shows that no copy was made for the batched problem.
    EXPECT_EQ(s.get(), lib.problemMap().at(gemmType("gemm_fp32_fp32_fp32_nn_sb_1")).at({2048, 1237, 1, 857}).get());
    // A split-k row is passed on: the answer runs without split-k.
    zqtest::LogCapture capture;
    // The log capture has to exist before this call, since the message checked next is written
    // during the search.
    s = lib.findBestSolution(problemOf("gemm_fp32_fp32_tf32_nt_sb_1", {128, 112, 1, 204800}, true), kNoLimit, 128);
    EXPECT_TRUE(logged(capture, 4, "Kernsel: found no solution in local data splitk.\n"));
    // Asks only for a kernel without split-k and leaves open which one, so the test does not
    // depend on the neighbour that happens to win.
    EXPECT_EQ(s->kernelDesc->splitkType, ZQBLASLT_SPLITK_NONE);
    // Holds for a built-in name, which never had the part, as well as for a module kernel already
    // renamed to its "_b_" form.
    EXPECT_EQ(s->kernelName().find("_sb_"), std::string::npos);
}

// Two ways to miss the exact row: the row exists but its partial results do not fit the workspace,
// or the size is not in the table. In both cases the search has to go on and still return a kernel
// that can run the problem.
TEST(BuiltinGemmSelection, ProblemsWithoutTheirRowGoToANeighbour) {
    // The split-k row of this size needs 128 x 112 x 104 partial results of 4
    // bytes; with less workspace the search goes on to a neighbour that fits.
    GemmMasterLibrary& lib = platformLibrary(tpq100);
    // With 104 splits this row needs 128 * 112 * 104 * 4 = 5963776 bytes, far above the 1024
    // offered below.
    const auto split = problemOf("gemm_fp32_fp32_tf32_nt_sb_1", {128, 112, 1, 204800});
    const unsigned long small = 1024;
    auto s = lib.findBestSolution(split, small, 128);
    // The stored row must not come back, although its size matches exactly.
    EXPECT_NE(s.get(), lib.problemMap().at(split.probType).at(split.probSize).get());
    // A split-k neighbour is acceptable only within the same limit. One partial result of this
    // size already takes 128 * 112 * 4 = 57344 bytes, so with 1024 bytes the bound leaves no room
    // for a real split, and the answer is expected to run without one.
    if (s->kernelDesc->splitkType != ZQBLASLT_SPLITK_NONE) {
        EXPECT_LE(128UL * 112 * s->swizzleParams.splitK * 4, small);
    }

    // An off-grid 16-bit size: the neighbour's kernel fits the size's alignment.
    GemmMasterLibrary& h = platformLibrary(tpq100_64m);
    zqtest::LogCapture capture;
    // M and N of 1000 divide by 8, but 1030 divides by 2 and not by 4. Kernels with a K width of 4
    // or 8, such as 8m1n4k, are therefore ruled out, however near their rows lie.
    const auto offGrid = problemOf("gemm_fp16_fp16_fp16_nn_sb_1", {1000, 1000, 1, 1030});
    s = h.findBestSolution(offGrid, kNoLimit, 1000);
    ASSERT_NE(s, nullptr);
    const GemmKernelDesc& d = *s->kernelDesc;
    // Each vector width must divide its dimension, or the kernel could not be used for this size.
    EXPECT_TRUE(1000 % d.alignM == 0 && 1000 % d.alignN == 0 && 1030 % d.alignK == 0) << d.name;
    // The alignment check alone would also pass for a default kernel, whose widths may be 1. The
    // log line tells that a neighbour's row gave the answer; only its start is compared, because
    // the text after it varies.
    bool neighbour = false;
    for (const auto& r : capture.records("ZQBLASLT"))
        neighbour = neighbour || r.text.rfind("Kernsel: neighbor search solution in local data, ", 0) == 0;
    EXPECT_TRUE(neighbour);
}

// Picks four types without rows on this platform and expects the default solution for each, not an
// error or a null result.
TEST(BuiltinGemmSelection, TypesWithoutRowsTakeTheDefault) {
    // Single precision has no rows on tpq200 (nor complex types, nor tf32 tt).
    for (const char* table : {"gemm_fp32_fp32_fp32_nn_sb_1", "gemm_fp32c_fp32c_fp32_cn_sb_0",
                              "gemm_fp32_fp32_tf32_tt_sb_1", "gemm_i8_i32_i32_tt_sb_0"}) {
        SCOPED_TRACE(table);
        GemmMasterLibrary& lib = platformLibrary(tpq200);
        zqtest::LogCapture capture;
        // The size is an ordinary one on purpose: the lookup ends at the type, before any size is
        // compared.
        const auto problem = problemOf(table, {1024, 1024, 1, 1024});
        const auto s = lib.findBestSolution(problem, kNoLimit, 1024);
        // The message tells this path apart from a search that has rows but finds none fitting,
        // which could end at the same default kernel.
        EXPECT_TRUE(logged(capture, 2, "Kernsel: can not find problem type, use default solution\n"));
        EXPECT_EQ(s->kernelName(), lib.getDefaultSolution(problem)->kernelName());
        // The type still has an entry in the kernel map, with an empty list; it is missing only
        // from the problem map. `at` would throw if the loader left the type out of the kernel map
        // too.
        EXPECT_TRUE(lib.kernelMap().at(problem.probType).empty());
    }
}

}  // namespace
}  // namespace Kernsel
