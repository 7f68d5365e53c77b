// The fusion tuning library: the built-in sets, exact lookups, the construction
// key, and the process-wide lookup entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <zq_testing.h>

#include "comm/fusion_lookup.h"
#include "context/matmul_desc.h"
#include "kernsel/fusion_master_library.h"
#include "kernsel/table_loading.h"
#include "kernsel/tables/table_sources.h"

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
        ASSERT_EQ(lib.kernelMap().at(s.kind).size(), s.kernels);
        EXPECT_EQ(lib.problemMap().at(s.kind).size(), s.rows);
        EXPECT_EQ(lib.kernelMap().at(s.kind).back()->kernelName, s.last);
        EXPECT_TRUE(lib.kernelMap().at(s.kind).back()->normalMode);
    }
    EXPECT_EQ(lib.problemMap().size(), 3u);
    EXPECT_TRUE(lib.customerProblemMap().empty());
}

// The generated fusion tables as the data file gives them: kernel rows and
// problem rows, every column (the metric included) at its place in its set.
TEST_F(FuseTuneLibraryTest, GeneratedTablesHoldTheTunedRows)
{
    const auto tables = Kernsel::tables::tpq150::kFusionSet.fusion();
    ASSERT_EQ(tables.size(), 3u);
    struct KernelRow {
        size_t set;
        int index;
        const char* name;
        std::array<int32_t, 9> params;
    };
    const KernelRow kernels[] = {
        {0, 0, "zqblas__Zqk_b16gemm_nn_256x256x64_8m1n8k_512t_4stage_AGConsumer_bf16", {0, 512, 256, 256, 64, 8, 1, 8, 0}},
        {0, 3, "zqblas__Zqk_b16gemm_nn_128x128x64_2m1n4k_256t_AGConsumer_bf16", {0, 256, 128, 128, 64, 2, 1, 8, 0}},
        {0, 16, "zqblas__normal_nn_AGConsumer_bf16", {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1, 3, "zqblas__Zqk_b16gemm_tn_128x128x64_1m1n4k_256t_AGConsumer_bf16", {0, 256, 128, 128, 64, 1, 1, 4, 0}},
        {1, 9, "zqblas__Zqk_b16gemm_tn_64x64x128_1m1n8k_256t_AGConsumer_bf16", {0, 256, 64, 64, 128, 1, 1, 8, 0}},
        {2, 5, "zqblas__Zqk_b16gemm_tn_256x128x128_2m1n8k_512t_RSAllToAll_bf16", {0, 512, 256, 128, 128, 2, 1, 8, 0}},
        {2, 9, "zqblas__normal_tn_RSAllToAll_bf16", {1, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const KernelRow& k : kernels) {
        const Kernsel::FusionTypeTable& t = tables[k.set];
        SCOPED_TRACE(k.name);
        ASSERT_LT(k.index, *t.kernelNums);
        EXPECT_STREQ(t.kernelNames[k.index], k.name);
        for (size_t c = 0; c < k.params.size(); ++c) EXPECT_EQ(t.kernelParams[k.index * 9 + c], k.params[c]) << c;
    }
    struct ProblemRow {
        size_t set;
        size_t row;
        std::array<int32_t, 11> values;
    };
    const ProblemRow rows[] = {
        {0, 0, {1024, 4096, 1, 8192, 8, 1, 0, 0, 0, 2, 662}},
        {0, 15, {7392, 2048, 1, 8192, 4, 16, 0, 0, 0, 1, 1173}},
        {0, 17, {7392, 8192, 1, 8192, 4, 0, 0, 0, 0, 1, 3388}},
        {1, 2, {1792, 4096, 1, 5120, 4, 1, 0, 0, 0, 4, 504}},
        {1, 13, {13824, 4096, 1, 5120, 4, 10, 0, 0, 0, 1, 2346}},
        {2, 5, {8192, 2048, 1, 7392, 4, 4, 0, 0, 0, 1, 1177}},
        {2, 9, {8192, 4096, 1, 3696, 8, 6, 0, 1, 0, 1, 1160}},
        {2, 19, {8192, 8192, 1, 7392, 4, 4, 0, 0, 0, 1, 4513}},
    };
    for (const ProblemRow& r : rows) {
        SCOPED_TRACE(std::to_string(r.set) + " " + std::to_string(r.row));
        const std::vector<int32_t> all = Kernsel::tableRows(tables[r.set], Kernsel::kFusionProblemRowColumns);
        ASSERT_LT(r.row * 11, all.size());
        for (size_t c = 0; c < 11; ++c) EXPECT_EQ(all[r.row * 11 + c], r.values[c]) << c;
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
    EXPECT_EQ(lib.kernelMap().at(kinds::fuse_ag_bf16_bf16_fp32_nn_0_0)[3]->alignK, 8);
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

    // Only the devices listed for the first platforms of majors 15 and 16 go
    // without tables; every other key, listed or not, takes tpq150's.
    struct Key {
        int major, minor;
        unsigned long granularity;
        bool filled;
    };
    for (const Key& key : {Key{15, 0, 0x200000, false}, Key{16, 0, 0x200000, false}, Key{12, 0, 0x200000, true},
                           Key{10, 0, 0x4000000, true}, Key{10, 20, 0x200000, true}, Key{15, 7, 0x200000, true},
                           Key{15, 20, 0x200000, true}, Key{16, 5, 0x200000, true}, Key{15, 0, 0x4000000, true}}) {
        const GemmCommFuseMasterLibrary other(key.major, key.minor, key.granularity);
        EXPECT_EQ(other.problemMap().size(), key.filled ? 3u : 0u)
            << key.major << " " << key.minor << " " << key.granularity;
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
