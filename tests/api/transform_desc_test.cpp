// Transform descriptor functions: four 4-byte fields, exact sizes, no log.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <zqblasLt.h>

namespace {

TEST(TransformDesc, CreateSetGetDestroy)
{
    // Captures from level 1 upwards and stays alive over the whole life of the descriptor, so the
    // final check covers create, get, set and destroy.
    zqtest::LogCapture log(1);
    zqblasLtMatrixTransformDesc_t desc = nullptr;
    ASSERT_EQ(zqblasLtMatrixTransformDescCreate(&desc, R_16F), 0);
    // Attribute 0 holds the type given to create; the other three start at 0. The -1 in out shows
    // a get that succeeds without writing.
    for (uint32_t attr = 0; attr < 4; ++attr) {
        int32_t out = -1;
        size_t written = 0;
        ASSERT_EQ(zqblasLtMatrixTransformDescGetAttribute(desc, zqblasLtMatrixTransformDescAttributes_t(attr), &out,
                                                          4, &written),
                  0);
        EXPECT_EQ(out, attr == 0 ? R_16F : 0);
        EXPECT_EQ(written, 4u);
        // Each field gets its own value, 10 to 13, so a set that lands in a neighbouring field
        // cannot go unnoticed.
        const int32_t value = int32_t(10 + attr);
        ASSERT_EQ(zqblasLtMatrixTransformDescSetAttribute(desc, zqblasLtMatrixTransformDescAttributes_t(attr), &value,
                                                          4),
                  0);
    }
    // Reads back only after all four sets; checking inside the first loop would miss a later set
    // overwriting an earlier field.
    for (uint32_t attr = 0; attr < 4; ++attr) {
        int32_t out = -1;
        size_t written = 0;
        ASSERT_EQ(zqblasLtMatrixTransformDescGetAttribute(desc, zqblasLtMatrixTransformDescAttributes_t(attr), &out,
                                                          4, &written),
                  0);
        EXPECT_EQ(out, int32_t(10 + attr));
    }
    EXPECT_EQ(zqblasLtMatrixTransformDescDestroy(desc), 0);
    EXPECT_TRUE(log.records("ZQBLASLT").empty());
}

TEST(TransformDesc, FailuresChangeAndWriteNothing)
{
    // The descriptor lives in caller storage and is prepared by Init instead of Create, which is
    // what lets the test call Destroy on it at the end.
    zqblasLtMatrixTransformDescOpaque_t storage;
    zqblasLtMatrixTransformDesc_t desc = &storage;
    ASSERT_EQ(zqblasLtMatrixTransformDescInit(desc, R_32F), 0);
    // Eight bytes wide, as is out, so the calls with size 8 describe real memory and are refused
    // for the size alone.
    const int64_t value = 1;
    int64_t out = -1;
    size_t written = 0;
    EXPECT_EQ(zqblasLtMatrixTransformDescSetAttribute(desc, ZQBLASLT_MATRIX_TRANSFORM_DESC_TRANSA, &value, 8), 7);
    EXPECT_EQ(zqblasLtMatrixTransformDescSetAttribute(desc, ZQBLASLT_MATRIX_TRANSFORM_DESC_TRANSA, nullptr, 4), 7);
    // Valid attributes are 0 to 3, so 4 is the first one out of range.
    EXPECT_EQ(zqblasLtMatrixTransformDescSetAttribute(desc, zqblasLtMatrixTransformDescAttributes_t(4), &value, 4), 7);
    EXPECT_EQ(zqblasLtMatrixTransformDescSetAttribute(nullptr, ZQBLASLT_MATRIX_TRANSFORM_DESC_TRANSA, &value, 4), 7);
    EXPECT_EQ(zqblasLtMatrixTransformDescGetAttribute(desc, ZQBLASLT_MATRIX_TRANSFORM_DESC_TRANSA, &out, 8, &written), 7);
    // The written-size pointer is required: a get without it fails and must leave out alone.
    EXPECT_EQ(zqblasLtMatrixTransformDescGetAttribute(desc, ZQBLASLT_MATRIX_TRANSFORM_DESC_TRANSA, &out, 4, nullptr), 7);
    EXPECT_EQ(zqblasLtMatrixTransformDescGetAttribute(desc, ZQBLASLT_MATRIX_TRANSFORM_DESC_TRANSA, nullptr, 4, &written),
              7);
    EXPECT_EQ(zqblasLtMatrixTransformDescGetAttribute(desc, zqblasLtMatrixTransformDescAttributes_t(4), &out, 4,
                                                      &written),
              7);
    // The refused gets shared these two variables, so their initial values prove that none of the
    // calls wrote to them.
    EXPECT_EQ(out, -1);
    EXPECT_EQ(written, 0u);
    // Reads the field the refused sets aimed at: it must still hold the initial 0, not the 1 they
    // carried.
    int32_t transa = -1;
    ASSERT_EQ(zqblasLtMatrixTransformDescGetAttribute(desc, ZQBLASLT_MATRIX_TRANSFORM_DESC_TRANSA, &transa, 4, &written),
              0);
    EXPECT_EQ(transa, 0);
    EXPECT_EQ(zqblasLtMatrixTransformDescCreate(nullptr, R_32F), 7);
    EXPECT_EQ(zqblasLtMatrixTransformDescInit(nullptr, R_32F), 7);
    EXPECT_EQ(zqblasLtMatrixTransformDescDestroy(nullptr), 7);
    EXPECT_EQ(zqblasLtMatrixTransformDescDestroy(desc), 0);  // caller memory: nothing freed
}

}  // namespace
