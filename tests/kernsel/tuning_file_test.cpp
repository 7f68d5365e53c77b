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
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <zqblasLt.h>

#include "kernel_tables_fixture.h"
#include "kernsel/tuning_document.h"
#include "kernsel/tuning_rows.h"
#include "kernsel/type_text.h"
#include "tuning_file_support.h"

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
    void TearDown() override {
        unsetenv("ZQBLAS_CUSTOMIZED_CONFIG_PATH");
        unsetenv("ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH");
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
    const zqtest::ScopedTempDir temp;
    const std::string dir = temp.path().string();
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

// An entry's kernel must compute the entry's problem type as its name says:
// element and compute types, operations, matrices rather than pointer arrays;
// a built-in kernel also its tile and widths, and rows whose M its width along
// m divides. The name must be of a module GEMM form or a built-in kernel's.
// One entry per case, in one file.
TEST_F(TuningFile, KernelsThatDoNotFitTheirProblemTypeAreRefused) {
    // A tile kernel of the module: family word, operations, type tags and the
    // storage form's beta and split-k digits.
    auto tile = [](const char* family, const char* ops, const char* tags, const char* form = "sb_1_0") {
        return concatenate("zqblas__Zqk_", family, "gemm_", ops, "_64x64x32_1m1n1k_256t_", tags, "_", form);
    };
    const std::string sgemm = tile("s", "nn", "fp32_fp32_fp32");
    const std::string b32 = "b32_nn_64x64x64_256t_1m1n1k_unalign_gemm";
    const std::string b32Wide = "b32_nn_64x64x64_256t_4m1n1k_unalign_gemm";
    struct Case {
        TuningEntry entry;
        std::string why;  // empty: the entry is stored
    };
    auto module = [](const char* name, const char* a, const char* c, const char* compute, const char* ops,
                     const std::string& kernel, int splitk = 0) {
        return TuningEntry{name, a, a, c, compute, ops[0], ops[1], kernel, false, splitk};
    };
    auto builtin = [](const char* name, const char* a, const char* c, const char* compute, const char* ops,
                      const std::string& kernel, std::array<int, 3> tile, std::array<int, 3> align) {
        return TuningEntry{name, a, a, c, compute, ops[0], ops[1], kernel, true, 0, tile, align};
    };
    TuningEntry mixedAB = module("a_and_b", "fp16", "fp32", "fp32", "nn", tile("h", "nn", "fp16_fp32_fp32"));
    mixedAB.b = "bf16";
    TuningEntry rows = builtin("builtin_rows", "fp32", "fp32", "fp32", "nn", b32Wide, {64, 64, 64}, {4, 1, 1});
    rows.size[0] = 98;
    // A K tile other than the kernel's slices k wrongly for a split launch.
    const std::string b16Split = "b16_nt_64x64x128_256t_2m2n1k_unalign_gemm";
    TuningEntry splitTileK = builtin("builtin_split_tile_k", "fp16", "fp16", "fp32", "nt", b16Split, {64, 64, 64},
                                     {2, 2, 1});
    splitTileK.splitk = 2;
    // 2 to the swizzle times the tiles along m must count in the grid's 32 bits.
    TuningEntry swizzled = builtin("builtin_swizzle", "fp32", "fp32", "fp32", "nn", b32, {64, 64, 64}, {1, 1, 1});
    swizzled.swizzle = 30;
    const Case cases[] = {
        // Every form of the module's names, and the built-in kernels.
        {module("tagged", "fp32", "fp32", "fp32", "nn", sgemm), ""},
        {module("q200_plain", "tf32", "fp32", "tf32", "nn",
                "zqblas__Zqk_tf32gemm_nn_256x256x64_4m1n4k_512t_stage4x2_q200_fp32_fp32_tf32_sb_0"),
         ""},
        {module("level3", "fp64", "fp64", "fp64", "tn", "zqblas__Zqk_dgemm_full_1m1n1k_xt_256TN64x64"), ""},
        {module("level3_conjugate", "fp64c", "fp64c", "fp64", "cn", "zqblas__Zqk_zgemm_full_1m1n1k_xt_256CN64x64"), ""},
        {module("mixed", "fp16", "fp32", "fp32", "nt", "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_64x64_NT_SS"), ""},
        {module("table_full", "bf16", "fp32", "fp32", "tn",
                "zqblas__Zqk_bf16gemm_full_1m1n1k_256t_bf16_fp32_fp32_sb_tn_1_256_64x64_0"),
         ""},
        {module("int8_full", "i8", "i32", "i32", "tt",
                "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_tt_i8_i32_i32_sb_1_0"),
         ""},
        {module("suffixed", "fp64c", "fp64c", "fp64", "cn", "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_SB_1"), ""},
        // Real elements have no conjugate: the selector asks for OP_C as OP_T.
        {module("real_conjugate", "fp32", "fp32", "fp32", "nc", tile("s", "nt", "fp32_fp32_fp32")), ""},
        {builtin("builtin", "bf16", "bf16", "fp32", "tn", "b16_tn_64x64x128_256t_2m1n4k_unalign_gemm", {64, 64, 128},
                 {2, 1, 4}),
         ""},
        {builtin("builtin_int8", "i8", "fp32", "fp32", "nt", "b8_nt_64x64x256_256t_4m4n1k_unalign_gemm",
                 {64, 64, 256}, {4, 4, 1}),
         ""},
        // Geometry the launch of a built-in kernel computes right with: a K
        // tile an unsplit launch never reads, smaller tiles (more blocks, the
        // extra ones end at once), and alignments that are multiples of the
        // widths and test the operands as they do (capped at two 16-bit or
        // one 32-bit element; alignM of tn tests C only).
        {builtin("builtin_tile_k", "fp16", "fp16", "fp32", "tt", "b16_tt_64x64x128_256t_1m1n2k_unalign_gemm",
                 {64, 64, 64}, {1, 1, 2}),
         ""},
        {builtin("builtin_align_capped", "bf16", "bf16", "fp32", "nn", "b16_nn_64x64x128_256t_2m1n2k_unalign_gemm",
                 {64, 64, 128}, {4, 1, 8}),
         ""},
        {builtin("builtin_small_tile", "fp32", "fp32", "fp32", "nn", b32, {32, 16, 64}, {2, 4, 8}), ""},
        {builtin("builtin_align_c_only", "i8", "i32", "i32", "tn", "b8_tn_64x64x256_256t_1m1n4k_unalign_gemm",
                 {64, 64, 256}, {2, 1, 4}),
         ""},
        // Other types: the launch reads the operands and scalars as those.
        {module("other_types", "fp32", "fp32", "fp32", "nn", tile("d", "nn", "fp64_fp64_fp64", "sb_1_1"), 1),
         "kernel 0: " + tile("d", "nn", "fp64_fp64_fp64", "sb_1_1") + " computes fp64_fp64_fp64, not fp32_fp32_fp32"},
        {module("other_compute", "fp32", "fp32", "fp32", "nn", tile("s", "nn", "fp32_fp32_tf32")),
         "kernel 0: " + tile("s", "nn", "fp32_fp32_tf32") + " computes fp32_fp32_tf32, not fp32_fp32_fp32"},
        {module("other_output", "fp16", "fp16", "fp32", "nn", tile("h", "nn", "fp16_fp32_fp32")),
         "kernel 0: " + tile("h", "nn", "fp16_fp32_fp32") + " computes fp16_fp32_fp32, not fp16_fp16_fp32"},
        {module("mixed_letters", "bf16", "bf16", "fp32", "nn", "zqblas__Zqk_bf16gemm_full_1m1n1k_256t_256_64x64_NN_SS"),
         "kernel 0: zqblas__Zqk_bf16gemm_full_1m1n1k_256t_256_64x64_NN_SS computes bf16_fp32_fp32, not "
         "bf16_bf16_fp32"},
        {module("level3_family", "fp32c", "fp32c", "fp32", "nn", "zqblas__Zqk_zgemm_full_1m1n1k_xt_256NN64x64"),
         "kernel 0: zqblas__Zqk_zgemm_full_1m1n1k_xt_256NN64x64 computes fp64c_fp64c_fp64, not fp32c_fp32c_fp32"},
        {mixedAB, "kernel 0: DataTypeB bf16 is not DataTypeA fp16, and every kernel takes A and B of one type"},
        // Other operations, and pointer arrays where the caller has matrices.
        {module("operations", "fp32", "fp32", "fp32", "tn", sgemm),
         "kernel 0: " + sgemm + " takes A and B as nn, not tn"},
        {module("conjugate_on_real", "fp32", "fp32", "fp32", "tn", "zqblas__Zqk_sgemm_full_1m1n1k_xt_256CN64x64"),
         "kernel 0: zqblas__Zqk_sgemm_full_1m1n1k_xt_256CN64x64 takes A and B as cn, not tn"},
        {module("transposed_not_conjugated", "fp64c", "fp64c", "fp64", "cn",
                "zqblas__Zqk_zgemm_full_1m1n1k_xt_256TN64x64"),
         "kernel 0: zqblas__Zqk_zgemm_full_1m1n1k_xt_256TN64x64 takes A and B as tn, not cn"},
        {module("pointer_arrays", "fp32", "fp32", "fp32", "nn", tile("s", "nn", "fp32_fp32_fp32", "b_1_0")),
         "kernel 0: " + tile("s", "nn", "fp32_fp32_fp32", "b_1_0") + " reads arrays of matrix pointers, not matrices"},
        {module("pointer_arrays_full", "fp64", "fp64", "fp64", "nn",
                "zqblas__Zqk_dgemm_full_1m1n1k_xt_256NN64x64_Batched"),
         "kernel 0: zqblas__Zqk_dgemm_full_1m1n1k_xt_256NN64x64_Batched reads arrays of matrix pointers, not matrices"},
        // Names of no GEMM kernel the selector launches: a family word that
        // disagrees with the types, an epilogue, no form at all.
        {module("family", "fp16", "fp16", "fp16", "nn", tile("s", "nn", "fp16_fp16_fp16")),
         "kernel 0: " + tile("s", "nn", "fp16_fp16_fp16") + " is of no GEMM kernel form"},
        {module("tf32_family", "fp32", "fp32", "fp32", "nn", tile("tf32", "nn", "fp32_fp32_fp32")),
         "kernel 0: " + tile("tf32", "nn", "fp32_fp32_fp32") + " is of no GEMM kernel form"},
        {module("epilogue", "fp16", "fp16", "fp32", "nn",
                "zqblas__Zqk_hgemm_nn_64x64x64_1m1n1k_256t_q200_fp16_fp16_fp32_sb_0_relu"),
         "kernel 0: zqblas__Zqk_hgemm_nn_64x64x64_1m1n1k_256t_q200_fp16_fp16_fp32_sb_0_relu is of no GEMM kernel "
         "form"},
        {module("unknown", "fp32", "fp32", "fp32", "nn", "zqblas__Zqk_sgemm_no_such_kernel"),
         "kernel 0: zqblas__Zqk_sgemm_no_such_kernel is of no GEMM kernel form"},
        {builtin("unknown_builtin", "fp32", "fp32", "fp32", "nn", "my_kernel", {64, 64, 64}, {1, 1, 1}),
         "kernel 0: my_kernel is of no GEMM kernel form"},
        // Built-in kernels of other types, operations or geometry.
        {builtin("builtin_types", "fp16", "fp16", "fp16", "nn", b32, {64, 64, 64}, {1, 1, 1}),
         "kernel 0: " + b32 + " does not compute fp16_fp16_fp16"},
        {builtin("builtin_double", "fp64", "fp64", "fp64", "nn", b32, {64, 64, 64}, {1, 1, 1}),
         "kernel 0: " + b32 + " does not compute fp64_fp64_fp64"},
        {builtin("builtin_operations", "fp32", "fp32", "fp32", "nt", b32, {64, 64, 64}, {1, 1, 1}),
         "kernel 0: " + b32 + " takes A and B as nn, not nt"},
        {builtin("builtin_tile", "fp32", "fp32", "fp32", "nn", b32, {128, 64, 64}, {1, 1, 1}),
         "kernel 0: " + b32 + " works on 64x64x64 tiles in widths 1m1n1k, not the entry's 128x64x64 in 1m1n1k"},
        {builtin("builtin_widths", "fp32", "fp32", "fp32", "nn", b32Wide, {64, 64, 64}, {1, 1, 1}),
         "kernel 0: " + b32Wide + " works on 64x64x64 tiles in widths 4m1n1k, not the entry's 64x64x64 in 1m1n1k"},
        {rows, "row 0: M 98 is not a multiple of 4, its built-in kernel's width along m"},
        {builtin("builtin_tile_n", "fp32", "fp32", "fp32", "nn", b32, {64, 128, 64}, {1, 1, 1}),
         "kernel 0: " + b32 + " works on 64x64x64 tiles in widths 1m1n1k, not the entry's 64x128x64 in 1m1n1k"},
        {splitTileK, "kernel 0: " + b16Split +
                         " works on 64x64x128 tiles in widths 2m2n1k, not the entry's 64x64x64 in 2m2n1k"},
        // Below the width (rows of D past a multiple of 2 unwritten by a kernel
        // of width 4), or testing an operand less than the width does.
        {builtin("builtin_align_below", "fp16", "fp16", "fp32", "nn", "b16_nn_64x64x128_256t_4m1n1k_unalign_gemm",
                 {64, 64, 128}, {2, 1, 1}),
         "kernel 0: b16_nn_64x64x128_256t_4m1n1k_unalign_gemm works on 64x64x128 tiles in widths 4m1n1k, not the "
         "entry's 64x64x128 in 2m1n1k"},
        {builtin("builtin_align_tests_more", "fp16", "fp16", "fp32", "nt", "b16_nt_64x64x128_256t_1m1n1k_unalign_gemm",
                 {64, 64, 128}, {1, 2, 1}),
         "kernel 0: b16_nt_64x64x128_256t_1m1n1k_unalign_gemm works on 64x64x128 tiles in widths 1m1n1k, not the "
         "entry's 64x64x128 in 1m2n1k"},
        {builtin("builtin_align_not_multiple", "fp32", "fp32", "fp32", "nn", b32Wide, {64, 64, 64}, {6, 1, 1}),
         "kernel 0: " + b32Wide + " works on 64x64x64 tiles in widths 4m1n1k, not the entry's 64x64x64 in 6m1n1k"},
        {swizzled, "row 0: swizzle 30 gives a launch grid of more than 4294967295 blocks along x"},
        {builtin("builtin_width_zero", "fp32", "fp32", "fp32", "nn", "b32_nn_64x64x64_256t_0m1n1k_unalign_gemm",
                 {64, 64, 64}, {1, 1, 1}),
         "kernel 0: b32_nn_64x64x64_256t_0m1n1k_unalign_gemm works on 64x64x64 tiles in widths 0m1n1k, not the "
         "entry's 64x64x64 in 1m1n1k"},
    };
    std::ostringstream file;
    for (size_t i = 0; i < std::size(cases); ++i) {
        TuningEntry e = cases[i].entry;
        if (e.size[0] == 64) e.size[0] = 8 * int(i + 1);  // a size of its own
        file << e;
    }
    const std::string path = write(file.str());
    zqtest::LogCapture capture;
    auto lib = load(path);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.entry.name);
        EXPECT_EQ(logged(capture, 3, "Kernsel: Wrong data format in problem type " + c.entry.name + "!\n"),
                  !c.why.empty());
        if (!c.why.empty()) {
            EXPECT_TRUE(logged(capture, 3, "Kernsel: customer data <" + path + ">, problem type " + c.entry.name +
                                               ": " + c.why + "\n"));
            continue;
        }
        const GemmProblem::ProbType type{false,
                                         Char2Operation(c.entry.transA),
                                         Char2Operation(c.entry.transB),
                                         Str2DataType(c.entry.a),
                                         Str2DataType(c.entry.b),
                                         Str2DataType(c.entry.c),
                                         Str2ComputeType(c.entry.compute),
                                         true};
        const auto& sizes = lib->customerProblemMap().at(type);
        EXPECT_EQ(sizes.at({8 * int(i + 1), 64, 1, 64})->kernelName(), c.entry.kernel);
    }
}

// Rows written the usual way are read without the YAML parser; every other
// form goes through it. Both readings must give the same maps and the same log.
TEST_F(TuningFile, LiftedRowsReadAsTheYamlParserReadsThem) {
    // A kernel that fits single-precision data computed in `compute`.
    auto kernelName = [](const std::string& compute) {
        return "zqblas__Zqk_sgemm_nn_8x8x8_1m1n1k_64t_fp32_fp32_" + compute + "_sb_1_0";
    };
    auto kernels = [&](const std::string& compute) {
        return "  Kernels:\n    - {KernelName: " + kernelName(compute) +
               ", FullKernel: true, BlockSize: 64, TileM: 8, TileN: 8, TileK: 8, AlignM: 1, AlignN: 1, AlignK: 1, "
               "KernelLanguage: ASM, SplitkType: 0}\n";
    };
    auto entry = [&](const std::string& name, const char* compute, const std::string& body) {
        return name + ":\n  OperationType: gemm\n  DataTypeA: fp32\n  DataTypeB: fp32\n  DataTypeC: fp32\n"
                      "  ComputeType: " + compute + "\n  TransposeA: n\n  TransposeB: n\n  UseBeta: true\n"
                      "  Batched: false\n" + body;
    };
    const std::string text =
        entry("forms", "fp32", kernels("fp32") + "  ProblemMap:\n"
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
                                     kernels("tf32")) +
        entry("fraction", "fp64", kernels("fp64") + "  ProblemMap:\n    - [1, 2, 1, 3, 0, 0, 0, 1]\n"
                                            "    - [2, 2.5, 1, 3, 0, 0, 0, 1]\n    - [3, 2, 1, 3, 0, 0, 0, 1]\n") +
        entry("overflow", "fp16", kernels("fp16") + "  ProblemMap:\n    - [2147483648, 2, 1, 3, 0, 0, 0, 1]\n") +
        entry("short", "i32", kernels("i32") + "  ProblemMap:\n    - [1, 2, 1, 3, 0, 0, 0, 1]\n    - [1, 2, 1, 3, 0, 0, 0]\n");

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
    EXPECT_EQ(fast.solutions.at("68 1 2 1 3"), kernelName("fp32") + ",1_1_1");  // the later row of a size replaces the earlier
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
    - {KernelName: zqblas__Zqk_bf16gemm_nn_64x64x64_1m1n1k_128t_bf16_bf16_fp32_sb_1_0, FullKernel: true, BlockSize: 128, TileM: 64, TileN: 64, TileK: 64, AlignM: 1, AlignN: 1, AlignK: 1, KernelLanguage: ASM, SplitkType: 0}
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
    EXPECT_EQ(rows.at({4096, 4096, 1, 4096})->kernelName(),
              "zqblas__Zqk_bf16gemm_nn_64x64x64_1m1n1k_128t_bf16_bf16_fp32_sb_1_0");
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
    std::ostringstream file;
    for (const Case& c : cases)
        file << TuningEntry{c.entry, "fp32", "fp32", "fp32", "fp32", c.transA, c.transB, c.kernel, c.builtin,
                            c.splitk, {128, 64, 32}, {1, 1, 1}, {c.m, c.n, 1, c.k}, 4};
    zqtest::LogCapture capture;
    std::string path;
    zqblasLtHandle_t handle = firstHandleReading(file.str(), path);
    ASSERT_NE(handle, nullptr);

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
