// What the GEMM module kernels compute, against a plain loop in double (exact
// integers for int8): every type row of the served combinations, launched by
// name with a packed record, over the operations, storage forms, beta uses and
// layouts a caller may pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "module_gemm_reference.h"
#include "module_gemm_support.h"

namespace {

using namespace gemmtest;

// One served type combination and a kernel name of it. The name template
// spells the operations as {ab} (lower case) or {AB}, the storage form as {sb}
// ("sb" or "b"), {SB} ("SB" or "B") or {Batched} ("" or "_Batched").
struct TypeRow {
    // Printed for a failing row, turned into the test's name and searched for by rowLabelled, so
    // it must be unique, even after its punctuation has become underscores.
    const char* label;
    T a;
    T c;
    Scalar scalar;
    bool tf32;
    const char* ops;  // the operation pairs the name serves
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup and prints the label where it would otherwise
// dump the bytes of the struct.
void PrintTo(const TypeRow& row, std::ostream* os) { *os << row.label; }

const char* kRealOps = "nn nt tn tt";
const char* kComplexOps = "nn nt tn tt nc cn cc tc ct";

const std::vector<TypeRow> kRows = {
    {"float", T::F32, T::F32, Scalar::Float, false, kRealOps, "zqblas__Zqk_sgemm_full_1m1n1k_xt_256{AB}64x32{Batched}"},
    {"float, 2m2n tiles", T::F32, T::F32, Scalar::Float, false, kRealOps,
     "zqblas__Zqk_sgemm_full_2m2n2k_xt_256{AB}32x128_ZB{Batched}"},
    {"tf32", T::F32, T::F32, Scalar::Float, true, kRealOps,
     "zqblas__Zqk_tf32gemm_{ab}_64x64x128_4m4n1k_256t_fp32_fp32_tf32_{sb}_1_0"},
    {"float, tf32 compute tag", T::F32, T::F32, Scalar::Float, true, kRealOps,
     "zqblas__Zqk_sgemm_{ab}_64x64x128_4m4n1k_256t_fp32_fp32_tf32_{sb}_0_0"},
    {"double", T::F64, T::F64, Scalar::Double, false, kRealOps,
     "zqblas__Zqk_dgemm_{ab}_128x128x16_1m1n1k_256t_q200_fp64_fp64_fp64_{sb}_1_0"},
    {"complex float", T::C32, T::C32, Scalar::Float2, false, kComplexOps,
     "zqblas__Zqk_cgemm_full_1m1n1k_xt_fp32c_fp32c_fp32_{sb}_{ab}_1_256_128x32_0"},
    {"complex float, tf32", T::C32, T::C32, Scalar::Float2, true, kComplexOps,
     "zqblas__Zqk_cgemm_{ab}_64x64x32_1m1n1k_256t_fp32c_fp32c_tf32_{sb}_1_0"},
    {"complex double", T::C64, T::C64, Scalar::Double2, false, kComplexOps,
     "zqblas__Zqk_zgemm_full_1m1n1k_xt_256{AB}128x32{Batched}"},
    {"complex double CN", T::C64, T::C64, Scalar::Double2, false, "cn",
     "zqblas__Zqk_zgemm_cn_32x16x224_1m1n1k_256t_{SB}_1"},
    {"half, half compute", T::F16, T::F16, Scalar::Half, false, kRealOps,
     "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x96_{AB}_HH{Batched}"},
    {"half, float compute", T::F16, T::F16, Scalar::Float, false, kRealOps,
     "zqblas__Zqk_hgemm_full_1m1n1k_256t_256_256x96_ZB_{AB}_HS{Batched}"},
    {"half, default compute", T::F16, T::F16, Scalar::Float, false, kRealOps,
     "zqblas__Zqk_hgemm_full_1m1n1k_256t_fp16_fp16_default_{sb}_{ab}_1_256_64x64_0"},
    {"half into float", T::F16, T::F32, Scalar::Float, false, kRealOps,
     "zqblas__Zqk_hgemm_{ab}_256x128x128_8m1n8k_512t_stage4_q200_fp16_fp32_fp32_{sb}_0"},
    {"bf16", T::BF16, T::BF16, Scalar::Float, false, kRealOps,
     "zqblas__Zqk_bf16gemm_{ab}_128x128x128_4m1n8k_256t_bf16_bf16_fp32_{sb}_1_0"},
    {"bf16 into float", T::BF16, T::F32, Scalar::Float, false, kRealOps,
     "zqblas__Zqk_bf16gemm_full_1m1n1k_256t_bf16_fp32_fp32_{sb}_{ab}_1_256_64x64_0"},
    {"int8 into int32", T::I8, T::I32, Scalar::Int32, false, kRealOps,
     "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_{ab}_i8_i32_i32_{sb}_1_0"},
    {"int8 into float", T::I8, T::F32, Scalar::Float, false, kRealOps,
     "zqblas__Zqk_i8gemm_full_128x128x64_1m1n1k_256t_256_128x128_{AB}_SS{Batched}"},
    {"fp8 into float", T::FP8, T::F32, Scalar::Float, false, kRealOps,
     "zqblas__Zqk_fp8gemm_{ab}_128x128x64_4m4n4k_256t_fp8_fp32_fp32_{sb}_1_0"},
    {"fp8 into bf16", T::FP8, T::BF16, Scalar::Float, false, kRealOps,
     "zqblas__Zqk_fp8gemm_{ab}_128x128x64_4m4n4k_256t_stage4_q200_fp8_bf16_fp32_{sb}_0"},
};

// Each placeholder is replaced at its first occurrence, and one the template lacks is skipped. For
// the "float" row with opA 'n', opB 't' and pointers, {AB} becomes NT and {Batched} becomes
// _Batched, while the {ab} and {sb} steps change nothing.
std::string kernelName(const TypeRow& row, char opA, char opB, bool pointers) {
    std::string name = row.name;
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = name.find(from);
        if (at != std::string::npos) name.replace(at, from.size(), to);
    };
    replace("{ab}", std::string{opA, opB});
    replace("{AB}", std::string{char(std::toupper(opA)), char(std::toupper(opB))});
    replace("{sb}", pointers ? "b" : "sb");
    replace("{SB}", pointers ? "B" : "SB");
    replace("{Batched}", pointers ? "_Batched" : "");
    return name;
}

// How a case lays out its operands and uses beta.
enum class BetaUse { Zero, NonZero, Ldc0, InPlace };
// The beta use shapes C: Ldc0 makes it a single column shared by all columns of D, and InPlace
// passes D as C. With pointers set, each batch entry has a buffer of its own.
struct Layout {
    const char* label;
    int m, n, k, batch;
    int pad;         // rows added to every leading dimension
    int64_t offset;  // element offset of every matrix
    int64_t gap;     // elements between one batch entry's matrix and the next
    BetaUse beta;
    bool workspaceForm;
    bool pointers;
    bool negativeStrides;
};

const std::vector<Layout> kLayouts = {
    {"beta 0 with NaN in C", 13, 11, 37, 1, 0, 0, 0, BetaUse::Zero, false, false, false},
    {"beta 0, padded ld, strided batch", 14, 26, 9, 2, 3, 1, 5, BetaUse::Zero, false, false, false},
    {"strided batch, offsets, padded ld", 9, 7, 70, 3, 3, 5, 11, BetaUse::NonZero, true, false, false},
    {"negative batch strides", 5, 6, 8, 2, 1, 2, 4, BetaUse::NonZero, false, false, true},
    {"Ldc 0", 6, 5, 4, 2, 2, 1, 3, BetaUse::Ldc0, false, false, false},
    {"C is D", 17, 3, 1, 2, 0, 0, 0, BetaUse::InPlace, false, false, false},
    {"pointer arrays", 7, 9, 20, 3, 2, 3, 0, BetaUse::NonZero, true, true, false},
    {"1 x 1 x 1", 1, 1, 1, 1, 0, 0, 0, BetaUse::NonZero, false, false, false},
};

// One launch of `row` with operations opA, opB laid out as `layout`, checked
// element by element (untouched elements of D keep their bytes).
void checkCase(const TypeRow& row, char opA, char opB, const Layout& L, std::mt19937& rng) {
    const std::string name = kernelName(row, opA, opB, L.pointers);
    SCOPED_TRACE(name + " / " + L.label);
    zqFunction_t f = kernel(name);
    // A failed ASSERT in this helper leaves checkCase only, so the remaining operations and
    // layouts of the calling test still run.
    ASSERT_NE(f, nullptr);
    // An operand with 't' or 'c' is stored with its sides swapped. With m 14, k 9, pad 3 and opA
    // 't', A has 9 rows, 14 columns and a leading dimension of 12.
    const int aRows = opA == 'n' ? L.m : L.k, aCols = opA == 'n' ? L.k : L.m;
    const int bRows = opB == 'n' ? L.k : L.n, bCols = opB == 'n' ? L.n : L.k;
    auto make = [&](T t, int rows, int cols, int64_t ld) {
        // The last column counts only its rows, not its padding. For m 9, k 70, pad 3, gap 11 and
        // opA 'n' the extent of A is 69 * 12 + 9 + 11 = 848 elements.
        const int64_t extent = (cols - 1) * ld + rows + L.gap;
        const int64_t stride = L.negativeStrides ? -extent : extent;
        // With a negative stride entry 0 lies highest and the last entry starts at L.offset, which
        // keeps every index at or above zero. In the "negative batch strides" layout of kLayouts,
        // D has extent 5 * 7 + 5 + 4 = 44, so entry 0 starts at 46 and entry 1 at 2.
        const int64_t offset = L.offset + (L.negativeStrides ? (L.batch - 1) * extent : 0);
        return std::make_unique<Matrices>(t, rows, cols, ld, offset, stride, L.batch, L.pointers);
    };
    auto A = make(row.a, aRows, aCols, aRows + L.pad);
    auto B = make(row.a, bRows, bCols, bRows + L.pad);
    const bool ldc0 = L.beta == BetaUse::Ldc0;
    // An ld of 0 drops j from the element index, so one column of m elements serves as C for every
    // column of D.
    auto C = make(row.c, L.m, ldc0 ? 1 : L.n, ldc0 ? 0 : L.m + L.pad);
    // One more than the ld of a padded C, so a kernel that confused ldc with ldd would miss its
    // elements.
    auto D = make(row.c, L.m, L.n, L.m + L.pad + 1);
    A->fill([&] { return randomValue(row.a, rng); });
    B->fill([&] { return randomValue(row.a, rng); });
    const bool zeroBeta = L.beta == BetaUse::Zero;
    C->fill([&] { return zeroBeta ? nanOf(row.c) : randomValue(row.c, rng); });
    D->fill([&] { return randomValue(row.c, rng); });
    // A NaN in a C that beta reads reaches D.
    if (L.beta == BetaUse::NonZero && !isInteger(row.c)) {
        C->set(0, L.m - 1, 0, nanOf(row.c));
        C->upload();
    }
    const std::vector<std::vector<uint8_t>> before = D->bytes();  // also C of the in-place case
    // In place, the pointer, offset, stride and ld of C in the record all come from D, and the
    // separate C is not passed.
    Matrices& cRead = L.beta == BetaUse::InPlace ? *D : *C;

    zqrec::GemmRecordHead h;
    h.A = A->field();
    h.B = B->field();
    h.m = L.m;
    h.n = L.n;
    h.k = L.k;
    h.lda = int32_t(A->ld());
    h.ldb = int32_t(B->ld());
    h.offsetA = A->offset();
    h.offsetB = B->offset();
    // The strides are filled in for pointer arrays too, where the reference does not add them, so
    // a kernel must ignore them there to match.
    h.strideA = A->stride();
    h.strideB = B->stride();
    h.C = cRead.field();
    h.D = D->field();
    h.offsetC = cRead.offset();
    h.offsetD = D->offset();
    h.strideC = cRead.stride();
    h.strideD = D->stride();
    h.ldc = int32_t(cRead.ld());
    h.ldd = int32_t(D->ld());
    // The zero beta is -0.0 for floating-point scalars, so a kernel that compared bits with +0
    // would go on to read the NaN in C.
    const Value alpha = alphaOf(row.scalar), beta = betaOf(row.scalar, zeroBeta);
    ASSERT_EQ(launch(f, unsigned(L.batch), record(row.scalar, h, alpha, beta, L.workspaceForm)), zqSuccess);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    D->download();

    // Every element of the product against the reference; every other byte of D unchanged.
    std::vector<std::vector<uint8_t>> expectedBytes = before;
    int failures = 0;
    for (int z = 0; z < L.batch; ++z)
        for (int j = 0; j < L.n; ++j)
            for (int i = 0; i < L.m; ++i) {
                const Sum s = referenceSum(*A, *B, opA, opB, row.tf32, z, z, i, j, 0, L.k);
                // C as it was before the launch: D's host bytes now hold results, so the in-place
                // case reads the earlier copy. With beta zero C is not looked at, since 0 * NaN
                // would make the reference NaN.
                const Value c = zeroBeta                       ? Value(0)
                                : L.beta == BetaUse::InPlace ? D->at(before, z, i, j)
                                                             : C->at(z, i, ldc0 ? 0 : j);
                const Value got = D->at(z, i, j);
                ::testing::AssertionResult ok = ::testing::AssertionSuccess();
                if (row.a == T::I8 && row.c == T::I32) {
                    // Integer results must match exactly, with the sum and the final value reduced
                    // modulo 2^32. With alpha 3 and beta -2, a sum of 100 and a C of 10 give 300 -
                    // 20 = 280.
                    const int32_t expect = wrap(int64_t(int32_t(alpha.real())) * wrap(s.intAcc) +
                                                int64_t(int32_t(beta.real())) * int64_t(c.real()));
                    if (got.real() != expect)
                        ok = ::testing::AssertionFailure() << "got " << got << ", expected " << expect;
                } else {
                    const Value ref = alpha * s.acc + beta * c;
                    const bool dbl = row.a == T::F64 || row.a == T::C64;
                    // The bound scales with the sum of absolute products because cancellation can
                    // leave a small result with the rounding error of large terms. For a float row
                    // with alpha 1.5, k 37 and beta 0, near() allows 41 * 2^-24 * 1.5 * absSum
                    // plus half an output ulp.
                    ok = near(row.c, dbl, got, ref, L.k, std::abs(alpha) * s.absSum, std::abs(beta * c));
                }
                if (!ok && ++failures <= 5)
                    ADD_FAILURE() << "D(" << z << ", " << i << ", " << j << "): " << ok.message();
                // The product's own bytes are taken over from D, since the tolerance has judged
                // them already. The rest of expectedBytes is still the state before the launch, so
                // the final comparison covers padding rows, gaps and the elements before the
                // offset.
                const auto [buffer, offset] = D->position(z, i, j);
                std::copy_n(D->element(z, i, j), sizeOf(row.c), expectedBytes[buffer].begin() + ptrdiff_t(offset));
            }
    EXPECT_EQ(D->bytes(), expectedBytes) << "D elements outside the product were written";
}

class GemmNumerics : public ::testing::TestWithParam<TypeRow> {};

TEST_P(GemmNumerics, EveryOperationLayoutAndBetaUse) {
    const TypeRow& row = GetParam();
    // The generator is handed from case to case, so a run repeats exactly, but adding or moving a
    // layout changes the operands of the cases after it.
    std::mt19937 rng(12345);
    const std::string ops = row.ops;
    // Pairs are two letters and a space, hence the step of 3. "nn nt tn tt" has 11 characters and
    // gives p 0, 3, 6 and 9; "cn" gives p 0 alone.
    for (size_t p = 0; p + 1 < ops.size(); p += 3)
        for (const Layout& layout : kLayouts) checkCase(row, ops[p], ops[p + 1], layout, rng);
}

INSTANTIATE_TEST_SUITE_P(TypeRows, GemmNumerics, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<TypeRow>& info) {
                             std::string s = info.param.label;
                             for (char& ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

const TypeRow* rowLabelled(const std::string& label) {
    const auto row = std::find_if(kRows.begin(), kRows.end(), [&](const TypeRow& r) { return r.label == label; });
    return row == kRows.end() ? nullptr : &*row;
}

// Batches of small products run side by side: whole products, or parts of
// them split by columns or by rows of D.
TEST(GemmBatches, SmallProductsSideBySide) {
    const std::vector<Layout> layouts = {
        {"whole small products", 32, 32, 32, 6, 1, 2, 5, BetaUse::NonZero, false, false, false},
        {"products split by columns", 128, 24, 128, 3, 0, 1, 0, BetaUse::InPlace, false, false, false},
        {"products split by rows", 520, 16, 32, 3, 2, 0, 7, BetaUse::Zero, false, false, false},
        {"pointer arrays", 32, 40, 24, 3, 1, 3, 0, BetaUse::NonZero, true, true, false},
    };
    std::mt19937 rng(99);
    for (const char* label : {"float", "complex float", "half, float compute", "int8 into int32"}) {
        const TypeRow* row = rowLabelled(label);
        // In the test body a failed ASSERT ends the whole test, so a label renamed in kRows cannot
        // drop its cases unnoticed.
        ASSERT_NE(row, nullptr);
        for (const Layout& layout : layouts) checkCase(*row, 't', 'n', layout, rng);
    }
}

// Small products of half operands are summed in register tiles of 16 or 32
// rows by 6 or 8 columns: shapes that end inside a tile, a row or a column
// past one, single rows of k, and the layouts around them.
TEST(GemmTiles, HalfProductsAcrossTileEdges) {
    // Against tiles of 16 x 8, 33 x 9 leaves one row and one column over, and 100 x 13 leaves 4
    // rows and 5 columns. 64 x 64 fills such tiles exactly, but leaves 4 columns over when they
    // are 6 wide.
    const std::vector<Layout> layouts = {
        {"one tile of 16 rows", 16, 8, 64, 1, 0, 0, 0, BetaUse::Zero, false, false, false},
        {"a row and a column past whole tiles", 33, 9, 5, 2, 1, 3, 40, BetaUse::NonZero, false, false, false},
        {"k of 1, one column", 40, 1, 1, 1, 0, 0, 0, BetaUse::NonZero, false, false, false},
        {"64^3 with padded ld", 64, 64, 64, 1, 3, 1, 0, BetaUse::Zero, false, false, false},
        {"C is D, pointer arrays", 100, 13, 20, 2, 2, 0, 0, BetaUse::InPlace, false, true, false},
        {"negative batch strides", 18, 7, 31, 3, 0, 2, 4, BetaUse::NonZero, false, false, true},
    };
    std::mt19937 rng(7);
    for (const char* label : {"half, half compute", "half, float compute", "half into float"}) {
        const TypeRow* row = rowLabelled(label);
        ASSERT_NE(row, nullptr);
        for (const char* ops : {"nn", "nt", "tn", "tt"})
            for (const Layout& layout : layouts) checkCase(*row, ops[0], ops[1], layout, rng);
    }
}

}  // namespace
