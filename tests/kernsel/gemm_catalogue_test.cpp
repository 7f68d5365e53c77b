/*
 * Checks the fixed list of GEMM problem types against the names derived from them, in both
 * directions. A few entries are compared by number, key and name; then the whole list is walked to
 * show that name, key and position lead back to one another and that each position follows from
 * one ordering formula. Names and keys that belong to no entry must come back as an empty
 * optional.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kernsel/gemm_catalogue.h"

namespace Kernsel {
namespace {

using P = GemmProblem::ProbType;

TEST(GemmCatalogue, EntriesAndNames) {
    struct Case {
        size_t number;  // counted from 1
        const char* name;
        P key;
    };
    const Case cases[] = {
        {1, "gemm_fp32_fp32_fp32_nn_sb_1", {false, ZQBLAS_OP_N, ZQBLAS_OP_N, R_32F, R_32F, R_32F, ZQBLAS_COMPUTE_32F, true}},
        {2, "gemm_fp32_fp32_fp32_nn_sb_0", {false, ZQBLAS_OP_N, ZQBLAS_OP_N, R_32F, R_32F, R_32F, ZQBLAS_COMPUTE_32F, false}},
        {9, "gemm_fp32_fp32_tf32_nn_sb_1",
         {false, ZQBLAS_OP_N, ZQBLAS_OP_N, R_32F, R_32F, R_32F, ZQBLAS_COMPUTE_32F_FAST_TF32, true}},
        {29, "gemm_fp32c_fp32c_fp32_nc_sb_1",
         {false, ZQBLAS_OP_N, ZQBLAS_OP_C, C_32F, C_32F, C_32F, ZQBLAS_COMPUTE_32F, true}},
        {69, "gemm_fp16_fp16_fp32_nn_sb_1", {false, ZQBLAS_OP_N, ZQBLAS_OP_N, R_16F, R_16F, R_16F, ZQBLAS_COMPUTE_32F, true}},
        {77, "gemm_fp16_fp32_fp32_nn_sb_1", {false, ZQBLAS_OP_N, ZQBLAS_OP_N, R_16F, R_16F, R_32F, ZQBLAS_COMPUTE_32F, true}},
        {101, "gemm_i8_i32_i32_nn_sb_1", {false, ZQBLAS_OP_N, ZQBLAS_OP_N, R_8I, R_8I, R_32I, ZQBLAS_COMPUTE_32I, true}},
        {116, "gemm_i8_fp32_fp32_tt_sb_0", {false, ZQBLAS_OP_T, ZQBLAS_OP_T, R_8I, R_8I, R_32F, ZQBLAS_COMPUTE_32F, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbers count from 1 and the array from 0, so entry 29 is read at index 28.
        EXPECT_TRUE(sameGemmType(kGemmCatalogue[c.number - 1], c.key));
        EXPECT_EQ(gemmTableName(c.key), c.name);
    }
}

// Name and key derive from each other for every entry; the entry number follows
// from the family's first entry, the operation pair and the beta flag.
TEST(GemmCatalogue, RoundTripAndOrder) {
    ASSERT_EQ(kGemmCatalogue.size(), 116u);
    std::set<std::string> names;
    size_t familyStart = 0;
    for (size_t i = 0; i < kGemmCatalogue.size(); ++i) {
        const P& t = kGemmCatalogue[i];
        EXPECT_FALSE(t.batched);
        EXPECT_EQ(t.dataTypeA, t.dataTypeB);
        const std::string name = gemmTableName(t);
        // The set refuses a second insert of the same text, so two keys sharing a name fail here.
        EXPECT_TRUE(names.insert(name).second) << name;
        const auto back = gemmTypeFromTableName(name);
        ASSERT_TRUE(back.has_value()) << name;
        EXPECT_TRUE(sameGemmType(*back, t)) << name;
        EXPECT_EQ(gemmCataloguePosition(t), i);

        // A change of type triple between neighbours starts a family, which works only while the
        // entries of a family stand together.
        if (i > 0 && gemmTypeTriple(kGemmCatalogue[i - 1]) != gemmTypeTriple(t)) familyStart = i;
        const bool complex = t.dataTypeA == C_32F || t.dataTypeA == C_64F;
        const size_t pair = (complex ? 3 : 2) * static_cast<size_t>(t.transA) + static_cast<size_t>(t.transB);
        // Complex types have three operations per operand, real ones two, and each pair takes two
        // places with the beta form first. For entry 29, a complex nc type with beta, the pair is
        // 3 * 0 + 2 = 2, so i = 24 + 2 * 2 + 0 = 28.
        EXPECT_EQ(i, familyStart + 2 * pair + (t.useBeta ? 0 : 1)) << name;
    }
}

TEST(GemmCatalogue, TypesOutsideTheCatalogueHaveNoName) {
    // Some of these are well formed but name a combination outside the list, such as a conjugate
    // on a real type; others break the form with a beta flag of 2, the pointer-array mark b, a
    // trailing part or a third operation letter.
    for (const char* text : {"gemm_i8_i8_i32_nn_sb_1", "gemm_fp32_fp32_fp32_nc_sb_1", "gemm_fp8_fp32_fp32_nn_sb_0",
                             "gemm_fp16_bf16_fp32_nn_sb_1", "gemm_fp32_fp32_fp32_nn_sb_2", "gemm_fp32_fp32_fp32_nn_b_1",
                             "gemm_fp32_fp32_fp32_nn_sb_1_x", "gemm_fp32_fp32_fp32_nnn_sb_1", ""})
        EXPECT_FALSE(gemmTypeFromTableName(text).has_value()) << text;
    const P halfWithBf16Output{false, ZQBLAS_OP_N, ZQBLAS_OP_N, R_16F, R_16F, R_16BF, ZQBLAS_COMPUTE_32F, true};
    EXPECT_FALSE(gemmCataloguePosition(halfWithBf16Output).has_value());
}

}  // namespace
}  // namespace Kernsel
