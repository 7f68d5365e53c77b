// The user fusion tuning file: what a valid file adds, and every fault that
// rejects the file (and with it the library's construction).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include <yaml-cpp/yaml.h>
#include <zq_testing.h>

#include "comm/fusion_lookup.h"
#include "context/matmul_desc.h"
#include "kernsel/fusion_master_library.h"
#include "support/scoped_temp_dir.h"

namespace {

using namespace zqblaslt::fuse_tune;
namespace kinds = zqblaslt::fuse_tune::common;

const char* const kKernel = R"(
      - {BaseName: b, KernelName: zqblas__Zqk_b16gemm_tn_128x128x64_1m1n4k_256t_RSAllToAll_bf16, BlockSize: 256,
         TileM: 128, TileN: 128, TileK: 64, SplitkType: 0, AlignM: 1, AlignN: 1, AlignK: 4, NormalMode: false})";

// A section of set `name` with the given kernel list and problem list texts.
std::string section(const std::string& name, const std::string& kernels, const std::string& problems,
                    const std::string& abType = "bf16", const std::string& compute = "fp32",
                    const std::string& transA = "t")
{
    return name + ":\n  CommType: any\n  ABtype: " + abType + "\n  Ctype: bf16\n  ComputeType: " + compute +
           "\n  TransA: " + transA + "\n  TransB: n\n  Batched: true\n  UseBeta: false\n  Kernels:" + kernels +
           "\n  ProblemMap:" + problems + "\n";
}

const std::string kRs = "fuse_rs_bf16_bf16_fp32_tn_0_0";

struct FuseTuneFileTest : ::testing::Test {
    const zqtest::ScopedTempDir dir;
    const std::string path = dir.file("tuning.yaml");
    void SetUp() override
    {
        write("");
        setenv("ZQBLAS_LOCAL_FUSE_CONFIG_PATH", path.c_str(), 1);
    }
    void TearDown() override { unsetenv("ZQBLAS_LOCAL_FUSE_CONFIG_PATH"); }
    void write(const std::string& text) const { std::ofstream(path) << text; }
};

CommFuseKernelDescSolution lookup(const GemmCommFuseMasterLibrary& lib, int m, int n, int k, int ranks)
{
    return lib.findBestSolution(
        GemmCommFuseProblem{kinds::fuse_rs_bf16_bf16_fp32_tn_0_0, CommFuseProblemSizeDesc(m, n, 1, k, ranks)});
}

TEST_F(FuseTuneFileTest, EntriesComeBeforeBuiltInRowsAndFirstDuplicateWins)
{
    write(section(kRs, kKernel, R"(
      - [8192, 4096, 1, 2048, 4, 0, 0, 1, 0, 1, 994.0]
      - [8192, 4096, 1, 2048, 4, 0, 7, 7, 7, 7, 1.0]
      - [64, 64, 1, 64, 2, 0, 0, 0, 0, 1, 1.0, 99])"));
    const GemmCommFuseMasterLibrary lib(10, 2, 0x200000);
    {
        zqtest::LogCapture capture(2);
        const auto s = lookup(lib, 8192, 4096, 2048, 4);
        EXPECT_EQ(s.kernelName, "zqblas__Zqk_b16gemm_tn_128x128x64_1m1n4k_256t_RSAllToAll_bf16");
        EXPECT_EQ(s.baseName, "b");
        EXPECT_EQ(s.tuneParams, (std::array<int32_t, 4>{0, 1, 0, 1}));
        EXPECT_EQ(s.alignK, 4);
        EXPECT_TRUE(capture.contains("GemmCommFuseMasterLibrary hit customer best kernel with: "
                                     "zqblas__Zqk_b16gemm_tn_128x128x64_1m1n4k_256t_RSAllToAll_bf16.\n"));
    }
    EXPECT_TRUE(lookup(lib, 64, 64, 64, 2).valid);  // extra elements are ignored
    // Built-in rows of other sizes stay reachable.
    EXPECT_EQ(lookup(lib, 8192, 2048, 7392, 4).kernelName,
              "zqblas__Zqk_b16gemm_tn_256x128x64_2m1n8k_512t_RSAllToAll_bf16");
}

TEST_F(FuseTuneFileTest, DocumentsThatAddNothing)
{
    const std::string kernelsOnly = section(kRs, kKernel, " []");
    const std::string problemsOnlyWithoutAnyKernels =
        section(kRs, " []", "\n      - [64, 64, 1, 64, 2, 0, 0, 0, 0, 1, 1.0]");
    for (const std::string& text : {std::string(""), std::string("42"), std::string("{}"), std::string("[]"),
                                    kernelsOnly, problemsOnlyWithoutAnyKernels}) {
        SCOPED_TRACE(text);
        write(text);
        const GemmCommFuseMasterLibrary lib(10, 2, 0x200000);
        EXPECT_TRUE(lib.customerProblemMap().empty());
        EXPECT_EQ(lib.problemMap().size(), 3u);
    }
}

// Whether constructing the library throws an exception that `matches` accepts.
void expectRejected(const std::function<bool(const std::exception&)>& matches)
{
    try {
        const GemmCommFuseMasterLibrary lib(10, 2, 0x200000);
        ADD_FAILURE() << "the file was accepted";
    } catch (const std::exception& e) {
        EXPECT_TRUE(matches(e)) << e.what();
    }
}

template <class E>
bool is(const std::exception& e)
{
    return dynamic_cast<const E*>(&e) != nullptr;
}

std::function<bool(const std::exception&)> says(const std::string& text)
{
    return [text](const std::exception& e) { return is<std::runtime_error>(e) && e.what() == text; };
}

TEST_F(FuseTuneFileTest, FaultsRejectTheFile)
{
    const std::string problem = "\n      - [64, 64, 1, 64, 2, 0, 0, 0, 0, 1, 1.0]";
    const std::string noKernelKey = R"(
      - {BaseName: b, KernelName: k, BlockSize: 256, TileM: 128, TileN: 128, TileK: 64, SplitkType: 0,
         AlignM: 1, AlignN: 1, AlignK: 4})";
    std::string missingKey = section(kRs, kKernel, problem);
    missingKey.replace(missingKey.find("  UseBeta: false\n"), 17, "");
    struct Case {
        const char* what;
        std::string text;
        std::function<bool(const std::exception&)> matches;
    };
    const Case cases[] = {
        {"not YAML", "a: [1, 2", is<YAML::ParserException>},
        {"root sequence", "- 1\n- 2\n", is<YAML::InvalidNode>},
        {"unknown set", section("fuse_rs_bf16_bf16_fp32_nn_0_0", kKernel, problem), is<std::out_of_range>},
        {"missing section key", missingKey, is<YAML::InvalidNode>},
        {"section is a scalar", kRs + ": 3\n", is<YAML::Exception>},
        {"kernel key missing", section(kRs, noKernelKey, problem), is<YAML::BadConversion>},
        {"short problem entry", section(kRs, kKernel, "\n      - [64, 64, 1, 64, 2, 0, 0, 0, 0, 1]"),
         is<YAML::BadConversion>},
        {"upper-case type", section(kRs, kKernel, problem, "BF16"),
         says("Can't convert BF16 to tovaDataType_t.")},
        {"fp32c compute", section(kRs, kKernel, problem, "bf16", "fp32c"),
         says("Can't convert fp32c to zqblasComputeType_t.")},
        {"upper-case transpose", section(kRs, kKernel, problem, "bf16", "fp32", "T"),
         says("Can't convert T to zqblasOperation_t.")},
        {"problems of a set without kernels",
         section(kRs, " []", problem) + section("fuse_ag_bf16_bf16_fp32_tn_0_0", kKernel, " []"),
         is<std::out_of_range>},
        {"kernel index past the list", section(kRs, kKernel, "\n      - [64, 64, 1, 64, 2, 1, 0, 0, 0, 1, 1.0]"),
         [](const std::exception& e) {
             return is<std::out_of_range>(e) &&
                    std::string(e.what()).find("set fuse_rs_bf16_bf16_fp32_tn_0_0, problem entry (64, 64, 1, 64, 2) "
                                               "names kernel 1 of 1") != std::string::npos;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.text);
        expectRejected(c.matches);
    }
}

TEST_F(FuseTuneFileTest, OnlyARegularFileWithinTheBoundIsOpened)
{
    std::remove(path.c_str());
    expectRejected(is<YAML::BadFile>);  // missing
    setenv("ZQBLAS_LOCAL_FUSE_CONFIG_PATH", "", 1);
    expectRejected(is<YAML::BadFile>);  // empty variable
    setenv("ZQBLAS_LOCAL_FUSE_CONFIG_PATH", path.c_str(), 1);
    // A FIFO would block the first fused request for good.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    expectRejected(is<YAML::BadFile>);
    std::remove(path.c_str());
    // A sparse file beyond the bound is refused before it is read.
    write("");
    ASSERT_EQ(truncate(path.c_str(), (off_t(64) << 20) + 1), 0);
    expectRejected(is<YAML::BadFile>);
}

// The process-wide library: a construction that throws is retried, file
// included, by the next request that needs it. Own process (see CMakeLists).
TEST_F(FuseTuneFileTest, DISABLED_FailedConstructionIsRetried)
{
    _zqblaslt_impl_matmul_desc desc;
    desc.comm_type = 1;
    desc.RS_rank_num = 4;
    const auto ask = [&] {
        return zqblaslt::GetSolutionFromLib(ZQBLAS_OP_T, ZQBLAS_OP_N, 8192, 4096, 2048, R_16BF, R_16BF, R_16BF,
                                            ZQBLAS_COMPUTE_32F, &desc, false);
    };
    write("a: [1, 2");
    EXPECT_THROW(ask(), YAML::ParserException);
    EXPECT_THROW(ask(), YAML::ParserException);
    write(section(kRs, kKernel, "\n      - [8192, 4096, 1, 2048, 4, 0, 0, 1, 0, 1, 994.0]"));
    EXPECT_EQ(ask().kernelName, "zqblas__Zqk_b16gemm_tn_128x128x64_1m1n4k_256t_RSAllToAll_bf16");
    write("a: [1, 2");  // read once: the built library stays
    EXPECT_TRUE(ask().valid);
}

}  // namespace
