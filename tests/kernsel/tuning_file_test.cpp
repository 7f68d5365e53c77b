#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <zqblasLt.h>

#include "kernel_tables_fixture.h"
#include "kernsel/tuning_document.h"
#include "kernsel/tuning_rows.h"
#include "kernsel/type_text.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;

// The lifting of a whole text, line by line as the reader feeds a file.
LiftedRows liftPlainRows(std::string_view text) {
    PlainRowLifter lifter;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lifter.line(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lifter.take();
}

// An entry under the name "bad" that each malformed case edits, and a good entry after it.
const std::string kBaseFile = R"(bad:
  OperationType: gemm
  DataTypeA: bf16
  DataTypeB: bf16
  DataTypeC: bf16
  ComputeType: fp32
  TransposeA: n
  TransposeB: n
  UseBeta: true
  Batched: false
  Kernels:
    - KernelName: zqblas__Zqk_bf16gemm_nn_128x128x128_4m1n8k_256t_bf16_bf16_fp32_sb_1_0
      FullKernel: false
      BlockSize: 256
      TileM: 128
      TileN: 128
      TileK: 128
      AlignM: 4
      AlignN: 1
      AlignK: 8
      KernelLanguage: ASM
      SplitkType: 0
  ProblemMap:
    - [4096, 4096, 1, 4096, 0, 0, 0, 1]
    - [2048, 2048, 1, 2048, 0, 0, 0, 1]
    - [1024, 1024, 1, 1024, 0, 3, 1, 1, 55555]
good:
  OperationType:
  DataTypeA: tf32
  DataTypeB: fp32
  DataTypeC: fp32
  ComputeType: tf32
  TransposeA: t
  TransposeB: c
  UseBeta: false
  Batched: false
  Kernels:
    - KernelName: ignored for built-in kernels
      KernelBaseName: zqblas__Zqk_tf32gemm_tt_64x64x32_1m1n1k_256t_fp32_fp32_tf32_sb_0_3
      FullKernel: true
      BlockSize: 256
      TileM: 64
      TileN: 64
      TileK: 32
      AlignM: 1
      AlignN: 1
      AlignK: 1
      KernelLanguage: asm
      SplitkType: 3
  ProblemMap:
    - [100, 200, 1, 300, 0, 0, 0, 2]
)";

GemmProblem::ProbType goodType() {
    return {false, ZQBLAS_OP_T, ZQBLAS_OP_C, R_32F, R_32F, R_32F, ZQBLAS_COMPUTE_32F_FAST_TF32, false};
}

class TuningFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kernsel_tuning_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        unsetenv("ZQBLAS_CUSTOMIZED_CONFIG_PATH");
        unsetenv("ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH");
        std::filesystem::remove_all(dir);
    }
    std::string write(const std::string& text) {
        const std::string path = dir + "/tuning.yaml";
        std::ofstream(path) << text;
        return path;
    }
    std::unique_ptr<GemmMasterLibrary> load(const std::string& path) {
        setenv("ZQBLAS_CUSTOMIZED_CONFIG_PATH", path.c_str(), 1);
        return std::make_unique<GemmMasterLibrary>(kUnsupportedMajor, 0, k2MiB);
    }
    static std::string edited(const std::string& from, const std::string& to) {
        std::string text = kBaseFile;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    }
    std::string dir;
};

TEST_F(TuningFile, GoodFileOverridesTheTablesShapeByShape) {
    const std::string path = write(kBaseFile);
    zqtest::LogCapture capture;
    auto lib = load(path);
    EXPECT_TRUE(logged(capture, 2, "Kernsel: finishing load customer data <" + path + ">\n"));

    const auto& rows = lib->customerProblemMap().at(bf16Type());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.at({1024, 1024, 1, 1024})->swizzleParams.paramsName(), "3_1_1");  // extra columns ignored
    EXPECT_EQ(rows.at({4096, 4096, 1, 4096})->kernelDesc.get(), lib->customerKernelMap().at(bf16Type())[0].get());

    // "asm" is not "ASM": the name is KernelBaseName's, the fused split a module kernel of that name.
    const std::string fusedKernel = "zqblas__Zqk_tf32gemm_tt_64x64x32_1m1n1k_256t_fp32_fp32_tf32_sb_0_3";
    const auto& builtIn = *lib->customerKernelMap().at(goodType())[0];
    EXPECT_EQ(builtIn.name, fusedKernel);
    EXPECT_EQ(builtIn.kernelLanguage, ZQBLASLT_KERNEL_LANGUAGE_BUILTIN);
    EXPECT_EQ(builtIn.splitkType, ZQBLASLT_SPLITK_FUSE);

    capture.clear();
    auto s = lib->findBestSolution(bf16Problem(4096, 4096, 1, 4096), 0, 4096);
    EXPECT_TRUE(logged(capture, 1, "Kernsel: found solution in customized data\n"));
    EXPECT_EQ(s->kernelName(), "zqblas__Zqk_bf16gemm_nn_128x128x128_4m1n8k_256t_bf16_bf16_fp32_sb_1_0");

    // A fused split-k solution whose buffer (N * split * ldd * 4 bytes) does not fit goes on to the tables.
    capture.clear();
    GemmProblem fused = problem(goodType(), 100, 200, 1, 300);
    EXPECT_EQ(lib->findBestSolution(fused, kUnlimited, 128)->kernelName(), fusedKernel);
    lib->findBestSolution(fused, 1000, 128);
    EXPECT_TRUE(logged(capture, 3,
                       "This problem size with M = 100 N = 200 K = 300 need 1MB workspace for best performance.\n"));
    EXPECT_TRUE(logged(capture, 1,
                       "Kernsel: best solution in customized data needed workspace too large, We would choose local "
                       "data to search\n"));
}

TEST_F(TuningFile, FilesThatCannotBeReadAreIgnored) {
    struct Case {
        const char* content;  // nullptr: no file at the path
        int level;
        const char* message;  // followed by the path and the tail
        const char* tail;
    };
    const Case cases[] = {
        {nullptr, 3, "Kernsel: Wrong data format in customer benchmark data <", ">!\n"},
        {"bad: [1, 2\n", 3, "Kernsel: Wrong data format in customer benchmark data <", ">!\n"},
        {"- a\n- b\n", 3, "Kernsel: Wrong data format in customer benchmark data <", ">!\n"},
        {"", 3, "Kernsel: Kernsel loading customer data file <", "> failed! \n"},
        {"~\n", 3, "Kernsel: Kernsel loading customer data file <", "> failed! \n"},
        {"just a scalar\n", 2, "Kernsel: finishing load customer data <", ">\n"},
    };
    for (const auto& c : cases) {
        const std::string path = c.content ? write(c.content) : dir + "/missing.yaml";
        zqtest::LogCapture capture;
        auto lib = load(path);
        EXPECT_TRUE(logged(capture, c.level, c.message + path + c.tail)) << c.message;
        EXPECT_TRUE(lib->customerProblemMap().empty());
        EXPECT_TRUE(lib->customerKernelMap().empty());
        if (c.level == 3) {
            EXPECT_EQ(countLogged(capture, "Kernsel: finishing load customer data <" + path + ">\n"), 0);
        }
        std::filesystem::remove(path);
    }
    unsetenv("ZQBLAS_CUSTOMIZED_CONFIG_PATH");
    zqtest::LogCapture capture;
    auto lib = std::make_unique<GemmMasterLibrary>(kUnsupportedMajor, 0, k2MiB);
    EXPECT_TRUE(logged(capture, 2, "Kernsel: Kernsel not set ZQBLAS_CUSTOMIZED_CONFIG_PATH\n"));
}

TEST_F(TuningFile, MalformedEntryIsSkippedAndTheOthersLoad) {
    struct Case {
        const char* from;
        const char* to;
        bool kernelsKept;
        size_t rowsKept;
    };
    const Case cases[] = {
        {"  OperationType: gemm\n", "", false, 0},
        {"  OperationType: gemm\n", "  OperationType: [1]\n", false, 0},
        {"  DataTypeA: bf16", "  DataTypeA: BF16", false, 0},
        {"  DataTypeC: bf16", "  DataTypeC: {a: 1}", false, 0},
        {"  ComputeType: fp32", "  ComputeType: fp32c", false, 0},
        {"  TransposeA: n", "  TransposeA: N", false, 0},
        {"  TransposeB: n", "  TransposeB: nn", false, 0},
        {"  UseBeta: true", "  UseBeta: maybe", false, 0},
        {"      SplitkType: 0", "      SplitkType: 4", false, 0},
        {"      SplitkType: 0", "      SplitkType: -1", false, 0},
        {"      KernelLanguage: ASM", "      KernelLanguage: asm", false, 0},  // no KernelBaseName
        {"      BlockSize: 256", "      BlockSize: abc", false, 0},
        {"      BlockSize: 256", "      BlockSize: 99999999999", false, 0},
        {"      TileM: 128", "      TileM: 0", false, 0},
        {"      AlignK: 8", "      AlignK: -8", false, 0},
        {"      FullKernel: false\n", "", false, 0},
        {"  Kernels:\n    - KernelName", "  Kernels:\n    - 5\n    - KernelName", false, 0},
        {"  Kernels:\n", "  Kernels: {a: 1}\n  OldKernels:\n", false, 0},
        {"    - [1024, 1024, 1, 1024, 0, 3, 1, 1, 55555]", "    - [1024, 1024, 1, 1024, 0, 3, 1]", true, 2},
        {"    - [1024, 1024, 1, 1024, 0, 3, 1, 1, 55555]", "    - [1024, 1024, 1, 1024, 5, 3, 1, 1]", true, 2},
        {"    - [2048, 2048, 1, 2048, 0, 0, 0, 1]", "    - [2048, 2048, 1, x, 0, 0, 0, 1]", true, 1},
        {"    - [2048, 2048, 1, 2048, 0, 0, 0, 1]", "    - 2048", true, 1},
    };
    for (const auto& c : cases) {
        const std::string path = write(edited(c.from, c.to));
        zqtest::LogCapture capture;
        auto lib = load(path);
        EXPECT_TRUE(logged(capture, 3, "Kernsel: Wrong data format in problem type bad!\n")) << c.to;
        EXPECT_TRUE(logged(capture, 2, "Kernsel: finishing load customer data <" + path + ">\n"));
        EXPECT_EQ(lib->customerKernelMap().contains(bf16Type()), c.kernelsKept) << c.to;
        const auto rows = lib->customerProblemMap().find(bf16Type());
        EXPECT_EQ(rows == lib->customerProblemMap().end() ? 0u : rows->second.size(), c.rowsKept) << c.to;
        EXPECT_TRUE(lib->customerProblemMap().at(goodType()).contains({100, 200, 1, 300})) << c.to;
    }
}

// Values that no launch can use are refused with a line that names the file,
// the entry and the field; nothing of a refused kernel, and no refused row,
// can be chosen. A failing row keeps the rows before it, as any malformed row does.
TEST_F(TuningFile, OutOfRangeValuesAreRefusedWithTheirField) {
    const std::string row3 = "    - [1024, 1024, 1, 1024, 0, 3, 1, 1, 55555]";
    struct Case {
        std::string from;
        std::string to;
        bool kernelsKept;
        size_t rowsKept;
        std::string why;
        std::vector<std::pair<std::string, std::string>> also = {};  // further edits
    };
    const Case cases[] = {
        {row3, "    - [1024, 1024, 1, 1024, 0, 3, 1, -7]", true, 2, "row 2: split count -7 is outside 0 to 1024"},
        {row3, "    - [1024, 1024, 1, 1024, 0, 3, 1, 1025]", true, 2, "row 2: split count 1025 is outside 0 to 1024"},
        {row3, "    - [1024, 1024, 1, 1024, 0, 64, 1, 1]", true, 2, "row 2: swizzle 64 is outside 0 to 30"},
        {row3, "    - [1024, 1024, 1, 1024, 0, 0x40, 1, 1]", true, 2, "row 2: swizzle 64 is outside 0 to 30"},
        {row3, "    - [1024, 1024, 1, 1024, 0, 3, -3, 1]", true, 2, "row 2: direction -3 is outside 0 to 1"},
        {row3, "    - [-1024, 1024, 1, 1024, 0, 3, 1, 1]", true, 2, "row 2: M -1024 is outside 0 to 2147483647"},
        {row3, "    - [1024, -1, 1, 1024, 0, 3, 1, 1]", true, 2, "row 2: N -1 is outside 0 to 2147483647"},
        {row3, "    - [1024, 1024, -2, 1024, 0, 3, 1, 1]", true, 2, "row 2: batch -2 is outside 0 to 2147483647"},
        {row3, "    - - 1024\n      - 1024\n      - 1\n      - -5\n      - 0\n      - 3\n      - 1\n      - 1",
         true, 2, "row 2: K -5 is outside 0 to 2147483647"},
        {row3, "    - [1024, 1024, 1, 1024, 0, 3, 1, 2147483648]", true, 2, "row 2: split count is not a 32-bit integer"},
        {row3, "    - [1024, 1024, 1, 1024, 1, 3, 1, 1]", true, 2, "row 2: kernel 1 is outside the entry's list of 1"},
        {"    - [4096, 4096, 1, 4096, 0, 0, 0, 1]", "    - [4096, 4096, 1]", true, 0,
         "row 0: needs at least eight integers"},
        {"      BlockSize: 256", "      BlockSize: 2147483647", false, 0,
         "kernel 0: BlockSize 2147483647 is outside 1 to 1024"},
        {"      TileM: 128", "      TileM: 2147483647", false, 0, "kernel 0: TileM 2147483647 is outside 1 to 1024"},
        {"      AlignN: 1", "      AlignN: 0", false, 0, "kernel 0: AlignN 0 is outside 1 to 1024"},
        {"      TileK: 128", "      TileK: many", false, 0, "kernel 0: TileK is not a 32-bit integer"},
        // A split-k kernel needs a slice at least.
        {"      SplitkType: 0", "      SplitkType: 2", true, 0, "row 0: split count 0 is outside 1 to 4096",
         {{"4096, 0, 0, 0, 1]", "4096, 0, 0, 0, 0]"}, {"fp32_sb_1_0", "fp32_sb_1_2"}}},
        // A split-k type that the kernel cannot run: its name fixes another
        // (a name that fixes none takes no atomic split), or it is no module
        // kernel where the type launches one.
        {"      SplitkType: 0", "      SplitkType: 1", false, 0,
         "kernel 0: SplitkType 1 is not the split-k type 0 of its kernel"},
        {"      SplitkType: 0", "      SplitkType: 3", false, 0,
         "kernel 0: SplitkType 3 is not the split-k type 2 of its kernel", {{"fp32_sb_1_0", "fp32_sb_1_2"}}},
        {"      SplitkType: 0", "      SplitkType: 2", false, 0,
         "kernel 0: SplitkType 2 is not the split-k type 1 of its kernel",
         {{"zqblas__Zqk_bf16gemm_nn_128x128x128_4m1n8k_256t_bf16_bf16_fp32_sb_1_0",
           "zqblas__Zqk_bf16gemm_full_1m1n1k_256t_256_64x64_NN_BF16S_AtomicAdd"}}},
        {"      SplitkType: 0", "      SplitkType: 1", false, 0,
         "kernel 0: SplitkType 1 runs a module kernel, and b16_nn_64x64x128_256t_1m1n1k_unalign_gemm names none",
         {{"      KernelLanguage: ASM", "      KernelLanguage: CPP\n"
                                       "      KernelBaseName: b16_nn_64x64x128_256t_1m1n1k_unalign_gemm"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string text = edited(c.from, c.to);
        for (const auto& [from, to] : c.also) text.replace(text.find(from), from.size(), to);
        const std::string path = write(text);
        zqtest::LogCapture capture;
        auto lib = load(path);
        EXPECT_TRUE(logged(capture, 3, "Kernsel: Wrong data format in problem type bad!\n"));
        EXPECT_TRUE(logged(capture, 3, "Kernsel: customer data <" + path + ">, problem type bad: " + c.why + "\n"));
        EXPECT_EQ(lib->customerKernelMap().contains(bf16Type()), c.kernelsKept);
        const auto rows = lib->customerProblemMap().find(bf16Type());
        EXPECT_EQ(rows == lib->customerProblemMap().end() ? 0u : rows->second.size(), c.rowsKept);
        if (c.rowsKept == 2) {
            // The refused row's shape goes to the built-in tables (none here: the default kernel).
            const auto s = lib->findBestSolution(bf16Problem(1024, 1024, 1, 1024), kUnlimited, 1024);
            EXPECT_NE(s->swizzleParams.paramsName(), "3_1_1");
        }
        EXPECT_TRUE(lib->customerProblemMap().at(goodType()).contains({100, 200, 1, 300}));
    }
}

// Rows written the usual way are read without the YAML parser; every other
// form goes through it. Both readings must give the same maps and the same log.
TEST_F(TuningFile, LiftedRowsReadAsTheYamlParserReadsThem) {
    const std::string kernels = R"(  Kernels:
    - {KernelName: k, FullKernel: true, BlockSize: 64, TileM: 8, TileN: 8, TileK: 8, AlignM: 1, AlignN: 1, AlignK: 1, KernelLanguage: ASM, SplitkType: 0}
)";
    auto entry = [&](const std::string& name, const char* compute, const std::string& body) {
        return name + ":\n  OperationType: gemm\n  DataTypeA: fp32\n  DataTypeB: fp32\n  DataTypeC: fp32\n"
                      "  ComputeType: " + compute + "\n  TransposeA: n\n  TransposeB: n\n  UseBeta: true\n"
                      "  Batched: false\n" + body;
    };
    const std::string text =
        entry("forms", "fp32", kernels + "  ProblemMap:\n"
                                         "    - [1, 2, 1, 3, 0, 0, 0, 1]\n"
                                         "    -   [2,2,1,3,0,0,0,1]\n"
                                         "    - [ 3 , 2 , 1 , 3 , 0 , 0 , 0 , 1 , 9.5 , -0.25 ]  \n"
                                         "    # between rows\n"
                                         "\n"
                                         "    - [4, 2, 1, 3, 0, 0, 0, 1]\r\n"
                                         "    - [010, 2, 1, 3, 0, 0, 0, 1]\n"
                                         "    - [-0, 2, 1, 3, 0, 0, 0, 1]\n"
                                         "    - [5, 2, 1, 3, 0, 0, 0, 1, 007]\n"
                                         "    - - 6\n      - 2\n      - 1\n      - 3\n      - 0\n      - 0\n"
                                         "      - 0\n      - 1\n"
                                         "    - [7, 2, 1, 3, 0, 0, 0, 1] # after a row\n"
                                         "    - [\"9\", 2, 1, 3, 0, 0, 0, 1]\n"
                                         "    - [1, 2, 1, 3, 0, 1, 1, 1]\n") +
        entry("compact", "tf32", "  ProblemMap:\n  - [11, 2, 1, 3, 0, 0, 0, 1]\n  - [12, 2, 1, 3, 0, 0, 0, 1]\n" +
                                     kernels) +
        entry("fraction", "fp64", kernels + "  ProblemMap:\n    - [1, 2, 1, 3, 0, 0, 0, 1]\n"
                                            "    - [2, 2.5, 1, 3, 0, 0, 0, 1]\n    - [3, 2, 1, 3, 0, 0, 0, 1]\n") +
        entry("overflow", "fp16", kernels + "  ProblemMap:\n    - [2147483648, 2, 1, 3, 0, 0, 0, 1]\n") +
        entry("short", "i32", kernels + "  ProblemMap:\n    - [1, 2, 1, 3, 0, 0, 0, 1]\n    - [1, 2, 1, 3, 0, 0, 0]\n");

    // The reading without the lifting: a file that names the tag is read as it stands.
    const std::string unlifted = text + "# " + std::string(kRowRunTag) + "\n";
    const LiftedRows lifted = liftPlainRows(text);
    size_t liftedRows = 0;
    for (const auto& run : lifted.runs) liftedRows += run.size();
    EXPECT_EQ(liftedRows, 7u + 2u + 3u + 1u + 2u);  // every plain row, also those that fail
    EXPECT_TRUE(liftPlainRows(unlifted).namesTag);

    struct Reading {
        std::map<std::string, std::string> solutions;
        std::vector<std::string> log;
    };
    auto read = [&](const std::string& content) {
        const std::string path = write(content);
        zqtest::LogCapture capture;
        auto lib = load(path);
        Reading r;
        for (const auto& [type, sizes] : lib->customerProblemMap())
            for (const auto& [size, solution] : sizes)
                r.solutions[concatenate(int(type.computeType), " ", size.M, " ", size.N, " ", size.batch,
                                        " ", size.K)] = solution->name();
        for (const auto& record : capture.records("ZQBLASLT"))
            if (record.level == 3) r.log.push_back(record.text);
        return r;
    };
    const Reading fast = read(text);
    const Reading yaml = read(unlifted);
    EXPECT_EQ(fast.solutions, yaml.solutions);
    EXPECT_EQ(fast.log, yaml.log);
    EXPECT_EQ(fast.solutions.size(), 10u + 2u + 1u + 0u + 1u);
    EXPECT_EQ(fast.solutions.at("68 1 2 1 3"), "k,1_1_1");  // the later row of a size replaces the earlier
    EXPECT_EQ(fast.solutions.count("68 8 2 1 3"), 1u);     // 010 is octal
    EXPECT_EQ(fast.log.size(), 6u);                          // three entries refused, two lines each
}

TEST_F(TuningFile, EntriesWithEqualTypesMergeAndEmptyListsAreAccepted) {
    const std::string path = write(kBaseFile + R"(again:
  OperationType: gemm
  DataTypeA: bf16
  DataTypeB: bf16
  DataTypeC: bf16
  ComputeType: fp32
  TransposeA: n
  TransposeB: n
  UseBeta: true
  Batched: false
  Kernels:
    - {KernelName: later, FullKernel: true, BlockSize: 128, TileM: 64, TileN: 64, TileK: 64, AlignM: 1, AlignN: 1, AlignK: 1, KernelLanguage: ASM, SplitkType: 0}
  ProblemMap:
    - [4096, 4096, 1, 4096, 0, 1, 1, 1]
    - [8, 8, 1, 8, 0, 0, 0, 0]
listless:
  OperationType: gemm
  DataTypeA: fp16
  DataTypeB: fp16
  DataTypeC: fp16
  ComputeType: fp16
  TransposeA: n
  TransposeB: t
  UseBeta: false
  Batched: true
)");
    zqtest::LogCapture capture;
    auto lib = load(path);
    EXPECT_EQ(countLogged(capture, "Kernsel: Wrong data format in problem type listless!\n"), 0);
    // The search never asks for a batched type: the entry is stored but said to be of no use, once.
    EXPECT_EQ(countLogged(capture, "Kernsel: problem type listless of customer data <" + path +
                                       "> is marked Batched and is never used\n"),
              1);

    const auto& rows = lib->customerProblemMap().at(bf16Type());
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.at({4096, 4096, 1, 4096})->kernelName(), "later");
    EXPECT_EQ(rows.at({2048, 2048, 1, 2048})->kernelDesc->blockSize, 256);  // keeps its own descriptor
    EXPECT_EQ(lib->customerKernelMap().at(bf16Type()).size(), 1u);

    const GemmProblem::ProbType listless{true, ZQBLAS_OP_N, ZQBLAS_OP_T, R_16F, R_16F, R_16F,
                                         ZQBLAS_COMPUTE_16F, false};
    EXPECT_TRUE(lib->customerKernelMap().at(listless).empty());
    EXPECT_FALSE(lib->customerProblemMap().contains(listless));
}

// Builds a library on a thread of its own, so that a reader that blocks fails
// the test instead of hanging it.
template <typename Library>
bool buildsWithin(std::chrono::seconds limit) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([done] {
        Library lib(kUnsupportedMajor, 0, k2MiB);
        done->store(true);
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done->load();
}

// Only a regular file of a bounded size is read: a FIFO without a writer, a
// device or a directory would block the first handle or never end.
TEST_F(TuningFile, OnlyRegularFilesOfBoundedSizeAreRead) {
    const std::string fifo = dir + "/fifo.yaml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir + "/huge.yaml";  // sparse: one byte over the limit
    std::ofstream(huge) << "a: 1\n";
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kMaxTuningFileBytes + 1)), 0);
    // Within the size limit, but more YAML than the parser is given.
    const std::string wordy = dir + "/wordy.yaml";
    const std::string words = "a: 1\n#" + std::string(kMaxTuningYamlBytes, 'x') + "\n";
    std::ofstream(wordy) << words;

    struct Case {
        std::string path;
        std::string why;  // after the prefix and the path
    };
    const Case cases[] = {
        {fifo, "> is not a regular file\n"},
        {dir, "> is not a regular file\n"},
        {"/dev/zero", "> is not a regular file\n"},
        {huge, "> holds more than 67108864 bytes\n"},
        {wordy, "> holds more than 4194304 bytes besides its plain rows\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        setenv("ZQBLAS_CUSTOMIZED_CONFIG_PATH", c.path.c_str(), 1);
        setenv("ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH", c.path.c_str(), 1);
        zqtest::LogCapture capture;
        ASSERT_TRUE(buildsWithin<GemmMasterLibrary>(std::chrono::seconds(10)));
        ASSERT_TRUE(buildsWithin<GemvMasterLibrary>(std::chrono::seconds(10)));
        EXPECT_TRUE(logged(capture, 3, "Kernsel: customer data <" + c.path + c.why));
        EXPECT_TRUE(logged(capture, 3, "Kernsel: Wrong data format in customer benchmark data <" + c.path + ">!\n"));
        EXPECT_TRUE(logged(capture, 3, "Gemv kernsel: customer data <" + c.path + c.why));
        EXPECT_TRUE(
            logged(capture, 3, "Gemv kernsel: Wrong data format in customer benchmark data <" + c.path + ">!\n"));
    }
}

TEST_F(TuningFile, GemvFileIsOnlyReported) {
    struct Case {
        const char* content;
        std::string message;
    };
    const std::string path = dir + "/gemv.yaml";
    const Case cases[] = {
        {nullptr, "Gemv kernsel: Wrong data format in customer benchmark data <" + path + ">!\n"},
        {"", "Gemv kernsel: Kernsel loading customer data file <" + path + "> FAILED! \n"},
        {"anything: 1\n", "Gemv kernsel: customer_db for gemv has not supported yet\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(path);
        if (c.content) std::ofstream(path) << c.content;
        setenv("ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH", path.c_str(), 1);
        zqtest::LogCapture capture;
        GemvMasterLibrary lib(kUnsupportedMajor, 0, k2MiB);
        EXPECT_TRUE(logged(capture, 3, c.message)) << c.message;
        EXPECT_EQ(countLogged(capture, "Gemv kernsel: customer_db for gemv has not supported yet\n"),
                  c.content && *c.content ? 1 : 0);
    }
    unsetenv("ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH");
    zqtest::LogCapture capture;
    GemvMasterLibrary lib(kUnsupportedMajor, 0, k2MiB);
    EXPECT_TRUE(logged(capture, 2, "Gemv kernsel: Kernsel not set ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH\n"));
}

// A module kernel whose name fixes a split-k type runs that type whatever its
// entry says (a name that fixes none serves reductions and fused launches, but
// an atomic launch would run as a reduction), and the atomic and fused types
// launch a module kernel of the entry's name even for a built-in kernel: such
// an entry would answer success with a wrong D. It is refused when the file is
// read, and the product of its shape comes out right from the built-in tables;
// the entries that their kernels can run are used. Runs in a process of its
// own (see CMakeLists): the first handle reads the file.
TEST(TuningFileProducts, DISABLED_KernelsThatCannotRunTheirSplitTypeAreRefused) {
    const std::string sgemm = "zqblas__Zqk_sgemm_";
    const std::string tags = "_128x64x32_1m1n1k_256t_fp32_fp32_fp32_sb_1_";
    struct Case {
        const char* entry;
        char transA, transB;
        std::string kernel;  // a module kernel's name, or a built-in kernel's launch-map key
        bool builtin;
        int splitk;
        int m, n, k;
        std::string why;  // empty: the entry is used
    };
    const Case cases[] = {
        {"atomic_on_plain", 'n', 'n', sgemm + "nn" + tags + "0", false, 1, 96, 80, 100,
         "kernel 0: SplitkType 1 is not the split-k type 0 of its kernel"},
        {"atomic_on_reduction", 'n', 't', sgemm + "nt" + tags + "2", false, 1, 72, 88, 120,
         "kernel 0: SplitkType 1 is not the split-k type 2 of its kernel"},
        {"reduction_on_atomic", 't', 'n', sgemm + "tn" + tags + "1", false, 2, 64, 56, 96,
         "kernel 0: SplitkType 2 is not the split-k type 1 of its kernel"},
        {"atomic_on_builtin", 't', 't', "b32_tt_64x64x64_256t_1m1n1k_unalign_gemm", true, 1, 40, 48, 136,
         "kernel 0: SplitkType 1 runs a module kernel, and b32_tt_64x64x64_256t_1m1n1k_unalign_gemm names none"},
        {"atomic_as_named", 't', 't', sgemm + "tt" + tags + "1", false, 1, 50, 60, 112, ""},
        {"plain_on_atomic", 't', 'n', sgemm + "tn" + tags + "1", false, 0, 66, 52, 104, ""},
        {"reduction_on_plain", 'n', 'n', sgemm + "nn" + tags + "0", false, 2, 90, 70, 128, ""},
    };
    char pattern[] = "/tmp/kernsel_products_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, path = dir + "/tuning.yaml";
    {
        std::ofstream file(path);
        for (const Case& c : cases)
            file << c.entry << ":\n  OperationType: gemm\n  DataTypeA: fp32\n  DataTypeB: fp32\n  DataTypeC: fp32\n"
                 << "  ComputeType: fp32\n  TransposeA: " << c.transA << "\n  TransposeB: " << c.transB
                 << "\n  UseBeta: true\n  Batched: false\n  Kernels:\n    - KernelName: "
                 << (c.builtin ? "unused\n      KernelBaseName: " : "") << c.kernel
                 << "\n      FullKernel: false\n      BlockSize: 256\n      TileM: 128\n      TileN: 64\n"
                 << "      TileK: 32\n      AlignM: 1\n      AlignN: 1\n      AlignK: 1\n      KernelLanguage: "
                 << (c.builtin ? "CPP" : "ASM") << "\n      SplitkType: " << c.splitk << "\n  ProblemMap:\n"
                 << "    - [" << c.m << ", " << c.n << ", 1, " << c.k << ", 0, 0, 0, 4]\n";
    }
    setenv("ZQBLAS_CUSTOMIZED_CONFIG_PATH", path.c_str(), 1);
    zqtest::LogCapture capture;
    zqblasLtHandle_t handle = nullptr;
    ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
    unsetenv("ZQBLAS_CUSTOMIZED_CONFIG_PATH");
    std::filesystem::remove_all(dir);

    // Room for any split of these products' partial results.
    constexpr size_t kWorkspaceBytes = size_t(1) << 20;
    void* workspace = nullptr;
    ASSERT_EQ(zqMalloc(&workspace, kWorkspaceBytes), zqSuccess);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(logged(capture, 3, concatenate("Kernsel: Wrong data format in problem type ", c.entry, "!\n")),
                  !c.why.empty());
        if (!c.why.empty()) {
            EXPECT_TRUE(logged(capture, 3, concatenate("Kernsel: customer data <", path, ">, problem type ",
                                                       c.entry, ": ", c.why, "\n")));
        }
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // D = alpha * op(A) * op(B) + beta * C, with a beta that neither 0 nor 1 hides.
        const zqblasOperation_t opA = Char2Operation(c.transA), opB = Char2Operation(c.transB);
        const int rowsA = opA == ZQBLAS_OP_N ? c.m : c.k, colsA = opA == ZQBLAS_OP_N ? c.k : c.m;
        const int rowsB = opB == ZQBLAS_OP_N ? c.k : c.n, colsB = opB == ZQBLAS_OP_N ? c.n : c.k;
        std::vector<float> A(size_t(rowsA) * colsA), B(size_t(rowsB) * colsB), C(size_t(c.m) * c.n);
        for (auto* v : {&A, &B, &C})
            for (float& x : *v) x = value(random);
        const std::vector<float> D0(C.size(), 9.0f);  // D apart from C: a kernel that adds into D shows
        const float alpha = 1.25f, beta = 0.5f;
        float *dA = nullptr, *dB = nullptr, *dC = nullptr, *dD = nullptr;
        for (auto [device, host] : {std::pair<float**, const std::vector<float>*>{&dA, &A}, {&dB, &B}, {&dC, &C},
                                     {&dD, &D0}}) {
            ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(device), host->size() * sizeof(float)), zqSuccess);
            ASSERT_EQ(zqMemcpy(*device, host->data(), host->size() * sizeof(float), zqMemcpyHostToDevice), zqSuccess);
        }
        zqblasLtMatmulDesc_t desc = nullptr;
        ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_TRANSA, &opA, sizeof(opA)),
                  ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_TRANSB, &opB, sizeof(opB)),
                  ZQBLAS_STATUS_SUCCESS);
        zqblasLtMatrixLayout_t la = nullptr, lb = nullptr, lc = nullptr;
        ASSERT_EQ(zqblasLtMatrixLayoutCreate(&la, R_32F, rowsA, colsA, rowsA), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqblasLtMatrixLayoutCreate(&lb, R_32F, rowsB, colsB, rowsB), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqblasLtMatrixLayoutCreate(&lc, R_32F, c.m, c.n, c.m), ZQBLAS_STATUS_SUCCESS);
        capture.clear();
        EXPECT_EQ(zqblasLtMatmul(handle, desc, &alpha, dA, la, dB, lb, &beta, dC, lc, dD, lc, nullptr, workspace,
                                 kWorkspaceBytes, nullptr),
                  ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(logged(capture, 1, "Kernsel: found solution in customized data\n"), c.why.empty());
        std::vector<float> D(C.size());
        ASSERT_EQ(zqMemcpy(D.data(), dD, D.size() * sizeof(float), zqMemcpyDeviceToHost), zqSuccess);
        for (float* p : {dA, dB, dC, dD}) zqFree(p);
        zqblasLtMatrixLayoutDestroy(la);
        zqblasLtMatrixLayoutDestroy(lb);
        zqblasLtMatrixLayoutDestroy(lc);
        zqblasLtMatmulDescDestroy(desc);

        // Every product of k single-precision terms below 1 in size is within k
        // roundings of the sum of their magnitudes.
        int wrong = 0;
        for (int j = 0; j < c.n; ++j)
            for (int i = 0; i < c.m; ++i) {
                double sum = 0, magnitude = 0;
                for (int l = 0; l < c.k; ++l) {
                    const double a = opA == ZQBLAS_OP_N ? A[size_t(l) * rowsA + i] : A[size_t(i) * rowsA + l];
                    const double b = opB == ZQBLAS_OP_N ? B[size_t(j) * rowsB + l] : B[size_t(l) * rowsB + j];
                    sum += a * b;
                    magnitude += std::abs(a * b);
                }
                const double expected = alpha * sum + beta * double(C[size_t(j) * c.m + i]);
                const double bound = (c.k + 2) * 0x1p-23 * (alpha * magnitude + beta);
                wrong += std::abs(D[size_t(j) * c.m + i] - expected) > bound;
            }
        EXPECT_EQ(wrong, 0);
    }
    zqFree(workspace);
    zqblasLtDestroy(handle);
}

}  // namespace
}  // namespace Kernsel
