/*
 * Follows a GEMV query through its two kinds of tables. Tuned rows answer only for their exact
 * size; otherwise a cache and then a two-round search over the grid points choose a kernel, and
 * the default comes last. Small hand-written tables make each outcome predictable, and the log
 * lines show which stage answered. Further tests check the workspace arithmetic of split-k, the
 * default kernel of each problem type, the alignment check on vector widths and the distance
 * measure.
 */
#include <gtest/gtest.h>

#include <limits>

#include "kernsel_test_support.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;

// The largest value the type holds, so that no split-k buffer is refused for its size.
constexpr unsigned long kUnlimited = std::numeric_limits<unsigned long>::max();

// Builds a problem whose matrix and vectors share one type. M and N are the sizes after the
// operation, so a transposed matrix is stored with N rows and gets N as its lda. Offsets and
// strides start at zero, and tests that need other values overwrite them.
GemvProblem gemv(tovaDataType_t type, int trans, int M, int N, int batch, bool batched = false) {
    GemvProblem p{};
    p.type = {batched, static_cast<zqblasOperation_t>(trans), type, type, type, ZQBLAS_COMPUTE_32F};
    p.size = {M, N, batch};
    p.lda = trans == 0 ? M : N;
    p.incx = p.incy = 1;
    return p;
}

namespace tables {
const int32_t kKernelNums = 3;
// The first and third kernels share a name and differ only in their parameters, so a test has to
// look at the split-k type to tell them apart.
const char* const kKernelNames[] = {"b16gemvn_kernel", "b16gemvn_row_double_buffer_kernel", "b16gemvn_kernel"};
// Six values per kernel, in the order of the names: block size, tile along M, vector width of A,
// vector width of x, split-k type and language. The 2 in the third group makes that kernel a
// split-k one.
const int32_t kKernelParams[] = {512, 64, 8, 8, 0, 1, 256, 64, 8, 8, 0, 1, 256, 64, 8, 8, 2, 1};
const int32_t kTunedNums = 3;
// Six values per row, starting with M, N, batch, the index of the kernel and the split count. The
// row for 1024 x 8192 thus names kernel 2 with 4 slices, and the one for 2048 x 2048 names the
// double-buffered kernel 1.
const int32_t kTuned[] = {4096, 4096, 1, 0, 0, 0, 2048, 2048, 1, 1, 0, 0, 1024, 8192, 1, 2, 4, 0};
const int32_t kGridNums = 3;
// The second point matches a 2048 x 2048 query exactly but names the double-buffered kernel; the
// third is the only one with a batch above one. The near-search tests below depend on both.
const int32_t kGrid[] = {4000, 4000, 1, 0, 0, 0, 2048, 2048, 1, 1, 0, 0, 4096, 4096, 4, 0, 0, 0};
// bf16_n has one grid point, on a row double-buffered kernel.
const int32_t kDoubleBufferNums = 1;
const int32_t kDoubleBuffer[] = {2048, 2048, 1, 1, 0, 0};
}  // namespace tables

class GemvSearch : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace tables;
        lib = emptyGemvLibrary();
        const GemvTypeTable tuned[] = {{fp16_n, &kKernelNums, kKernelNames, kKernelParams, &kTunedNums, kTuned}};
        const GemvTypeTable grid[] = {
            {fp16_n, &kKernelNums, kKernelNames, kKernelParams, &kGridNums, kGrid},
            {bf16_n, &kKernelNums, kKernelNames, kKernelParams, &kDoubleBufferNums, kDoubleBuffer}};
        // Only fp16_n gets tuned rows. A bf16_n query therefore finds no exact row and has to go
        // through the grid points.
        lib->loadTables(tuned);
        lib->loadGridPointTables(grid);
    }
    // GoogleTest creates a new fixture object for each test, so near-search answers cached by one
    // test are not seen by the next.
    std::unique_ptr<GemvMasterLibrary> lib;
};

TEST_F(GemvSearch, TunedRowAnswersExactly) {
    zqtest::LogCapture capture;
    // No workspace is enough, because this row's split count is 0.
    auto s = lib->findBestSolution(gemv(R_16F, 0, 4096, 4096, 1), 0);
    EXPECT_EQ(s.get(), lib->problemMap().at(fp16_n).at({4096, 4096, 1}).get());
    EXPECT_TRUE(logged(capture, 1, "Gemv kernsel: can not find matched problem type in customer problem map\n"));
    EXPECT_TRUE(logged(capture, 1, "Gemv kernsel: found solution in local data\n"));
}

TEST_F(GemvSearch, PointerArrayProblemsGetTheSplitFreeKernel) {
    // The row for this size names the split-k kernel, which a pointer-array problem cannot use.
    auto s = lib->findBestSolution(gemv(R_16F, 0, 1024, 8192, 1, true), 0);
    EXPECT_EQ(s->kernelDesc->name, "b16gemvn_kernel");
    EXPECT_EQ(s->kernelDesc->splitkType, ZQBLASLT_SPLITK_NONE);
    EXPECT_EQ(s->swizzleParams.splitkNum, 0);
    const auto& stored = lib->problemMap().at(fp16_n).at({1024, 8192, 1});
    EXPECT_EQ(stored->kernelDesc->splitkType, ZQBLASLT_SPLITK_REDUCTION);
    // The strided form of the same problem must still receive the stored split-k solution, which
    // shows that the answer above was a new object and not the table entry altered in place.
    EXPECT_EQ(lib->findBestSolution(gemv(R_16F, 0, 1024, 8192, 1), kUnlimited).get(), stored.get());
}

TEST_F(GemvSearch, SplitkRowThatDoesNotFitIsPassedOver) {
    zqtest::LogCapture capture;
    // The buffer takes 4 * 1024 * 4 = 16384 bytes, far below a megabyte; the message rounds up and
    // reports 1MB.
    auto s = lib->findBestSolution(gemv(R_16F, 0, 1024, 8192, 1), 0);
    // 4 slices x 1024 rows x 4 bytes.
    EXPECT_TRUE(logged(capture, 3, "This problem size with M = 1024 N = 8192 need 1MB workspace for best performance.\n"));
    EXPECT_TRUE(logged(capture, 1,
                       "Gemv kernsel: best solution in local data needed workspace too large, We would choose near "
                       "search cache data to search\n"));
    EXPECT_EQ(s->kernelDesc->splitkType, ZQBLASLT_SPLITK_NONE);
}

TEST_F(GemvSearch, NearSearchSkipsDoubleBufferInRoundOneAndCaches) {
    zqtest::LogCapture capture;
    // The tuned row for this size names a row double-buffered kernel: never taken from the table.
    auto first = lib->findBestSolution(gemv(R_16F, 0, 2048, 2048, 1), kUnlimited);
    EXPECT_TRUE(logged(capture, 2, "Kernsel: neighbor search solution(b asm) in local data in first round, "
                                   "(4000, 4000, 1)\n"));
    // The grid point at exactly 2048 x 2048 names the double-buffered kernel, so round one skips
    // it and takes a point that is farther away.
    EXPECT_EQ(first->kernelDesc->name, "b16gemvn_kernel");

    capture.clear();
    auto second = lib->findBestSolution(gemv(R_16F, 0, 2048, 2048, 1), kUnlimited);
    // The same address, together with the log line, shows that the second answer is the cached
    // object and not an equal one built again.
    EXPECT_EQ(second.get(), first.get());
    EXPECT_TRUE(logged(capture, 1, "Gemv kernsel: found solution in near search cache data\n"));
}

TEST_F(GemvSearch, RoundTwoMayTakeDoubleBufferButItIsNeverServedFromCache) {
    // The only bf16_n grid point is double-buffered, so round one finds nothing and round two
    // accepts it. The second pass must log the search again; an answer served from the cache would
    // lack that line.
    for (int call = 0; call < 2; ++call) {
        zqtest::LogCapture capture;
        auto s = lib->findBestSolution(gemv(R_16BF, 0, 1024, 1024, 1), kUnlimited);
        EXPECT_EQ(s->kernelDesc->name, "b16gemvn_row_double_buffer_kernel");
        EXPECT_TRUE(logged(capture, 1, "Kernsel: neighbor search solution(b asm) in local data in second round, "
                                       "(2048, 2048, 1)\n"));
    }
}

TEST_F(GemvSearch, LargeBatchesPreferBatchedGridPoints) {
    // Batch 8: the batch-4 grid point wins unless more than twice as far as the batch-1 one.
    zqtest::LogCapture capture;
    // The batch-1 point has exactly this M and N, yet the batch-4 point at 4096 x 4096 is
    // expected.
    lib->findBestSolution(gemv(R_16F, 0, 4000, 4000, 8), kUnlimited);
    EXPECT_TRUE(logged(capture, 2, "Kernsel: neighbor search solution(b asm) in local data in first round, "
                                   "(4096, 4096, 4)\n"));
    // Batch 1: the nearer batch-1 grid point.
    capture.clear();
    lib->findBestSolution(gemv(R_16F, 0, 3992, 3992, 1), kUnlimited);
    EXPECT_TRUE(logged(capture, 2, "Kernsel: neighbor search solution(b asm) in local data in first round, "
                                   "(4000, 4000, 1)\n"));
}

TEST_F(GemvSearch, TypeWithoutDataEndsInTheDefault) {
    zqtest::LogCapture capture;
    auto s = lib->findBestSolution(gemv(R_32F, 1, 100, 100, 1), kUnlimited);
    EXPECT_TRUE(logged(capture, 2, "Kernsel: can not find problem type(1) in grid point table\n"));
    EXPECT_TRUE(logged(capture, 2, "Gemv kernsel: can not find support kernel! use default solution\n"));
    EXPECT_EQ(s->kernelDesc->name, "sgemvt_kernel");
    // An integer type is not sent to the default: the search throws.
    EXPECT_THROW(lib->findBestSolution(gemv(R_32I, 0, 4, 4, 1), 0), std::runtime_error);
}

// One split-k grid point of single precision, N / M = 64 (the smallest ratio of
// split-k grid points), split into 4, and a tuned row so tall that its buffer
// (4 x 2^30 rows x 4 bytes) overflows 32 bits.
class GemvSplitk : public ::testing::Test {
protected:
    void SetUp() override {
        // The arrays are static because the table entries only point to them; they stay valid
        // after SetUp returns, whether or not the library copies them.
        static const int32_t nums = 1, rowNums = 1;
        static const char* const names[] = {"sgemvn_kernel"};
        static const int32_t params[] = {256, 64, 1, 1, 2, 1};
        static const int32_t grid[] = {64, 4096, 1, 0, 4, 0};
        // 2^30 rows * 4 slices * 4 bytes = 2^34 bytes, which would wrap to exactly 0 in 32 bits
        // and then seem to fit into any workspace.
        static const int32_t tuned[] = {1073741824, 8, 1, 0, 4, 0};
        const GemvTypeTable gridTables[] = {{fp32_n, &nums, names, params, &rowNums, grid}};
        const GemvTypeTable tunedTables[] = {{fp32_n, &nums, names, params, &rowNums, tuned}};
        lib = emptyGemvLibrary();
        lib->loadTables(tunedTables);
        lib->loadGridPointTables(gridTables);
    }
    std::unique_ptr<GemvMasterLibrary> lib;
};

TEST_F(GemvSplitk, NearSearchSplitsOnlyWhereItFillsWavesAndFits) {
    struct Case {
        int M, N, batch;
        unsigned long workspace;
        // A 0 still expects the split-k kernel, only with a split count of zero; -1 expects a
        // kernel whose type is not split-k at all.
        int splits;  // -1: no grid point qualifies, the default kernel answers
    };
    // The first and last rows both have N / M = 128, so the ratio allows a split in either. The
    // last differs in its 6656 / 64 = 104 blocks along M, against a single block in the first. In
    // the fourth row the buffer is 64 * 4 * 4 = 1024 bytes, one more than the workspace.
    const Case cases[] = {
        {64, 8192, 1, kUnlimited, 4},         // N / M above the smallest ratio: split
        {64, 2048, 1, kUnlimited, 0},         // at most the smallest ratio: the kernel without a split
        {64, 8192, 2, kUnlimited, 0},         // batches never split
        {64, 8192, 1, 1023, -1},              // 1 KiB of partial results does not fit
        {6656, 851968, 1, kUnlimited, -1},    // 104 blocks already fill whole waves
    };
    for (const auto& c : cases) {
        zqtest::LogCapture capture;
        GemvProblem p = gemv(R_32F, 0, c.M, c.N, c.batch);
        // All cases share one library. The fourth repeats the size of the first with less
        // workspace, so an answer kept from the first must not be returned where its buffer no
        // longer fits.
        auto s = lib->findBestSolution(p, c.workspace);
        ASSERT_NE(s, nullptr);
        if (c.splits < 0) {
            EXPECT_TRUE(logged(capture, 2, "Gemv kernsel: can not find support kernel! use default solution\n"))
                << c.M << " " << c.N;
            EXPECT_EQ(s->kernelDesc->splitkType, ZQBLASLT_SPLITK_NONE);
        } else {
            EXPECT_EQ(s->kernelDesc->splitkType, ZQBLASLT_SPLITK_REDUCTION) << c.M << " " << c.N;
            EXPECT_EQ(s->swizzleParams.splitkNum, c.splits) << c.M << " " << c.N;
        }
    }
}

TEST_F(GemvSplitk, TallTunedRowNeedsItsWholeBuffer) {
    GemvProblem p = gemv(R_32F, 0, 1073741824, 8, 1);
    const auto& stored = lib->problemMap().at(fp32_n).at({1073741824, 8, 1});
    zqtest::LogCapture capture;
    // 1 GiB is a sixteenth of what the row needs, so the stored solution must not come back.
    EXPECT_NE(lib->findBestSolution(p, 1UL << 30).get(), stored.get());
    EXPECT_TRUE(logged(capture, 3,
                       "This problem size with M = 1073741824 N = 8 need 16384MB workspace for best performance.\n"));
    // The limit is inclusive: a workspace of exactly 2^34 bytes accepts the row. The refusal just
    // before must not stick to the problem size either.
    EXPECT_EQ(lib->findBestSolution(p, 1UL << 34).get(), stored.get());
}

TEST(GemvDefaultSolution, PerProblemType) {
    auto lib = emptyGemvLibrary();
    struct Case {
        tovaDataType_t type;
        int trans;
        zqblasComputeType_t compute;
        const char* name;
        int blockSize;
    };
    // The 16-bit types share the b16 kernels, and their untransposed kernel is the one with block
    // size 512. The compute type varies between rows without changing the choice of kernel.
    const Case cases[] = {
        {R_32F, 0, ZQBLAS_COMPUTE_32F, "sgemvn_kernel", 256},
        {R_32F, 1, ZQBLAS_COMPUTE_32F_FAST_TF32, "sgemvt_kernel", 256},
        {R_16F, 0, ZQBLAS_COMPUTE_16F, "b16gemvn_kernel", 512},
        {R_16BF, 0, ZQBLAS_COMPUTE_32F, "b16gemvn_kernel", 512},
        {R_16BF, 1, ZQBLAS_COMPUTE_32F, "b16gemvt_kernel", 256},
    };
    for (const auto& c : cases) {
        GemvProblem p = gemv(c.type, c.trans, 8, 8, 1);
        p.type.computeType = c.compute;
        auto s = lib->getDefaultSolution(p);
        ASSERT_NE(s, nullptr);
        const GemvKernelDesc& d = *s->kernelDesc;
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.blockSize, c.blockSize);
        // Vector widths of 1 divide every size, so the default kernel asks for no particular
        // alignment of the problem.
        EXPECT_EQ(std::tie(d.tileM, d.aVecSize, d.xVecSize), std::make_tuple(64, 1, 1));
        EXPECT_EQ(d.kernelLanguage, ZQBLASLT_KERNEL_LANGUAGE_BUILTIN);
        EXPECT_EQ(s->swizzleParams.splitkNum, 0);
    }
    zqtest::LogCapture capture;
    // For a type without a default kernel the direct call reports an error and returns null, so
    // callers have to check the result before using it.
    EXPECT_EQ(lib->getDefaultSolution(gemv(R_64F, 0, 8, 8, 1)), nullptr);
    EXPECT_TRUE(logged(capture, 4, "gemv kernsel can not get default solution, return null!\n"));
}

TEST(GemvCheckAlign, VectorWidthsAgainstSizesOffsetsAndStrides) {
    // The widths, 8 for A and 4 for x, differ on purpose: an lda of 68 is a multiple of 4 but not
    // of 8, which shows which of the two a case is measured against.
    auto wide = std::make_shared<GemvSolution>(
        std::make_shared<GemvKernelDesc>("b16gemvt_kernel", 256, 64, 8, 4, ZQBLASLT_SPLITK_NONE,
                                         ZQBLASLT_KERNEL_LANGUAGE_BUILTIN),
        0);
    struct Case {
        int trans, M, N, batch;
        bool batched;
        int lda;
        int64_t shiftA, shiftX, strideA, strideX;
        bool ok;
    };
    // Apart from the batch of 0, each refused row breaks one rule and leaves the others met, such
    // as 60 = 7 * 8 + 4 for M or 62 = 15 * 4 + 2 for N. A refusal can therefore be traced to a
    // single check.
    const Case cases[] = {
        {0, 64, 64, 1, false, 64, 0, 0, 0, 0, true},
        {0, 60, 64, 1, false, 64, 0, 0, 0, 0, false},    // M not a multiple of the A width
        {0, 64, 62, 1, false, 64, 0, 0, 0, 0, false},    // N not a multiple of the x width
        {0, 64, 64, 1, false, 68, 0, 0, 0, 0, false},    // lda against the A width
        {1, 64, 64, 1, false, 68, 0, 0, 0, 0, true},     // transposed: lda against the x width
        {1, 64, 64, 1, false, 64, 2, 0, 0, 0, false},    // shiftA
        {0, 64, 64, 1, false, 64, 0, 2, 0, 0, false},    // shiftX
        {0, 64, 64, 2, false, 64, 0, 0, 12, 4, false},   // strideA with a batch
        {0, 64, 64, 2, false, 64, 0, 0, 16, 6, false},   // strideX with a batch
        {0, 64, 64, 2, true, 64, 0, 0, 12, 6, true},     // pointer arrays ignore strides
        {0, 64, 64, 0, false, 64, 0, 0, 16, 4, false},   // no batch members with strided operands
    };
    for (const auto& c : cases) {
        GemvProblem p = gemv(R_16F, c.trans, c.M, c.N, c.batch, c.batched);
        // Replaces the lda that the helper derived from M or N.
        p.lda = c.lda;
        p.shiftA = c.shiftA;
        p.shiftX = c.shiftX;
        p.strideA = c.strideA;
        p.strideX = c.strideX;
        EXPECT_EQ(kernsel_gemv_check_align(p, wide), c.ok) << c.trans << " " << c.M << " " << c.N << " " << c.lda;
    }
    // A width below 1 suits no problem.
    for (auto [aVec, xVec] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-2, 1}}) {
        auto broken = std::make_shared<GemvSolution>(
            std::make_shared<GemvKernelDesc>("b16gemvt_kernel", 256, 64, aVec, xVec, ZQBLASLT_SPLITK_NONE,
                                             ZQBLASLT_KERNEL_LANGUAGE_BUILTIN),
            0);
        // Remainders alone cannot decide this. Dividing by a width of 0 is undefined, and -2
        // divides 64 evenly, so the widths have to be tested before they are used as divisors.
        EXPECT_FALSE(kernsel_gemv_check_align(gemv(R_16F, 1, 64, 64, 2), broken)) << aVec << " " << xVec;
    }
    zqtest::LogCapture capture;
    // A missing solution counts as not aligned and is logged, so the check must come before the
    // descriptor is read.
    EXPECT_FALSE(kernsel_gemv_check_align(gemv(R_16F, 0, 8, 8, 1), nullptr));
    EXPECT_TRUE(logged(capture, 2, "Gemv kernsel: align check, solution is null\n"));
    // 8 is a multiple of both widths, and the offsets are zero, so the problem passes and both
    // success lines appear.
    EXPECT_TRUE(kernsel_gemv_check_align(gemv(R_16F, 0, 8, 8, 1), wide));
    EXPECT_TRUE(logged(capture, 1, "Gemv kernsel: align check, tile check OK\n"));
    EXPECT_TRUE(logged(capture, 1, "Gemv kernsel: align check, x address check OK\n"));
}

TEST(GemvEuclideanDistance, RelativeGaps) {
    auto lib = emptyGemvLibrary();
    EXPECT_EQ(lib->EuclideanDistance({5, 6, 7}, {5, 6, 7}, fp32_n), std::make_pair(0, 0.0));
    // The gap of 2 between 1 and 3 is put in relation to the sizes and gives 0.2, unlike the GEMM
    // distance, where a gap of 2 in N alone gives 2.0.
    EXPECT_DOUBLE_EQ(lib->EuclideanDistance({1, 1, 1}, {3, 1, 1}, fp32_n).second, 0.2);
}

}  // namespace
}  // namespace Kernsel
