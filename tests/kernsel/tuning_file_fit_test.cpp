// A user tuning file whose entries name kernels that fit their problem types
// or do not, over the roads a tuning file can choose (module kernels whole,
// ATOMIC, REDUCTION and FUSE; built-in kernels whole and for a reduction) and
// the type configurations the selector serves. An entry whose kernel does not
// fit is refused when the file is read, and the product of its shape comes out
// as without the entry; an entry whose kernel fits is used. In and out of
// place, against a double loop; under the sanitizers nothing is read past an
// operand. Runs in a process of its own (see CMakeLists): the first handle
// reads the file.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <zq_runtime.h>
#include <zqblasLt.h>

#include "gemm/gemm_test_support.h"
#include "kernsel/type_text.h"
#include "support/log_lines.h"
#include "tuning_file_support.h"

namespace {

using namespace gemm_test;

struct Case;
using Runner = void (*)(zqblasLtHandle_t, const Case&, bool inPlace);

// A type configuration: the tuning file's words, the matmul's types and the
// product's C++ types (A and B, C and D, scalars).
struct Types {
    const char* a;
    const char* c;
    const char* compute;
    zqblasComputeType_t computeType;
    tovaDataType_t scaleType;
    Runner run;
};

struct Case {
    const char* entry;
    const Types& types;
    char transA, transB;
    std::string kernel;  // a module kernel's name, or a built-in kernel's launch-map key
    bool builtin;
    int splitk;
    int m, n, k;
    bool fits;
    std::array<int, 3> tile = {64, 64, 64};
    std::array<int, 3> align = {1, 1, 1};
    int swizzle = 0, direction = 0;
};

template <class T>
tovaDataType_t code() {
    if constexpr (std::is_same_v<T, float>) return R_32F;
    else if constexpr (std::is_same_v<T, double>) return R_64F;
    else if constexpr (std::is_same_v<T, float2>) return C_32F;
    else if constexpr (std::is_same_v<T, double2>) return C_64F;
    else if constexpr (std::is_same_v<T, __half>) return R_16F;
    else if constexpr (std::is_same_v<T, __tova_bfloat16>) return R_16BF;
    else if constexpr (std::is_same_v<T, signed char>) return R_8I;
    else return R_32I;
}

zqblasOperation_t op(char letter) { return Kernsel::Char2Operation(letter); }

// D = alpha * op(A) * op(B) + beta * C through zqblasLtMatmul, checked against
// the reference; D is C in place. Leading dimensions are even and the
// operands dense behind them, as the selector's in-place road takes them.
template <class Ti, class To, class Tc>
void runProduct(zqblasLtHandle_t handle, const Case& c, bool inPlace) {
    const zqblasOperation_t opA = op(c.transA), opB = op(c.transB);
    const int rowsA = opA == ZQBLAS_OP_N ? c.m : c.k, colsA = opA == ZQBLAS_OP_N ? c.k : c.m;
    const int rowsB = opB == ZQBLAS_OP_N ? c.k : c.n, colsB = opB == ZQBLAS_OP_N ? c.n : c.k;
    const Layout al{rowsA, 0, 0}, bl{rowsB, 0, 0}, cl{c.m, 0, 0};
    const Layout dl = inPlace ? cl : Layout{c.m + 2, 0, 0};
    const auto A = random_values<Ti>(size_t(rowsA) * colsA, 1), B = random_values<Ti>(size_t(rowsB) * colsB, 2);
    const auto C = random_values<To>(size_t(c.m) * c.n, 3);
    const size_t dCount = size_t(dl.ld) * c.n;
    DeviceArray<Ti> dA(A), dB(B);
    DeviceArray<To> dC(C), dD(inPlace ? 1 : dCount, from_double<To>(9.0));
    To* D = inPlace ? dC.get() : dD.get();
    const Tc alpha = from_double<Tc>(is_integer_element<Tc> ? cd(2) : cd(1.25, 0.5));
    const Tc beta = from_double<Tc>(is_integer_element<Tc> ? cd(3) : cd(0.5, -0.25));

    zqblasLtMatmulDesc_t desc = nullptr;
    ASSERT_EQ(zqblasLtMatmulDescCreate(&desc, c.types.computeType, c.types.scaleType), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_TRANSA, &opA, sizeof opA),
              ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zqblasLtMatmulDescSetAttribute(desc, ZQBLASLT_MATMUL_DESC_TRANSB, &opB, sizeof opB),
              ZQBLAS_STATUS_SUCCESS);
    zqblasLtMatrixLayout_t la = nullptr, lb = nullptr, lc = nullptr, ld = nullptr;
    ASSERT_EQ(zqblasLtMatrixLayoutCreate(&la, code<Ti>(), rowsA, colsA, al.ld), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zqblasLtMatrixLayoutCreate(&lb, code<Ti>(), rowsB, colsB, bl.ld), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zqblasLtMatrixLayoutCreate(&lc, code<To>(), c.m, c.n, cl.ld), ZQBLAS_STATUS_SUCCESS);
    ASSERT_EQ(zqblasLtMatrixLayoutCreate(&ld, code<To>(), c.m, c.n, dl.ld), ZQBLAS_STATUS_SUCCESS);
    // Room for the partial results of any split of these products.
    constexpr size_t kWorkspaceBytes = size_t(1) << 20;
    void* workspace = nullptr;
    ASSERT_EQ(zqMalloc(&workspace, kWorkspaceBytes), zqSuccess);

    zqtest::LogCapture capture;
    EXPECT_EQ(zqblasLtMatmul(handle, desc, &alpha, dA.get(), la, dB.get(), lb, &beta, dC.get(), lc, D, ld, nullptr,
                             workspace, kWorkspaceBytes, nullptr),
              ZQBLAS_STATUS_SUCCESS);
    EXPECT_EQ(logged(capture, 1, "Kernsel: found solution in customized data\n"), c.fits);
    // ... and the operands suit it: its own kernel is launched, not the default one.
    if (c.fits) {
        EXPECT_TRUE(zqtest::logged_prefix(capture, "Kernsel found best solution: Kernel name: " + c.kernel + ","));
    }
    const std::vector<To> result = inPlace ? dC.download() : dD.download();
    if constexpr (std::is_same_v<Ti, To> && std::is_same_v<To, Tc>)
        expect_product(result, dl, opA, opB, c.m, c.n, c.k, 1, widen(alpha), A, al, B, bl, widen(beta), C, cl);
    else
        expect_product<Ti, To>(result, dl, opA, opB, c.m, c.n, c.k, 1, widen(alpha), A, al, B, bl, widen(beta), C,
                               cl, mixed_rounding<Ti, To>());

    zqFree(workspace);
    for (zqblasLtMatrixLayout_t l : {la, lb, lc, ld}) zqblasLtMatrixLayoutDestroy(l);
    zqblasLtMatmulDescDestroy(desc);
}

const Types kF32{"fp32", "fp32", "fp32", ZQBLAS_COMPUTE_32F, R_32F, &runProduct<float, float, float>};
const Types kF64{"fp64", "fp64", "fp64", ZQBLAS_COMPUTE_64F, R_64F, &runProduct<double, double, double>};
const Types kC32{"fp32c", "fp32c", "fp32", ZQBLAS_COMPUTE_32F, C_32F, &runProduct<float2, float2, float2>};
const Types kC64{"fp64c", "fp64c", "fp64", ZQBLAS_COMPUTE_64F, C_64F, &runProduct<double2, double2, double2>};
const Types kH16{"fp16", "fp16", "fp16", ZQBLAS_COMPUTE_16F, R_16F, &runProduct<__half, __half, __half>};
const Types kH32{"fp16", "fp16", "fp32", ZQBLAS_COMPUTE_32F, R_32F, &runProduct<__half, __half, float>};
const Types kHS{"fp16", "fp32", "fp32", ZQBLAS_COMPUTE_32F, R_32F, &runProduct<__half, float, float>};
const Types kB16{"bf16", "bf16", "fp32", ZQBLAS_COMPUTE_32F, R_32F,
                 &runProduct<__tova_bfloat16, __tova_bfloat16, float>};
const Types kBS{"bf16", "fp32", "fp32", ZQBLAS_COMPUTE_32F, R_32F, &runProduct<__tova_bfloat16, float, float>};
const Types kI32{"i8", "i32", "i32", ZQBLAS_COMPUTE_32I, R_32I, &runProduct<signed char, int, int>};
const Types kIS{"i8", "fp32", "fp32", ZQBLAS_COMPUTE_32F, R_32F, &runProduct<signed char, float, float>};

// A tile kernel of the module: family word, operations, element tags and split-k digit.
std::string tile(const char* family, const char* ops, const char* tags, int split) {
    return Kernsel::concatenate("zqblas__Zqk_", family, "gemm_", ops, "_64x64x32_1m1n1k_256t_", tags, "_sb_1_", split);
}

kernsel_test::TuningEntry entryOf(const Case& c) {
    return {c.entry, c.types.a, c.types.a, c.types.c, c.types.compute, c.transA, c.transB, c.kernel, c.builtin,
            c.splitk, c.tile, c.align, {c.m, c.n, 1, c.k}, c.splitk == 0 ? 1 : 4, c.swizzle, c.direction};
}

TEST(TuningFileFit, DISABLED_KernelsThatDoNotFitTheirProblemNeverRun) {
    const Case cases[] = {
        // Scalars of another size: the launch was refused after D = beta * C.
        {"f32_atomic_dgemm", kF32, 'n', 'n', tile("d", "nn", "fp64_fp64_fp64", 1), false, 1, 96, 80, 128, false},
        {"f32_atomic", kF32, 'n', 'n', tile("s", "nn", "fp32_fp32_fp32", 1), false, 1, 88, 72, 128, true},
        {"f32_reduction_builtin", kF32, 't', 'n', "b32_tn_64x64x64_256t_1m1n1k_unalign_gemm", true, 2, 80, 72, 96,
         true},
        // A tile larger than the built-in kernel's leaves part of D unwritten.
        {"f32_builtin_tile", kF32, 'n', 't', "b32_nt_64x64x64_256t_1m1n1k_unalign_gemm", true, 0, 130, 72, 64, false,
         {128, 128, 64}},
        // ... and one of width 4 along m leaves the rows past a multiple of 4 unwritten.
        {"f32_builtin_rows", kF32, 'n', 'n', "b32_nn_64x64x64_256t_4m1n1k_unalign_gemm", true, 0, 66, 40, 64, false,
         {64, 64, 64}, {4, 1, 1}},
        {"f32_builtin_width", kF32, 'n', 'n', "b32_nn_64x64x64_256t_4m1n1k_unalign_gemm", true, 0, 68, 40, 64, true,
         {64, 64, 64}, {4, 1, 1}},
        {"f64_plain_sgemm", kF64, 'n', 'n', tile("s", "nn", "fp32_fp32_fp32", 0), false, 0, 64, 56, 48, false},
        {"f64_atomic", kF64, 't', 'n', tile("d", "tn", "fp64_fp64_fp64", 1), false, 1, 72, 56, 96, true},
        {"c64_atomic_cgemm", kC64, 'n', 'n', tile("c", "nn", "fp32c_fp32c_fp32", 1), false, 1, 48, 40, 96, false},
        {"c64_plain", kC64, 'n', 't', tile("z", "nt", "fp64c_fp64c_fp64", 0), false, 0, 40, 48, 56, true},
        // Scalars of the same size: the launch ran and read the operands as other types.
        {"c32_plain_dgemm", kC32, 'n', 'n', tile("d", "nn", "fp64_fp64_fp64", 0), false, 0, 56, 40, 48, false},
        {"c32_reduction", kC32, 't', 'n', tile("c", "tn", "fp32c_fp32c_fp32", 2), false, 2, 40, 56, 96, true},
        {"h16_plain_builtin_b32", kH16, 'n', 'n', "b32_nn_64x64x64_256t_1m1n1k_unalign_gemm", true, 0, 64, 48, 64,
         false},
        {"h16_reduction", kH16, 'n', 't', tile("h", "nt", "fp16_fp16_fp16", 2), false, 2, 48, 64, 64, true},
        {"h32_fused_sgemm", kH32, 'n', 'n', tile("s", "nn", "fp32_fp32_fp32", 3), false, 3, 64, 40, 64, false},
        {"h32_fused", kH32, 't', 'n', tile("h", "tn", "fp16_fp16_fp32", 3), false, 3, 40, 64, 64, true},
        {"hs_atomic_sgemm", kHS, 'n', 'n', tile("s", "nn", "fp32_fp32_fp32", 1), false, 1, 56, 48, 64, false},
        {"hs_atomic", kHS, 'n', 'n', tile("h", "nn", "fp16_fp32_fp32", 1), false, 1, 48, 56, 64, true},
        {"b16_fused_sgemm", kB16, 'n', 'n', tile("s", "nn", "fp32_fp32_fp32", 3), false, 3, 64, 56, 64, false},
        {"b16_reduction_builtin", kB16, 'n', 't', "b16_nt_64x64x128_256t_2m2n1k_unalign_gemm", true, 2, 56, 64, 64,
         true, {64, 64, 128}, {2, 2, 1}},
        {"bs_reduction_sgemm", kBS, 't', 't', tile("s", "tt", "fp32_fp32_fp32", 2), false, 2, 40, 40, 64, false},
        {"bs_plain_full", kBS, 'n', 'n', "zqblas__Zqk_bf16gemm_full_1m1n1k_256t_256_64x64_NN_SS", false, 0, 40, 48,
         64, true},
        {"i32_reduction_sgemm", kI32, 't', 'n', tile("s", "tn", "fp32_fp32_fp32", 2), false, 2, 48, 40, 64, false},
        {"i32_reduction", kI32, 't', 'n', tile("i8", "tn", "i8_i32_i32", 2), false, 2, 40, 48, 64, true},
        {"is_plain_sgemm", kIS, 'n', 'n', tile("s", "nn", "fp32_fp32_fp32", 0), false, 0, 48, 48, 64, false},
        {"is_plain_builtin", kIS, 't', 'n', "b8_tn_64x64x256_256t_1m1n4k_unalign_gemm", true, 0, 56, 40, 64, true,
         {64, 64, 256}, {1, 1, 4}},
        // Built-in entries whose geometry differs from the kernel's name but
        // whose launch computes all of D: a K tile an unsplit launch never
        // reads; smaller tiles, swapped and swizzled (the grid has more blocks
        // than tiles); alignments that are multiples of the widths and test
        // the operands as the widths do (capped at two 16-bit elements; alignM
        // of tn tests only C, capped at one 32-bit element; alignK of nt tests
        // nothing and slices k in multiples of 8).
        {"h32_builtin_tile_k", kH32, 't', 't', "b16_tt_64x64x128_256t_1m1n2k_unalign_gemm", true, 0, 72, 40, 160,
         true, {64, 64, 64}, {1, 1, 2}},
        {"b16_builtin_align_capped", kB16, 'n', 'n', "b16_nn_64x64x128_256t_2m1n2k_unalign_gemm", true, 0, 68, 40,
         130, true, {64, 64, 128}, {4, 1, 2}},
        {"f32_builtin_small_tile", kF32, 'n', 't', "b32_nt_64x64x64_256t_1m1n1k_unalign_gemm", true, 0, 140, 72, 64,
         true, {32, 16, 64}, {1, 1, 1}, 1, 1},
        {"i32_builtin_align_c_only", kI32, 't', 'n', "b8_tn_64x64x256_256t_1m1n4k_unalign_gemm", true, 0, 42, 40, 64,
         true, {64, 64, 256}, {2, 1, 4}},
        {"bs_reduction_builtin_align_k", kBS, 'n', 't', "b16_nt_64x64x128_256t_2m2n1k_unalign_gemm", true, 2, 56, 64,
         72, true, {64, 64, 128}, {2, 2, 8}},
    };
    std::ostringstream file;
    for (const Case& c : cases) file << entryOf(c);
    zqtest::LogCapture capture;
    std::string path;
    zqblasLtHandle_t handle = kernsel_test::firstHandleReading(file.str(), path);
    ASSERT_NE(handle, nullptr);

    for (const Case& c : cases)
        EXPECT_EQ(logged(capture, 3, Kernsel::concatenate("Kernsel: Wrong data format in problem type ", c.entry,
                                                          "!\n")),
                  !c.fits)
            << c.entry;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(inPlace ? "in place" : "out of place");
            c.types.run(handle, c, inPlace);
        }
    }
    zqblasLtDestroy(handle);
}

}  // namespace
