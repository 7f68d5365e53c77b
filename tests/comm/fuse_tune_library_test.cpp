// The fusion tuning library: the built-in sets, exact lookups, the construction
// key, and the process-wide lookup entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <zq_testing.h>

#include "comm/fuse_tune_library.h"
#include "context/matmul_desc.h"
#include "kernsel/table_loading.h"
#include "kernsel/tables/table_sources.h"

// The tables written by hand, which the generated ones must repeat (their
// counts are taken from the library that loads them).
namespace zqblaslt::gemm_comm_fuse::tpq150_by_hand {
#define FUSION_WRITTEN_SET(set)                    \
    extern const char* const set##_KernelNames[];  \
    extern const int set##_KernelParams[][9];      \
    extern const int set##_ProblemMap[][11];
FUSION_WRITTEN_SET(fuse_ag_bf16_bf16_fp32_nn_0_0)
FUSION_WRITTEN_SET(fuse_ag_bf16_bf16_fp32_tn_0_0)
FUSION_WRITTEN_SET(fuse_rs_bf16_bf16_fp32_tn_0_0)
#undef FUSION_WRITTEN_SET
}  // namespace zqblaslt::gemm_comm_fuse::tpq150_by_hand

namespace {

using namespace zqblaslt::fuse_tune;
namespace kinds = zqblaslt::fuse_tune::common;

// Libraries built here read no user file.
struct FuseTuneLibraryTest : ::testing::Test {
    void SetUp() override { unsetenv("ZQBLAS_LOCAL_FUSE_CONFIG_PATH"); }
};

CommFuseKernelDescSolution lookup(const GemmCommFuseMasterLibrary& lib, const CommFuseSetKind& kind, int m, int n,
                                  int k, int ranks)
{
    return lib.findBestSolution(GemmCommFuseProblem{kind, CommFuseProblemSizeDesc(m, n, 1, k, ranks)});
}

TEST_F(FuseTuneLibraryTest, BuiltInSetsHoldTheirKernelsAndRows)
{
    const GemmCommFuseMasterLibrary lib(10, 2, 0x200000);
    struct Set {
        const CommFuseSetKind& kind;
        size_t kernels, rows;
        const char* last;
    };
    for (const Set& s : {Set{kinds::fuse_ag_bf16_bf16_fp32_nn_0_0, 17, 18, "zqblas__normal_nn_AGConsumer_bf16"},
                         Set{kinds::fuse_ag_bf16_bf16_fp32_tn_0_0, 11, 20, "zqblas__normal_tn_AGConsumer_bf16"},
                         Set{kinds::fuse_rs_bf16_bf16_fp32_tn_0_0, 10, 20, "zqblas__normal_tn_RSAllToAll_bf16"}}) {
        SCOPED_TRACE(s.last);
        ASSERT_EQ(lib.normal_kernels().at(s.kind).size(), s.kernels);
        EXPECT_EQ(lib.normal_solutions().at(s.kind).size(), s.rows);
        EXPECT_EQ(lib.normal_kernels().at(s.kind).back().kernelName, s.last);
        EXPECT_TRUE(lib.normal_kernels().at(s.kind).back().normalMode);
    }
    EXPECT_EQ(lib.normal_solutions().size(), 3u);
    EXPECT_TRUE(lib.customer_solutions().empty());
}

// The generated fusion tables hold, set by set, the kernels and rows of the
// tables written by hand, every column (the metric included) in the same order.
TEST_F(FuseTuneLibraryTest, GeneratedTablesRepeatTheWrittenOnes)
{
    namespace w = zqblaslt::gemm_comm_fuse::tpq150_by_hand;
    struct Written {
        const CommFuseSetKind& kind;
        const char* const* names;
        const int (*params)[9];
        const int (*problemMap)[11];
    };
#define FUSION_WRITTEN(set) \
    Written { kinds::set, w::set##_KernelNames, w::set##_KernelParams, w::set##_ProblemMap }
    const Written written[] = {FUSION_WRITTEN(fuse_ag_bf16_bf16_fp32_nn_0_0),
                               FUSION_WRITTEN(fuse_ag_bf16_bf16_fp32_tn_0_0),
                               FUSION_WRITTEN(fuse_rs_bf16_bf16_fp32_tn_0_0)};
#undef FUSION_WRITTEN
    const GemmCommFuseMasterLibrary lib(10, 2, 0x200000);
    const auto generated = Kernsel::tables::tpq150::kFusionSet.fusion();
    ASSERT_EQ(generated.size(), std::size(written));
    for (size_t s = 0; s < generated.size(); ++s) {
        const Kernsel::FusionTypeTable& g = generated[s];
        const Written& h = written[s];
        SCOPED_TRACE(s);
        EXPECT_TRUE(CommFuseSetKindEqual{}(g.type, h.kind));
        const int kernels = static_cast<int>(lib.normal_kernels().at(h.kind).size());
        const int rowCount = static_cast<int>(lib.normal_solutions().at(h.kind).size());
        ASSERT_EQ(*g.kernelNums, kernels);
        for (int i = 0; i < kernels; ++i) {
            EXPECT_STREQ(g.kernelNames[i], h.names[i]) << i;
            for (int c = 0; c < 9; ++c) EXPECT_EQ(g.kernelParams[i * 9 + c], h.params[i][c]) << i << " " << c;
        }
        ASSERT_EQ(*g.problemMapNums, rowCount);
        const std::vector<int32_t> rows = Kernsel::tableRows(g, Kernsel::kFusionProblemRowColumns);
        ASSERT_EQ(rows.size(), static_cast<size_t>(rowCount) * 11);
        for (int r = 0; r < rowCount; ++r)
            for (int c = 0; c < 11; ++c)
                EXPECT_EQ(rows[static_cast<size_t>(r * 11 + c)], h.problemMap[r][c]) << r << " " << c;
    }
    // Only the fusion tables in their set.
    EXPECT_TRUE(Kernsel::tables::tpq150::kFusionSet.gemm().empty());
    EXPECT_TRUE(Kernsel::tables::tpq150::kFusionSet.gemv().empty());
    EXPECT_TRUE(Kernsel::tables::tpq150::kFusionSet.gemvGridPoints().empty());
}

TEST_F(FuseTuneLibraryTest, ExactLookupsAnswerTheirRows)
{
    const GemmCommFuseMasterLibrary lib(10, 2, 0x200000);
    struct Case {
        const CommFuseSetKind& kind;
        int m, n, k, ranks;
        bool valid, normal;
        const char* name;
        std::array<int32_t, 4> params;
        int alignK, tileN;
    };
    const Case cases[] = {
        {kinds::fuse_ag_bf16_bf16_fp32_nn_0_0, 7392, 2048, 8192, 4, true, true, "zqblas__normal_nn_AGConsumer_bf16",
         {0, 0, 0, 1}, 0, 0},
        {kinds::fuse_rs_bf16_bf16_fp32_tn_0_0, 8192, 2048, 7392, 4, true, false,
         "zqblas__Zqk_b16gemm_tn_256x128x64_2m1n8k_512t_RSAllToAll_bf16", {0, 0, 0, 1}, 8, 128},
        {kinds::fuse_rs_bf16_bf16_fp32_tn_0_0, 8192, 2048, 2048, 4, true, false,
         "zqblas__Zqk_b16gemm_tn_256x256x64_2m1n8k_512t_4stage_RSAllToAll_bf16", {0, 1, 0, 1}, 8, 256},
        {kinds::fuse_ag_bf16_bf16_fp32_nn_0_0, 2048, 8192, 8192, 4, true, false,
         "zqblas__Zqk_b16gemm_nn_128x128x128_8m1n8k_256t_4stage_AGConsumer_bf16", {0, 0, 0, 8}, 8, 128},
        {kinds::fuse_ag_bf16_bf16_fp32_nn_0_0, 2048, 8192, 8192, 8, true, false,
         "zqblas__Zqk_b16gemm_nn_256x256x64_8m1n8k_512t_4stage_AGConsumer_bf16", {0, 0, 0, 2}, 8, 256},
        // Listed only for 8 ranks: a miss gives the default record.
        {kinds::fuse_ag_bf16_bf16_fp32_nn_0_0, 1024, 4096, 8192, 4, false, false, "", {0, 0, 0, 1}, 0, 0},
        {kinds::fuse_ag_bf16_bf16_fp32_tn_0_0, 14784, 8192, 8192, 4, true, true, "zqblas__normal_tn_AGConsumer_bf16",
         {0, 0, 0, 1}, 0, 0},
        {kinds::fuse_ag_bf16_bf16_fp32_tn_0_0, 1792, 4096, 5120, 4, true, false,
         "zqblas__Zqk_b16gemm_tn_128x128x128_4m1n8k_256t_4stage_AGConsumer_bf16", {0, 0, 0, 4}, 8, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + " " + std::to_string(c.n) + " " + std::to_string(c.k));
        const CommFuseKernelDescSolution s = lookup(lib, c.kind, c.m, c.n, c.k, c.ranks);
        EXPECT_EQ(s.valid, c.valid);
        EXPECT_EQ(s.normalMode, c.normal);
        EXPECT_EQ(s.kernelName, c.name);
        EXPECT_EQ(s.tuneParams, c.params);
        EXPECT_EQ(s.alignK, c.alignK);
        EXPECT_EQ(s.tileN, c.tileN);
    }
    // The name's "4k" factor is not the record's alignment: kernel 3 of the first set.
    EXPECT_EQ(lib.normal_kernels().at(kinds::fuse_ag_bf16_bf16_fp32_nn_0_0)[3].alignK, 8);
}

TEST_F(FuseTuneLibraryTest, KeysAndConstructionChoices)
{
    const GemmCommFuseMasterLibrary lib(10, 2, 0x200000);
    CommFuseSetKind withBeta = kinds::fuse_rs_bf16_bf16_fp32_tn_0_0;
    withBeta.useBeta = true;
    {
        zqtest::LogCapture capture(1);
        EXPECT_FALSE(lookup(lib, withBeta, 8192, 2048, 2048, 4).valid);
        EXPECT_TRUE(capture.records("ZQBLASLT").empty());
    }
    {
        zqtest::LogCapture capture(2);
        EXPECT_TRUE(lookup(lib, kinds::fuse_rs_bf16_bf16_fp32_tn_0_0, 8192, 2048, 2048, 4).valid);
        EXPECT_TRUE(capture.contains("GemmCommFuseMasterLibrary hit noraml best kernel with: "
                                     "zqblas__Zqk_b16gemm_tn_256x256x64_2m1n8k_512t_4stage_RSAllToAll_bf16.\n"));
    }
    CommFuseProblemSizeDesc tagged(8192, 2048, 1, 2048, 4);
    tagged.tag = "other";
    CommFuseKernelDescSolution s;
    EXPECT_TRUE(lib.findBestSolution(kinds::fuse_rs_bf16_bf16_fp32_tn_0_0, tagged, s));

    for (auto [major, filled] : {std::pair{15, false}, std::pair{16, false}, std::pair{12, true}}) {
        const GemmCommFuseMasterLibrary other(major, 0, 0x200000);
        EXPECT_EQ(other.normal_solutions().empty(), !filled) << major;
    }
}

TEST_F(FuseTuneLibraryTest, LibraryEntryKeysBySetAndRankCountOfTheCollective)
{
    _zqblaslt_impl_matmul_desc desc;
    desc.comm_type = 1;
    desc.RS_rank_num = 4;
    desc.AG_rank_num = 8;
    const auto rs = zqblaslt::GetSolutionFromLib(ZQBLAS_OP_T, ZQBLAS_OP_N, 8192, 2048, 7392, R_16BF, R_16F, R_16BF,
                                                 ZQBLAS_COMPUTE_32F, &desc, false);
    EXPECT_TRUE(rs.valid);  // Btype takes no part
    EXPECT_EQ(rs.kernelName, "zqblas__Zqk_b16gemm_tn_256x128x64_2m1n8k_512t_RSAllToAll_bf16");
    desc.comm_type = 2;
    desc.RS_rank_num = 8;
    desc.AG_rank_num = 4;
    const auto ag = zqblaslt::GetSolutionFromLib(ZQBLAS_OP_N, ZQBLAS_OP_N, 2048, 8192, 8192, R_16BF, R_16BF, R_16BF,
                                                 ZQBLAS_COMPUTE_32F, &desc, false);
    EXPECT_EQ(ag.tuneParams[3], 8);  // the 4-rank row
    const auto half = zqblaslt::GetSolutionFromLib(ZQBLAS_OP_N, ZQBLAS_OP_N, 2048, 8192, 8192, R_16F, R_16F, R_16F,
                                                   ZQBLAS_COMPUTE_32F, &desc, false);
    EXPECT_FALSE(half.valid);
    EXPECT_EQ(half.tuneParams, (std::array<int32_t, 4>{0, 0, 0, 1}));
}

}  // namespace
