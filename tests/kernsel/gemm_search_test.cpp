/*
 * Follows a GEMM query through the library's search: exact table row, near-search cache, nearest
 * row, and finally the default solution. The tests tell the stages apart by the log lines and by
 * whether the returned pointer is the one stored in the table. They also cover what turns a
 * split-k row away, namely too little workspace, pointer-array operands, a batch above one or
 * waves that are already full. The last test checks the ranking behind the nearest-row choice by
 * itself.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kernel_tables_fixture.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;

// Adds nothing to the shared fixture, which supplies lib and its tables; deriving gives these
// tests a suite name of their own.
class GemmSearch : public GemmTablesFixture {};

TEST_F(GemmSearch, ExactRowReturnsTheTableSolution) {
    zqtest::LogCapture capture;
    auto s = lib->findBestSolution(bf16Problem(4096, 4096, 1, 4096), kUnlimited, 4096);
    // Compares addresses, not names: an exact hit hands out the stored solution itself.
    EXPECT_EQ(s.get(), lib->problemMap().at(bf16Type()).at({4096, 4096, 1, 4096}).get());
    EXPECT_TRUE(logged(capture, 1, "Kernsel: can not find matched problem type in customer problem map\n"));
    EXPECT_TRUE(logged(capture, 1, "Kernsel: found solution in local data\n"));
}

TEST_F(GemmSearch, SplitkRowTooLargeForWorkspaceFallsToNeighbour) {
    const GemmProblem p = bf16Problem(1024, 1024, 1, 8192);
    // With unlimited workspace the exact split-k row answers. The capture starts after this call,
    // so the lines checked below come from the second search alone.
    EXPECT_EQ(lib->findBestSolution(p, kUnlimited, 1024)->kernelName(), kSplitkModule);

    zqtest::LogCapture capture;
    // The same problem with no workspace. The row's split count of 4 gives 1024 * 4 * 1024 * 4
    // bytes = 16 MiB, so the row is refused and the search moves on to a neighbour that needs no
    // buffer.
    auto s = lib->findBestSolution(p, 0, 1024);
    // 16-bit outputs reduce in fp32: N * split * M * 4 bytes = 16 MiB.
    EXPECT_TRUE(logged(capture, 3,
                       "This problem size with M = 1024 N = 1024 K = 8192 need 16MB workspace for best performance.\n"));
    EXPECT_TRUE(logged(capture, 1,
                       "Kernsel: best solution in local data needed workspace too large, We would choose near search "
                       "cache data to search\n"));
    EXPECT_EQ(s->kernelName(), kPlainModule);
    EXPECT_EQ(s->swizzleParams.swizzle, 1);  // 4 tiles along M are a multiple of 2
    EXPECT_TRUE(logged(capture, 1, "Kernsel: neighbor search solution in local data, (4096, 4096, 1, 4096)\n"));
}

TEST_F(GemmSearch, PointerArrayProblemsGetTheBatchedModuleKernel) {
    GemmProblem p = bf16Problem(4096, 4096, 1, 4096);
    p.probType.batched = true;
    auto s = lib->findBestSolution(p, 0, 4096);
    // The strided kernel's name carries sb where this one carries b.
    EXPECT_EQ(s->kernelName(), "zqblas__Zqk_bf16gemm_nn_256x64x128_8m1n8k_256t_bf16_bf16_fp32_b_1_0");
    EXPECT_EQ(s->swizzleParams.swizzle, 1);
    // The batched variant must be a separate object: the table entry still has to name the strided
    // kernel, or later strided queries would get the wrong one.
    EXPECT_EQ(lib->problemMap().at(bf16Type()).at({4096, 4096, 1, 4096})->kernelName(), kPlainModule);

    // A built-in kernel without split-k is returned as it is.
    p.probSize = {512, 512, 1, 512};
    EXPECT_EQ(lib->findBestSolution(p, 0, 512).get(),
              lib->problemMap().at(bf16Type()).at({512, 512, 1, 512}).get());
}

TEST_F(GemmSearch, PointerArrayProblemsNeverRunSplitk) {
    GemmProblem p = bf16Problem(1024, 1024, 1, 8192);
    p.probType.batched = true;
    zqtest::LogCapture capture;
    // Workspace is unlimited here, so the split-k row can only be refused because the operands are
    // pointer arrays.
    auto s = lib->findBestSolution(p, kUnlimited, 1024);
    EXPECT_TRUE(logged(capture, 4, "Kernsel: found no solution in local data splitk.\n"));
    EXPECT_EQ(s->kernelDesc->splitkType, ZQBLASLT_SPLITK_NONE);
    EXPECT_NE(s->kernelName().find("_b_"), std::string::npos);
}

TEST_F(GemmSearch, MissingTypeGoesStraightToTheDefault) {
    GemmProblem p = bf16Problem(64, 64, 1, 64);
    // The tables hold no type with a transposed A, so there are no rows to search, and the default
    // name below carries tn.
    p.probType.transA = ZQBLAS_OP_T;
    zqtest::LogCapture capture;
    auto s = lib->findBestSolution(p, kUnlimited, 64);
    EXPECT_TRUE(logged(capture, 2, "Kernsel: can not find problem type, use default solution\n"));
    EXPECT_EQ(s->kernelName(), "zqblas__Zqk_bf16gemm_full_1m1n1k_256t_bf16_bf16_fp32_sb_tn_1_256_256x64_0");
}

TEST_F(GemmSearch, NeighbourAnswerIsCachedForTheNextQuery) {
    const GemmProblem p = bf16Problem(1000, 1000, 1, 1000);
    zqtest::LogCapture capture;
    auto first = lib->findBestSolution(p, kUnlimited, 1000);
    EXPECT_TRUE(logged(capture, 1, "Kernsel: neighbor search solution in local data, (1024, 1024, 1, 8192)\n"));
    EXPECT_EQ(first->kernelName(), kSplitkModule);
    // 1000 / 256 is a little under 4 and is rounded up. The count is worked out for the query's K,
    // not for the 8192 of the row that was found.
    EXPECT_EQ(first->swizzleParams.splitK, 4);  // K slices of 256 cover K = 1000 in four

    // Without this the neighbour line of the first search would still be counted, and the zero
    // expected below could not hold.
    capture.clear();
    auto second = lib->findBestSolution(p, kUnlimited, 1000);
    EXPECT_EQ(second.get(), first.get());
    EXPECT_TRUE(logged(capture, 1, "Kernsel: found solution in near search cache data\n"));
    EXPECT_EQ(countLogged(capture, "Kernsel: neighbor search solution in local data, (1024, 1024, 1, 8192)\n"), 0);
}

TEST_F(GemmSearch, SplitRowsMustFillTheLastWaveBetter) {
    zqtest::LogCapture capture;
    // 8 x 13 = 104 output tiles already fill whole waves of 104 compute units.
    auto full = lib->findBestSolution(fp32Problem(512, 832, 1, 1024), kUnlimited, 512);
    // With 64 x 64 tiles, 512 / 64 = 8 and 832 / 64 = 13. Splitting cannot improve on full waves,
    // so the split-k kernel is passed over and the default answers.
    EXPECT_TRUE(logged(capture, 2, "Kernsel: can not find support kernel! use default solution\n"));
    EXPECT_EQ(full->kernelName(), "zqblas__Zqk_sgemm_full_1m1n1k_xt_fp32_fp32_fp32_sb_nn_1_256_256x64_0");

    // 4 x 13 = 52 tiles: two slices fill the wave.
    auto half = lib->findBestSolution(fp32Problem(256, 832, 1, 1024), kUnlimited, 256);
    EXPECT_EQ(half->kernelName(), "zqblas__Zqk_sgemm_nn_64x64x64_splitk_sb_1_0");
    // 52 tiles times 2 slices make 104, one full wave.
    EXPECT_EQ(half->swizzleParams.splitK, 2);

    // A batch above one never splits.
    auto batched = lib->findBestSolution(fp32Problem(256, 832, 2, 1024), kUnlimited, 256);
    EXPECT_EQ(batched->kernelDesc->splitkType, ZQBLASLT_SPLITK_NONE);
}

// A split-k buffer of 2^20 x 2^20 x 2^20 double-complex partial results is
// 2^64 bytes: a product that wrapped to 0 would pass any workspace.
TEST(GemmSplitkWorkspace, HugeBuffersNeverFitASmallWorkspace) {
    const GemmProblem::ProbType z{false, ZQBLAS_OP_N, ZQBLAS_OP_N, C_64F, C_64F, C_64F, ZQBLAS_COMPUTE_64F,
                                  true};
    static const int32_t nums = 1, rowNums = 2;
    static const char* const names[] = {"zqblas__Zqk_zgemm_nn_splitk_sb_1_0"};
    static const int32_t params[] = {0, 256, 64, 64, 16, 1, 1, 1, 2, 0};
    // The eighth value of a row is its split count: 2^20 in the first row and -1 in the second.
    static const int32_t rows[] = {1048576, 1048576, 1, 1, 0, 0, 0, 1048576, 0,  //
                                   64, 64, 1, 64, 0, 0, 0, -1, 0};
    const GemmTypeTable tables[] = {{z, &nums, names, params, &rowNums, rows}};
    auto lib = emptyGemmLibrary();
    lib->loadTables(tables);

    struct Case {
        GemmProblem::ProbSize size;
        unsigned long workspace;
        bool exactRow;  // whether the table's own solution is the answer
    };
    // The first size is tried with no workspace, with 1 TiB and without a limit. Only the last may
    // return the row, even though 2^64 bytes is more than a 64-bit size can express.
    const Case cases[] = {
        {{1048576, 1048576, 1, 1}, 0, false},
        {{1048576, 1048576, 1, 1}, 1UL << 40, false},
        {{1048576, 1048576, 1, 1}, kUnlimited, true},
        {{64, 64, 1, 64}, 1UL << 40, false},  // a negative split count names no buffer that fits
    };
    for (const auto& c : cases) {
        zqtest::LogCapture capture;
        auto s = lib->findBestSolution(problem(z, c.size.M, c.size.N, c.size.batch, c.size.K), c.workspace, c.size.M);
        EXPECT_EQ(s.get() == lib->problemMap().at(z).at(c.size).get(), c.exactRow) << c.size.M << " " << c.workspace;
        // The refusal must be logged exactly when the table's own solution is not returned, so the
        // message and the outcome cannot drift apart.
        EXPECT_EQ(logged(capture, 1,
                         "Kernsel: best solution in local data needed workspace too large, We would choose near "
                         "search cache data to search\n"),
                  !c.exactRow);
    }
}

// The result is a rank and a distance. Rank 0 goes to rows no smaller than the query in any
// dimension, and higher ranks to rows that fall short.
TEST(GemmEuclideanDistance, PrefersRowsAtLeastAsLargeAsTheQuery) {
    auto lib = emptyGemmLibrary();
    GemmProblem::ProbType half{false, ZQBLAS_OP_N, ZQBLAS_OP_N, R_16F, R_16F, R_16F, ZQBLAS_COMPUTE_32F, true};
    const GemmProblem::ProbSize q{1000, 1000, 1, 1000};
    auto [r1, d1] = lib->EuclideanDistance({1024, 1024, 1, 1024}, q, half);
    EXPECT_EQ(r1, 0);
    // The gaps of 24 in M and N alone give sqrt(24² + 24²) = 33.94, and a full third gap would
    // give 41.57. The expected 36.28 lies between, so the gap in K counts for less than the other
    // two.
    EXPECT_NEAR(d1, 36.28, 0.01);
    auto [r2, d2] = lib->EuclideanDistance({1000, 998, 1, 1000}, q, half);
    // N falls short by 2, which costs a rank although this row is far closer than the one before.
    EXPECT_EQ(r2, 1);
    EXPECT_DOUBLE_EQ(d2, 2.0);
    auto [r3, d3] = lib->EuclideanDistance({1024, 1000, 1, 1000}, q, half);
    EXPECT_EQ(r3, 0);
    EXPECT_DOUBLE_EQ(d3, 24.0);
    // Opposite-signed gaps in M and N cost 16-bit problems one more rank.
    EXPECT_EQ(lib->EuclideanDistance({1024, 999, 1, 1000}, q, half).first, 2);

    GemmProblem::ProbType single = half;
    single.dataTypeA = R_32F;
    auto [r4, d4] = lib->EuclideanDistance({1003, 1004, 3, 1000}, q, single);
    EXPECT_EQ(r4, 0);
    // Gaps of 3 and 4 give 9 + 16 = 25, which is multiplied by 3 for this row of batch 3 before
    // the root is taken, about 8.66.
    EXPECT_DOUBLE_EQ(d4, std::sqrt(3.0 * (9 + 16)));
}

}  // namespace
}  // namespace Kernsel
