// The texts of the descriptor attributes, and the layout and descriptor summaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "context/descriptor_text.h"
#include "context/matmul_desc.h"
#include "context/matrix_layout.h"

namespace {

TEST(DescriptorText, AttributeTexts)
{
    struct Case {
        std::string got;
        const char* expected;
    };
    // The texts are matched to the letter, including the spelling "loyout" in the layout fallback.
    // The prefix is not uniform either: TRANSA and OUT_SCALE are expected without ZQBLASLT_,
    // A_SCALE_MODE and COMM_AG_COPY_STREAM with it. Making the texts uniform would break these
    // rows.
    const Case cases[] = {
        {zqblaslt_matrix_layout_attributes_to_string(ZQBLASLT_MATRIX_LAYOUT_TYPE), "MATRIX_LAYOUT_TYPE"},
        {zqblaslt_matrix_layout_attributes_to_string(ZQBLASLT_MATRIX_LAYOUT_PLANE_OFFSET), "MATRIX_LAYOUT_PLANE_OFFSET"},
        {zqblaslt_matrix_layout_attributes_to_string(zqblasLtMatrixLayoutAttribute_t(8)),
         "Unknown matrix loyout attribute"},
        {zqblaslt_matmul_desc_attributes_to_string(ZQBLASLT_MATMUL_DESC_TRANSA), "MATMUL_DESC_TRANSA"},
        {zqblaslt_matmul_desc_attributes_to_string(ZQBLASLT_MATMUL_DESC_OUT_SCALE), "MATMUL_DESC_OUT_SCALE"},
        {zqblaslt_matmul_desc_attributes_to_string(ZQBLASLT_MATMUL_DESC_A_SCALE_MODE),
         "ZQBLASLT_MATMUL_DESC_A_SCALE_MODE"},
        {zqblaslt_matmul_desc_attributes_to_string(ZQBLASLT_MATMUL_DESC_COMM_AG_COPY_STREAM),
         "ZQBLASLT_MATMUL_DESC_COMM_AG_COPY_STREAM"},
        {zqblaslt_matmul_desc_attributes_to_string(zqblasLtMatmulDescAttributes_t(9)), "Unknown matmul desc attribute"},
        {zqblaslt_matmul_desc_attributes_to_string(zqblasLtMatmulDescAttributes_t(16)),
         "Unknown matmul desc attribute"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(DescriptorText, LayoutSummary)
{
    _zqblaslt_impl_matrix_layout layout;
    // Init returns 0 on success and sets up a single matrix, so the first summary has no batch
    // fields.
    ASSERT_EQ(zqblaslt_impl_matrix_layout_init(&layout, R_16F, 128, 64, 128), 0);
    EXPECT_EQ(zqblaslt_impl_matrix_layout_to_string(layout), "[type=R_16F rows=128 cols=64 ld=128]");
    layout.batch_count = 4;
    // 8192 is 128 * 64, the element count of one matrix, so the four matrices lie back to back.
    layout.strided_batch_offset = 8192;
    EXPECT_EQ(zqblaslt_impl_matrix_layout_to_string(layout),
              "[type=R_16F rows=128 cols=64 ld=128 batch_count=4 batch_stride=8192]");
    // Numbers are printed at full width.
    layout.type = tovaDataType_t(31);
    // With a batch count of 1 the summary leaves out both batch fields, although the stride of
    // 8192 is still stored in the layout.
    layout.batch_count = 1;
    // 5000000000 does not fit in 32 bits; cut down to them it would print as 705032704. The
    // negative ld below shows that this field is printed as signed.
    layout.rows = 5000000000ULL;
    layout.ld = -5000000000LL;
    EXPECT_EQ(zqblaslt_impl_matrix_layout_to_string(layout),
              "[type=Unknown data type rows=5000000000 cols=64 ld=-5000000000]");
}

TEST(DescriptorText, MatmulDescSummary)
{
    _zqblaslt_impl_matmul_desc desc;
    ASSERT_EQ(zqblaslt_matmul_desc_init(&desc, ZQBLAS_COMPUTE_32F, R_32F), 0);
    // Without a bias the pointer is printed as 0x0 and no biasType follows.
    EXPECT_EQ(zqblaslt_matmul_desc_to_string(desc),
              "[computeType=COMPUTE_32F scaleType=R_32F transA=OP_N transB=OP_N epilogue=EPILOGUE_DEFAULT "
              "biasPointer=0x0]");
    // Only A's operation is changed, so a summary that mixed up the two would show OP_T for
    // transB.
    desc.transa = ZQBLAS_OP_T;
    desc.epilogue = ZQBLASLT_EPILOGUE_RELU_BIAS;
    // The address is made up and serves only to be printed; this test never reads through it.
    desc.bias_pointer = reinterpret_cast<const void*>(uintptr_t{0x7f00deadbeef0});
    // Differs from the scale type R_32F, so the text shows that biasType comes from its own field.
    desc.bias_data_type = R_16BF;
    EXPECT_EQ(zqblaslt_matmul_desc_to_string(desc),
              "[computeType=COMPUTE_32F scaleType=R_32F transA=OP_T transB=OP_N epilogue=EPILOGUE_RELU_BIAS "
              "biasPointer=0x7f00deadbeef0 biasType=R_16BF]");
}

}  // namespace
