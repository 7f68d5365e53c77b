// The vector-width rule of the unaligned GEMM kernels and the names, grids and
// descriptors of the 16-bit chooser.
#include <gtest/gtest.h>

#include <zq_testing.h>

#include <cstring>
#include <string>
#include <vector>

#include "gemm/unaligned/unaligned_chooser.h"
#include "gemm/unaligned/unaligned_widths.h"
#include "gemm/reference/reference_gemm_support.h"

namespace {

using zqblas::unaligned::OperandTest;
using zqblas::unaligned::Pair;
using zqblas::unaligned::WidthProblem;
using zqblas::unaligned::WidthRule;

// OP_C gives the same tags as OP_T in the tests below (C, C reads as tt), and a cast of 3 stands
// for a code outside these three.
constexpr zqblasOperation_t N = ZQBLAS_OP_N, T = ZQBLAS_OP_T, C = ZQBLAS_OP_C;

// Addresses for the operand tests; never dereferenced.
const void* at(uintptr_t address) { return reinterpret_cast<const void*>(address); }

// The first number caps the width in elements, and the two tests after it cover the inputs and
// then C and D. words16 rejects a 16-bit operand that is off a 4-byte boundary: an offset of 1
// element or an address of 0x1002 fails.
const WidthRule kB16Half{8, OperandTest::words16, OperandTest::words16};
// C and D go untested because their float elements are four bytes each, so no element offset can
// move them off a 4-byte boundary.
const WidthRule kB16Float{8, OperandTest::words16, OperandTest::none};
// The cap of 16 one-byte elements spans 16 bytes, like 8 halves or 4 floats. For words8 an offset
// of 2 fails and an offset of 4 passes.
const WidthRule kB8{16, OperandTest::words8, OperandTest::none};
// With both tests off, even the address 0x1001 keeps the full widths; sizes and leading dimensions
// alone decide.
const WidthRule kB32{4, OperandTest::none, OperandTest::none};

// Builds a problem that passes the operand tests as it stands, so that a table row fails only
// through what it changes. Offsets, strides, batch count and slices keep the defaults of
// WidthProblem.
WidthProblem problem(zqblasOperation_t a, zqblasOperation_t b, int m, int n, int k, int lda, int ldb, int ldc,
                     int ldd) {
    WidthProblem p;
    p.opA = a, p.opB = b, p.m = m, p.n = n, p.k = k, p.lda = lda, p.ldb = ldb, p.ldc = ldc, p.ldd = ldd;
    // The four bases are multiples of 0x1000, hence of 4, so only an offset, a stride or a
    // replaced address can break alignment.
    p.A.address = at(0x1000), p.B.address = at(0x2000), p.C.address = at(0x3000), p.D.address = at(0x4000);
    return p;
}

// Folds the whole result into one string, such as "nn 8m1n8k", so that a row checks the operation
// pair and the three widths in one comparison.
std::string triple(const WidthProblem& p, const WidthRule& rule) {
    const auto w = zqblas::unaligned::vector_widths(p, rule);
    // An empty result means the operations form no known pair; it differs from a failed width
    // test, which still yields a pair with widths of 1.
    if (!w) return "none";
    return std::string(zqblas::unaligned::pair_tag(w->pair)) + " " + std::to_string(w->vm) + "m" +
           std::to_string(w->vn) + "n" + std::to_string(w->vk) + "k";
}

// The result is the exponent of the largest power of two that divides the value, limited by the
// cap: 36 = 4 * 9 gives 2, and 1024 under a cap of 4 stops at 2. Zero is divisible by every power
// and so reaches the cap, and the sign does not matter: -12 gives 2.
TEST(UnalignedWidths, CappedExponent) {
    EXPECT_EQ(zqblas::unaligned::capped_exponent(36, 8), 2);
    EXPECT_EQ(zqblas::unaligned::capped_exponent(0, 8), 3);
    EXPECT_EQ(zqblas::unaligned::capped_exponent(0, 16), 4);
    EXPECT_EQ(zqblas::unaligned::capped_exponent(-12, 16), 2);
    EXPECT_EQ(zqblas::unaligned::capped_exponent(7, 4), 0);
    EXPECT_EQ(zqblas::unaligned::capped_exponent(1024, 4), 2);
}

// The tag follows the dimension that runs along each leading dimension: m for A and k for B in nn,
// m and n in nt, k and n in tt. In tn both inputs run along k, and m, which then matters only for
// C and D, is capped at 4. The remaining dimension stays at 1, so tt gives 1m8n8k.
TEST(UnalignedWidths, RuleEdgeCases) {
    // A failed leading-dimension or operand test drops all three widths to 1 instead of narrowing
    // one. With k = 64 the k width is 8, and ldb 36 = 4 * 9 is not a multiple of 8, so the answer
    // is 1m1n1k and not a width of 4.
    struct Row {
        const char* what;
        WidthProblem p;
        WidthRule rule;
        const char* want;
    };
    // The problem is taken by value, so a tweak changes a copy and the shared base problem stays
    // the same for the next row.
    auto with = [](WidthProblem p, auto tweak) {
        tweak(p);
        return p;
    };
    const WidthProblem nn64 = problem(N, N, 64, 64, 64, 64, 64, 64, 64);
    // With slices, the last one holds k - (count - 1) * length and limits only the k width. 60 in
    // 3 x 24 leaves 12 and gives 4k. The result is not always the smaller power of two: 50 in 3 x
    // 20 leaves 10, which is divisible by 2, yet gives 1k, and an 8-bit 2 x 16 with a last slice
    // of 8 also gives 1k. Strides count only when the batch has more than one entry, since a
    // single entry never steps by them.
    const std::vector<Row> rows = {
        {"NN all 64", nn64, kB16Half, "nn 8m1n8k"},
        {"TN caps m at 4", problem(T, N, 64, 8, 16, 16, 24, 12, 4), kB16Half, "tn 4m1n8k"},
        {"ldb 36 fails the k test", with(nn64, [](WidthProblem& p) { p.ldb = 36; }), kB16Half, "nn 1m1n1k"},
        {"TT does not test ldc, ldd", problem(T, T, 5, 16, 24, 24, 16, 7, 7), kB16Half, "tt 1m8n8k"},
        {"ldc, ldd 0 pass", with(nn64, [](WidthProblem& p) { p.ldc = p.ldd = 0; }), kB16Half, "nn 8m1n8k"},
        {"odd stride, batch 1", with(nn64, [](WidthProblem& p) { p.A.stride = 7; }), kB16Half, "nn 8m1n8k"},
        {"odd stride, batch 2", with(nn64, [](WidthProblem& p) { p.A.stride = 7, p.batch_count = 2; }), kB16Half,
         "nn 1m1n1k"},
        {"odd C offset, float C", with(nn64, [](WidthProblem& p) { p.C.offset = 1; }), kB16Float, "nn 8m1n8k"},
        {"odd C offset, half C", with(nn64, [](WidthProblem& p) { p.C.offset = 1; }), kB16Half, "nn 1m1n1k"},
        {"odd D offset, half D, TT", with(problem(T, T, 5, 16, 24, 24, 16, 7, 7),
                                          [](WidthProblem& p) { p.D.offset = 3; }),
         kB16Half, "tt 1m1n1k"},
        {"A 2 bytes past a multiple of 4", with(nn64, [](WidthProblem& p) { p.A.address = at(0x1002); }),
         kB16Half, "nn 1m1n1k"},
        {"slices 3 x 24, last 12", with(nn64, [](WidthProblem& p) { p.k = 60, p.slice_count = 3, p.slice_length = 24; }),
         kB16Half, "nn 8m1n4k"},
        {"slices 3 x 20, last 10", with(nn64, [](WidthProblem& p) { p.k = 50, p.slice_count = 3, p.slice_length = 20; }),
         kB16Half, "nn 8m1n1k"},
        {"8-bit: A offset 2", with(nn64, [](WidthProblem& p) { p.A.offset = 2; }), kB8, "nn 1m1n1k"},
        {"8-bit: A offset 4", with(nn64, [](WidthProblem& p) { p.A.offset = 4; }), kB8, "nn 16m1n16k"},
        {"8-bit: slices 2 x 16, last 8",
         with(nn64, [](WidthProblem& p) { p.k = 24, p.slice_count = 2, p.slice_length = 16; }), kB8, "nn 16m1n1k"},
        {"32-bit: no operand test",
         with(nn64, [](WidthProblem& p) { p.A.address = at(0x1001), p.B.offset = 3, p.batch_count = 2, p.C.stride = 5; }),
         kB32, "nn 4m1n4k"},
        {"pointer arrays: nothing tested",
         with(nn64, [](WidthProblem& p) { p.pointer_arrays = true, p.A.offset = 3, p.batch_count = 2, p.B.stride = 7; }),
         kB16Half, "nn 8m1n8k"},
        {"OP_C counts as OP_T", problem(C, C, 5, 16, 24, 24, 16, 7, 7), kB16Half, "tt 1m8n8k"},
        {"N, C is N, T", problem(N, C, 40, 24, 7, 40, 24, 40, 40), kB16Half, "nt 8m8n1k"},
        {"operation code 3", problem(static_cast<zqblasOperation_t>(3), N, 64, 64, 64, 64, 64, 64, 64), kB16Half,
         "none"},
    };
    // The row's description is printed on failure, because all rows share this one assertion.
    for (const Row& r : rows) EXPECT_EQ(triple(r.p, r.rule), r.want) << r.what;
}

// ---- the 16-bit chooser
zqblas::unaligned::ChooserCall call(zqblasOperation_t a, zqblasOperation_t b, int m, int n, int k, int lda, int ldb,
                                    int ldc, int ldd) {
    // One batch entry and one slice. The empty braces zero the launch parameters, so offsets,
    // strides and Kslice start at 0 and a test sets only those it needs.
    zqblas::unaligned::ChooserCall c{nullptr, a, b, 1, ZQBLAS_COMPUTE_32F, 1, {}};
    auto& p = c.params;
    p.M = m, p.N = n, p.K = k, p.Lda = lda, p.Ldb = ldb, p.Ldc = ldc, p.Ldd = ldd;
    p.A = at(0x1000), p.B = at(0x2000), p.C = at(0x3000), p.D = const_cast<void*>(at(0x4000));
    return c;
}

// The default is the pointer-array form, which tests no operand. A test that wants offsets and
// strides to matter must pass false for batched.
std::string name(const zqblas::unaligned::ChooserCall& c, tovaDataType_t out = R_16BF, bool batched = true) {
    return zqblas::unaligned::plan_launch(c, zqblas::unaligned::b16_family(R_16BF, out, batched)).name;
}

TEST(UnalignedChoosers, B16Names) {
    const auto nn = call(N, N, 48, 48, 96, 48, 96, 48, 48);
    EXPECT_EQ(name(nn), "b16_nn_64x64x128_256t_8m1n8k_unalign_gemm");
    auto ldc50 = nn;
    // C and D need a multiple of 4 here, and 50 leaves 2, so all widths fall to 1.
    ldc50.params.Ldc = 50;
    EXPECT_EQ(name(ldc50), "b16_nn_64x64x128_256t_1m1n1k_unalign_gemm");
    auto ld52 = nn;
    // 52 is a multiple of 4 but not of 8, and the m width still stays at 8: the test on ldc and
    // ldd asks for no more than 4.
    ld52.params.Ldc = ld52.params.Ldd = 52;
    EXPECT_EQ(name(ld52), "b16_nn_64x64x128_256t_8m1n8k_unalign_gemm");
    EXPECT_EQ(name(call(N, T, 40, 24, 7, 40, 24, 40, 40)), "b16_nt_64x64x128_256t_8m8n1k_unalign_gemm");
    EXPECT_EQ(name(call(T, N, 32, 8, 64, 64, 64, 32, 32)), "b16_tn_64x64x128_256t_4m1n8k_unalign_gemm");
    EXPECT_EQ(name(call(T, T, 8, 16, 32, 32, 16, 9, 9)), "b16_tt_64x64x128_256t_1m8n8k_unalign_gemm");
    EXPECT_EQ(name(call(C, C, 8, 16, 32, 32, 16, 9, 9)), "b16_tt_64x64x128_256t_1m8n8k_unalign_gemm");
    EXPECT_EQ(name(call(N, C, 40, 24, 7, 40, 24, 40, 40)), "b16_nt_64x64x128_256t_8m8n1k_unalign_gemm");
    EXPECT_EQ(name(call(static_cast<zqblasOperation_t>(3), N, 48, 48, 96, 48, 96, 48, 48)), "");

    // Offsets 3 and strides 7: pointer arrays test no operand, the strided form does.
    auto odd = nn;
    odd.params.OffsetA = odd.params.OffsetB = odd.params.OffsetC = odd.params.OffsetD = 3;
    odd.params.StrideA = odd.params.StrideB = odd.params.StrideC = odd.params.StrideD = 7;
    // A second batch entry is needed for the strides of 7 to count at all.
    odd.batchCount = 2;
    EXPECT_EQ(name(odd), "b16_nn_64x64x128_256t_8m1n8k_unalign_gemm");
    EXPECT_EQ(name(odd, R_16BF, false), "b16_nn_64x64x128_256t_1m1n1k_unalign_gemm");

    // Half output tests C and D, float output does not.
    auto offc = nn;
    offc.params.OffsetC = 1;
    EXPECT_EQ(name(offc, R_16BF, false), "b16_nn_64x64x128_256t_1m1n1k_unalign_gemm");
    EXPECT_EQ(name(offc, R_32F, false), "b16_nn_64x64x128_256t_8m1n8k_unalign_gemm");
}

TEST(UnalignedChoosers, GridAndSlices) {
    // m = 65 needs two 64-wide tiles and n = 64 fits in one, so the grid is 2 x 1. Without slices,
    // z is the batch count.
    auto c = call(N, N, 65, 64, 96, 72, 96, 72, 72);
    c.batchCount = 3;
    auto plan = zqblas::unaligned::plan_launch(c, zqblas::unaligned::b16_family(R_16F, R_16F, false));
    EXPECT_EQ(plan.grid.x, 2u);
    EXPECT_EQ(plan.grid.y, 1u);
    EXPECT_EQ(plan.grid.z, 3u);
    EXPECT_EQ(plan.splitk, ZQBLASLT_SPLITK_NONE);

    // Three slices of 40 with a last slice of 20: z counts slices, Vk 4.
    c = call(N, N, 64, 64, 100, 64, 104, 64, 64);
    // 100 = 40 + 40 + 20. A slice of 40 would allow a k width of 8, but the last slice of 20
    // allows only 4.
    c.splitkNum = 3, c.params.Kslice = 40, c.batchCount = 1;
    plan = zqblas::unaligned::plan_launch(c, zqblas::unaligned::b16_family(R_16F, R_32F, false));
    EXPECT_EQ(plan.name, "b16_nn_64x64x128_256t_8m1n4k_unalign_gemm");
    EXPECT_EQ(plan.grid.z, 3u);
    EXPECT_EQ(plan.splitk, ZQBLASLT_SPLITK_REDUCTION);
}

// The 32-bit, 8-bit and fp8 choosers: one rule, their caps and operand tests.
TEST(UnalignedChoosers, NamesOfTheOtherFamilies) {
    using zqblas::unaligned::ChooserCall;
    using zqblas::unaligned::ChooserFamily;
    // The false argument selects the strided form, where operand tests could apply; the b32 rows
    // show that this family has none.
    const auto b32 = zqblas::unaligned::b32_family(false);
    const auto b8 = zqblas::unaligned::b8_family(R_32I, false);
    const auto b8_arrays = zqblas::unaligned::b8_family(R_32F, true);
    // The two scale modes form the end of the kernel name: VEC128 with VEC128 gives 1D1D, and
    // BLK128x128 with VEC128 gives 2D1D. The reversed mix and a pair of NONE have no kernel and
    // give an empty name.
    const auto f8_1d = zqblas::unaligned::fp8_scale_family(R_16BF, ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F,
                                                           ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F);
    // Float output lifts the test on C, so a C offset of 1 keeps 16k, but A is still tested and an
    // offset of 2 gives 1k.
    const auto f8_1d_float = zqblas::unaligned::fp8_scale_family(R_32F, ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F,
                                                                 ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F);
    const auto f8_2d = zqblas::unaligned::fp8_scale_family(R_16BF, ZQBLASLT_MATMUL_MATRIX_SCALE_BLK128x128_32F,
                                                           ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F);
    auto with = [](ChooserCall c, auto tweak) {
        tweak(c);
        return c;
    };
    auto slices = [](int count, int length) {
        // The inner lambda captures by value because it outlives the call that made it; references
        // to count and length would dangle.
        return [=](ChooserCall& c) { c.splitkNum = count, c.params.Kslice = length; };
    };
    const ChooserCall nn48 = call(N, N, 48, 48, 96, 48, 96, 48, 48);
    // Base of the fp8 rows. Their fallback is 4m1n1k, not 1m1n1k: ldc 66 is no multiple of 4, and
    // yet the name keeps 4m and loses only the k width.
    const ChooserCall tn64 = call(T, N, 64, 64, 256, 256, 256, 64, 64);
    struct Row {
        const char* what;
        ChooserCall c;
        ChooserFamily f;
        const char* want;
    };
    // Each family has its own cap and k tile, so one shape gives different names: nn48 is 4m1n4k
    // in b32 and 16m1n16k in b8. Leading dimensions are tested against the chosen width: fp8 with
    // k = 256 picks 16, and lda 264 = 16 * 16 + 8 fails, while k = 200 = 8 * 25 picks 8 from the
    // start and passes.
    const std::vector<Row> rows = {
        {"b32 NN", nn48, b32, "b32_nn_64x64x64_256t_4m1n4k_unalign_gemm"},
        {"b32 ldc 50", with(nn48, [](ChooserCall& c) { c.params.Ldc = 50; }), b32,
         "b32_nn_64x64x64_256t_1m1n1k_unalign_gemm"},
        {"b32 no operand test",
         with(nn48, [](ChooserCall& c) { c.params.OffsetA = 3, c.batchCount = 2, c.params.StrideB = 7; }), b32,
         "b32_nn_64x64x64_256t_4m1n4k_unalign_gemm"},
        {"b32 NT", call(N, T, 6, 8, 5, 6, 8, 6, 6), b32, "b32_nt_64x64x64_256t_2m4n1k_unalign_gemm"},
        {"b32 TN", call(T, N, 12, 3, 10, 10, 10, 12, 12), b32, "b32_tn_64x64x64_256t_4m1n2k_unalign_gemm"},
        {"b32 TT", call(T, T, 3, 8, 4, 4, 8, 7, 7), b32, "b32_tt_64x64x64_256t_1m4n4k_unalign_gemm"},
        {"b32 widths stop at 4", call(N, N, 64, 64, 64, 1024, 1024, 1024, 1024), b32,
         "b32_nn_64x64x64_256t_4m1n4k_unalign_gemm"},
        {"b32 slices 2 x 8, last 6", with(call(N, N, 48, 48, 14, 48, 96, 48, 48), slices(2, 8)), b32,
         "b32_nn_64x64x64_256t_4m1n1k_unalign_gemm"},
        {"b32 slices 3 x 4", with(call(N, N, 48, 48, 12, 48, 96, 48, 48), slices(3, 4)), b32,
         "b32_nn_64x64x64_256t_4m1n4k_unalign_gemm"},
        {"b8 NN", nn48, b8, "b8_nn_64x64x256_256t_16m1n16k_unalign_gemm"},
        {"b8 ldc 50", with(nn48, [](ChooserCall& c) { c.params.Ldc = 50; }), b8,
         "b8_nn_64x64x256_256t_1m1n1k_unalign_gemm"},
        {"b8 ldc, ldd 52", with(nn48, [](ChooserCall& c) { c.params.Ldc = c.params.Ldd = 52; }), b8,
         "b8_nn_64x64x256_256t_16m1n16k_unalign_gemm"},
        {"b8 TN", call(T, N, 32, 8, 64, 64, 64, 32, 32), b8, "b8_tn_64x64x256_256t_4m1n16k_unalign_gemm"},
        {"b8 TT", call(T, T, 8, 16, 32, 32, 16, 9, 9), b8, "b8_tt_64x64x256_256t_1m16n16k_unalign_gemm"},
        {"b8 C, C", call(C, C, 8, 16, 32, 32, 16, 9, 9), b8, "b8_tt_64x64x256_256t_1m16n16k_unalign_gemm"},
        {"b8 slices 2 x 64, last 36", with(call(N, N, 48, 48, 100, 48, 96, 48, 48), slices(2, 64)), b8,
         "b8_nn_64x64x256_256t_16m1n1k_unalign_gemm"},
        {"b8 slices 2 x 48, last 16", with(call(N, N, 48, 48, 64, 48, 96, 48, 48), slices(2, 48)), b8,
         "b8_nn_64x64x256_256t_16m1n16k_unalign_gemm"},
        {"b8 slices 3 x 24", with(call(N, N, 48, 48, 72, 48, 96, 48, 48), slices(3, 24)), b8,
         "b8_nn_64x64x256_256t_16m1n8k_unalign_gemm"},
        {"b8 A 2 bytes past a multiple of 4", with(nn48, [](ChooserCall& c) { c.params.A = at(0x1002); }), b8,
         "b8_nn_64x64x256_256t_1m1n1k_unalign_gemm"},
        {"b8 A offset 6", with(nn48, [](ChooserCall& c) { c.params.OffsetA = 6; }), b8,
         "b8_nn_64x64x256_256t_1m1n1k_unalign_gemm"},
        {"b8 A stride 3, batch 2", with(nn48, [](ChooserCall& c) { c.params.StrideA = 3, c.batchCount = 2; }), b8,
         "b8_nn_64x64x256_256t_1m1n1k_unalign_gemm"},
        {"b8 A stride 3, batch 1", with(nn48, [](ChooserCall& c) { c.params.StrideA = 3; }), b8,
         "b8_nn_64x64x256_256t_16m1n16k_unalign_gemm"},
        {"b8 arrays, offsets 3",
         with(nn48, [](ChooserCall& c) { c.params.OffsetA = c.params.OffsetB = c.params.OffsetC = 3; }), b8_arrays,
         "b8_nn_64x64x256_256t_16m1n16k_unalign_gemm"},
        {"fp8 1D1D", tn64, f8_1d, "b8_tn_64x64x256_256t_4m1n16k_scale_1D1D_gemm"},
        {"fp8 2D1D", tn64, f8_2d, "b8_tn_64x64x256_256t_4m1n16k_scale_2D1D_gemm"},
        {"fp8 k 200", call(T, N, 64, 64, 200, 200, 200, 64, 64), f8_1d, "b8_tn_64x64x256_256t_4m1n8k_scale_1D1D_gemm"},
        {"fp8 lda 264", with(tn64, [](ChooserCall& c) { c.params.Lda = 264; }), f8_1d,
         "b8_tn_64x64x256_256t_4m1n1k_scale_1D1D_gemm"},
        {"fp8 ldc 66", with(tn64, [](ChooserCall& c) { c.params.Ldc = 66; }), f8_1d,
         "b8_tn_64x64x256_256t_4m1n1k_scale_1D1D_gemm"},
        {"fp8 A offset 2", with(tn64, [](ChooserCall& c) { c.params.OffsetA = 2; }), f8_1d_float,
         "b8_tn_64x64x256_256t_4m1n1k_scale_1D1D_gemm"},
        {"fp8 A 2 bytes past a multiple of 4", with(tn64, [](ChooserCall& c) { c.params.A = at(0x1002); }), f8_1d,
         "b8_tn_64x64x256_256t_4m1n1k_scale_1D1D_gemm"},
        {"fp8 C offset 1, bf16", with(tn64, [](ChooserCall& c) { c.params.OffsetC = 1; }), f8_1d,
         "b8_tn_64x64x256_256t_4m1n1k_scale_1D1D_gemm"},
        {"fp8 C offset 1, float", with(tn64, [](ChooserCall& c) { c.params.OffsetC = 1; }), f8_1d_float,
         "b8_tn_64x64x256_256t_4m1n16k_scale_1D1D_gemm"},
        {"fp8 A stride 6, batch 2", with(tn64, [](ChooserCall& c) { c.params.StrideA = 6, c.batchCount = 2; }),
         f8_1d, "b8_tn_64x64x256_256t_4m1n1k_scale_1D1D_gemm"},
        {"fp8 A stride 6, batch 1", with(tn64, [](ChooserCall& c) { c.params.StrideA = 6; }), f8_1d,
         "b8_tn_64x64x256_256t_4m1n16k_scale_1D1D_gemm"},
        {"fp8 slices 2 x 16, last 8", with(call(T, N, 64, 64, 24, 256, 256, 64, 64), slices(2, 16)), f8_1d,
         "b8_tn_64x64x256_256t_4m1n1k_scale_1D1D_gemm"},
        {"fp8 scale modes (4, 5)", tn64,
         zqblas::unaligned::fp8_scale_family(R_16BF, ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F,
                                             ZQBLASLT_MATMUL_MATRIX_SCALE_BLK128x128_32F),
         ""},
        {"fp8 scale modes (6, 6)", tn64,
         zqblas::unaligned::fp8_scale_family(R_16BF, ZQBLASLT_MATMUL_MATRIX_SCALE_NONE,
                                             ZQBLASLT_MATMUL_MATRIX_SCALE_NONE),
         ""},
    };
    for (const Row& r : rows) EXPECT_EQ(zqblas::unaligned::plan_launch(r.c, r.f).name, r.want) << r.what;

    // 68 is four past one 64-wide tile, so x rounds up to 2.
    const auto grid = zqblas::unaligned::plan_launch(call(T, N, 68, 64, 256, 256, 256, 68, 68), f8_1d).grid;
    EXPECT_EQ(grid.x, 2u);
    EXPECT_EQ(grid.y, 1u);
    EXPECT_EQ(grid.z, 1u);
}

// Reads one launch parameter by its byte offset in the recorded arguments. The offsets used below
// fix the parameter layout, so moving or resizing a parameter means updating them.
template <class V>
V field(const zqtest::LaunchRecord& r, size_t offset) {
    V v{};
    // A read past the recorded bytes leaves the value zero instead of touching foreign memory. The
    // copy also avoids reading a V through a pointer that may be misaligned.
    if (offset + sizeof(V) <= r.args.size()) std::memcpy(&v, r.args.data() + offset, sizeof(V));
    return v;
}

// The chooser launches the kernel it names through the launch map, with the
// descriptor's instance and the launch parameters it filled.
TEST(UnalignedChoosers, LaunchTheNamedKernel) {
    zqStream_t stream = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    const float alpha = 2.0f, beta = 0.5f;
    {
        // Three batch entries of m = 8, n = 48, k = 96 sharing A, B and C.
        refgemm_test::DeviceBuffer a(8 * 96 * 2), b(96 * 48 * 2), c(8 * 48 * 4), d(3 * 8 * 48 * 4);
        EXPECT_EQ(zqMemset(a.as<void>(), 0, 8 * 96 * 2), zqSuccess);
        EXPECT_EQ(zqMemset(b.as<void>(), 0, 96 * 48 * 2), zqSuccess);
        EXPECT_EQ(zqMemset(c.as<void>(), 0, 8 * 48 * 4), zqSuccess);
        const std::vector<const void*> pa(3, a.as<void>()), pb(3, b.as<void>()), pc(3, c.as<void>());
        // Entries of one launch may run at the same time, so each gets its own 8 x 48 block of D,
        // while the inputs can be shared.
        const std::vector<void*> pd = {d.as<float>(), d.as<float>() + 8 * 48, d.as<float>() + 2 * 8 * 48};
        auto da = refgemm_test::to_device(pa), db = refgemm_test::to_device(pb);
        auto dc = refgemm_test::to_device(pc), dd = refgemm_test::to_device(pd);
        zqtest::LaunchTrace trace;
        // The strides 5 to 8 with a batch of 3 would matter in the strided form; with pointer
        // arrays they must leave the widths at 8, 1, 8.
        zqblas::b16_unalign_gemm_64x64_auto_kernsel<true, __tova_bfloat16, float, float,
                                                    const __tova_bfloat16* const, float* const>(
            stream, N, N, da->as<const __tova_bfloat16* const>(), db->as<const __tova_bfloat16* const>(),
            dc->as<float* const>(), dd->as<float* const>(), 8, 48, 96, 8, 96, 8, 8, 0, 0, 0, 0, 5, 6, 7, 8, 3,
            ZQBLAS_COMPUTE_32F, &alpha, &beta, 1, 0);
        ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 1u);
        const auto& r = records[0];
        EXPECT_NE(r.name.find("unalign_gemm_kernel<true, __tova_bfloat16, float, float"), std::string::npos)
            << r.name;
        EXPECT_NE(r.name.find("GemmConfig<8, 1, 8>"), std::string::npos) << r.name;
        EXPECT_EQ(r.grid.x, 1u);
        EXPECT_EQ(r.grid.y, 1u);
        EXPECT_EQ(r.grid.z, 3u);
        EXPECT_EQ(r.block.x, 256u);
        EXPECT_EQ(r.sharedBytes, 0u);
        // Bytes 128 and 132 hold the compute flag and the split mode, 148 and 152 the values of
        // alpha and beta, which were passed by pointer.
        EXPECT_EQ(field<int>(r, 128), ZQBLAS_COMPUTE_32F);
        EXPECT_EQ(field<int>(r, 132), ZQBLASLT_SPLITK_NONE);
        EXPECT_EQ(field<float>(r, 148), 2.0f);
        EXPECT_EQ(field<float>(r, 152), 0.5f);
    }
    {
        // The 32-bit and 8-bit choosers on 8 x 8 x 8 problems, k split in two slices.
        refgemm_test::DeviceBuffer a(256), b(256), d(2 * 256);
        // The scalars must match the compute type: the float call takes a float one, the integer
        // call an int one.
        const float one = 1.0f;
        const int ione = 1;
        zqtest::LaunchTrace trace;
        // Only this call splits k, as 2 slices of 4; the 8-bit call passes a slice count of 1. d
        // has 2 * 256 bytes, which is one 8 x 8 block of four-byte values per slice, and serves as
        // both C and D.
        zqblas::b32_unalign_gemm_64x64_auto_kernsel<false, float, float, float, const float, float>(
            stream, T, N, a.as<const float>(), b.as<const float>(), d.as<const float>(), d.as<float>(), 8, 8, 8, 8, 8,
            8, 8, 0, 0, 0, 0, 0, 0, 64, 64, 1, ZQBLAS_COMPUTE_32F_FAST_TF32, &one, &one, 2, 4);
        zqblas::b8_unalign_gemm_64x64_auto_kernsel<false, signed char, int, int, const signed char, int>(
            stream, N, T, a.as<const signed char>(), b.as<const signed char>(), d.as<const int>(), d.as<int>(), 8, 8,
            8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 1, ZQBLAS_COMPUTE_32I, &ione, &ione, 1, 0);
        ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_NE(records[0].name.find("unalign_gemm_kernel<false, float, float, float, const float, float, Q100, "
                                       "TransConfig<ZQBLAS_OP_T, ZQBLAS_OP_N>, GemmConfig<64, 64, 64>, "
                                       "GemmConfig<4, 1, 4> >"),
                  std::string::npos)
            << records[0].name;
        // z is 2 from the two slices, since the batch count is 1.
        EXPECT_EQ(records[0].grid.z, 2u);
        EXPECT_EQ(field<int>(records[0], 128), ZQBLAS_COMPUTE_32F_FAST_TF32);
        EXPECT_EQ(field<int>(records[0], 132), ZQBLASLT_SPLITK_REDUCTION);
        // The slice length of 4 reaches the kernel unchanged.
        EXPECT_EQ(field<int>(records[0], 136), 4);
        // m and n are 8, so both widths are 8, below the cap of 16. The k width is 1 because
        // neither operand of the nt pair runs along k.
        EXPECT_NE(records[1].name.find("unalign_gemm_kernel<false, signed char, int, int, const signed char, int, "
                                       "Q100, TransConfig<ZQBLAS_OP_N, ZQBLAS_OP_T>, GemmConfig<64, 64, 256>, "
                                       "GemmConfig<8, 8, 1> >"),
                  std::string::npos)
            << records[1].name;
    }
    {
        // An operation code outside N, T, C: the lookup misses the empty name,
        // and the caller's outcome hears it: D was not computed.
        zqtest::LogCapture log(4);
        zqtest::LaunchTrace trace;
        // Must exist before the chooser is called, because the chooser's failure reaches the
        // caller through this object and not through a return value.
        const zqblas::launch::LaunchOutcome outcome;
        zqblas::b16_unalign_gemm_64x64_auto_kernsel<false, __half, __half, __half, const __half, __half>(
            stream, static_cast<zqblasOperation_t>(3), N, nullptr, nullptr, nullptr, nullptr, 8, 8, 8, 8, 8, 8, 8,
            0, 0, 0, 0, 0, 0, 0, 0, 1, ZQBLAS_COMPUTE_16F, nullptr, nullptr, 1, 0);
        ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
        // No kernel ran, which is why the call can pass null operands and scalars.
        EXPECT_TRUE(trace.records().empty());
        // The name in the message is empty, so nothing stands between the colon with its space and
        // the exclamation mark.
        EXPECT_TRUE(log.contains("LaunchCppKernel Failed: can not find cpp kernel, kernel name: !\n"));
        EXPECT_EQ(outcome.status(), ZQBLAS_STATUS_NOT_SUPPORTED);
    }
    // The stream outlives the blocks above, whose buffers are released at the end of each scope
    // after the stream was synchronized.
    EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
}

}  // namespace
