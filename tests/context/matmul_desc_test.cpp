// Matmul descriptor records: accepted types, defaults, one field per attribute,
// size checks with their messages.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <array>
#include <cstring>
#include <vector>

#include "context/matmul_desc.h"

namespace {

using Desc = _zqblaslt_impl_matmul_desc;

// Every identifier that names a field, with its byte count.
const std::vector<std::pair<uint32_t, size_t>>& all_attributes()
{
    // The list is built by the lambda on the first call only, and later calls return a reference
    // to the same vector. Two tests iterate it: the zero-default check for 8-byte fields and the
    // isolation check. An identifier left out here is therefore missed by both, so a new attribute
    // has to be added under its correct width.
    static const std::vector<std::pair<uint32_t, size_t>> attrs = [] {
        std::vector<std::pair<uint32_t, size_t>> v;
        for (uint32_t id : {3, 4, 5, 6, 7, 2, 26, 603, 15, 27, 28, 600, 604, 0, 1, 22, 31, 32, 33, 34, 700, 701, 702,
                            704, 706, 707, 721, 722, 724, 726, 727})
            v.push_back({id, 4});
        for (uint32_t id : {8, 602, 17, 18, 19, 20, 23, 21, 24, 29, 30, 11, 12, 601, 13, 10, 14, 703, 705, 708, 723,
                            725, 728, 729})
            v.push_back({id, 8});
        // The one field a single byte wide. It keeps a group of its own because the getter must
        // report exactly this count.
        v.push_back({25, 1});
        return v;
    }();
    return attrs;
}

// Each test starts with a newly created heap descriptor for 32F compute and 32F scale, so changes
// made by one test never reach another. If creation fails, the ASSERT in SetUp makes gtest skip
// the test body, but TearDown still runs.
struct DescTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(zqblaslt_matmul_desc_create(&desc, ZQBLAS_COMPUTE_32F, R_32F), 0); }
    void TearDown() override { EXPECT_EQ(zqblaslt_matmul_desc_destroy(desc), 0); }

    // Reads any integer attribute into a zeroed 64-bit value and widens it with its sign. A 4-byte
    // -1 fills only the low half, giving 0x00000000FFFFFFFF on a little-endian machine, and the
    // int32_t cast turns that back into -1. The checks are EXPECTs because a function that returns
    // a value can't use ASSERT, so a failed read still returns something and the caller's
    // comparison runs too.
    int64_t get(uint32_t attr, size_t bytes)
    {
        int64_t value = 0;
        size_t written = 0;
        EXPECT_EQ(zqblaslt_matmul_desc_get_attribute(desc, zqblasLtMatmulDescAttributes_t(attr), &value, bytes,
                                                     &written),
                  0);
        EXPECT_EQ(written, bytes);
        if (bytes == 4)
            return int32_t(value);
        if (bytes == 1)
            return int8_t(value);
        return value;
    }

    Desc* desc = nullptr;
};

TEST_F(DescTest, FreshDescriptorReadsBackDefaults)
{
    // Records from create carry heap 1, while those set up by init carry 0, as
    // AcceptedTypesAtCreateAndInit checks.
    EXPECT_EQ(desc->heap, 1);
    struct Case {
        uint32_t attr;
        size_t bytes;
        int64_t value;
    };
    // The first two rows are the types passed in SetUp; the others are defaults that creation
    // fills in. Several are not zero (-1, 1, 2 and 6), so zeroing the record would not be enough.
    const Case cases[] = {
        {0, 4, ZQBLAS_COMPUTE_32F}, {1, 4, R_32F}, {3, 4, 0},   {4, 4, 0},     {5, 4, 0},   {6, 4, 2},
        {7, 4, 1},                  {2, 4, 0},        {26, 4, -1}, {603, 4, -1},  {22, 4, -1}, {600, 4, 0},
        {31, 4, 6},                 {32, 4, 6},       {33, 4, 6},  {34, 4, 6},    {700, 4, 0}, {704, 4, 1},
        {706, 4, 1},                {724, 4, 1},      {726, 4, 1}, {707, 4, 0},   {25, 1, 0},  {12, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attr);
        EXPECT_EQ(get(c.attr, c.bytes), c.value);
    }
    // The scale is read straight into a float because get() returns integers: 1.0f would come back
    // as its bit pattern, 0x3F800000, or 1065353216.
    float out_scale = 0;
    size_t written = 0;
    ASSERT_EQ(zqblaslt_matmul_desc_get_attribute(desc, ZQBLASLT_MATMUL_DESC_OUT_SCALE, &out_scale, 4, &written), 0);
    EXPECT_EQ(out_scale, 1.0f);
    // Every 8-byte field (pointers, leading dimensions, strides, barrier values) starts at 0.
    for (const auto& [attr, bytes] : all_attributes())
        if (bytes == 8) {
            EXPECT_EQ(get(attr, 8), 0) << attr;
        }
}

// Sets one attribute at a time, then reads back all of them. The one that was set must hold the
// pattern, and the others must still match the fixture's descriptor, which this test never
// modifies. Two identifiers sharing a field, or a write running past its field, would show up as a
// mismatch.
TEST_F(DescTest, EachAttributeWritesOnlyItsOwnField)
{
    for (const auto& [attr, bytes] : all_attributes()) {
        SCOPED_TRACE(attr);
        // A new record for each attribute keeps earlier patterns from piling up. It lives on the
        // stack and is set up by init, so it needs no destroy.
        Desc fresh;
        ASSERT_EQ(zqblaslt_matmul_desc_init(&fresh, ZQBLAS_COMPUTE_32F, R_32F), 0);
        // Eight different nonzero bytes. The whole buffer is passed whatever the field's width, so
        // the setter must accept a larger size and copy only what fits: a 4-byte field takes 5A 11
        // 22 33 and the 1-byte field just 5A.
        const std::array<unsigned char, 8> pattern = {0x5A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
        ASSERT_EQ(zqblaslt_matmul_desc_set_attribute(&fresh, zqblasLtMatmulDescAttributes_t(attr), pattern.data(),
                                                     pattern.size()),
                  0);
        for (const auto& [other, other_bytes] : all_attributes()) {
            std::array<unsigned char, 8> got{};
            size_t written = 0;
            ASSERT_EQ(zqblaslt_matmul_desc_get_attribute(&fresh, zqblasLtMatmulDescAttributes_t(other), got.data(),
                                                         got.size(), &written),
                      0);
            ASSERT_EQ(written, other_bytes);
            std::array<unsigned char, 8> expected{};
            // Expected bytes are the leading part of the pattern for the attribute that was set,
            // or the reference descriptor's value for any other. The getter is also given 8 bytes
            // for narrower fields, so it has to accept oversized buffers as well.
            if (other == attr)
                std::memcpy(expected.data(), pattern.data(), other_bytes);
            else
                ASSERT_EQ(zqblaslt_matmul_desc_get_attribute(desc, zqblasLtMatmulDescAttributes_t(other),
                                                             expected.data(), expected.size(), &written),
                          0);
            EXPECT_EQ(std::memcmp(got.data(), expected.data(), other_bytes), 0) << "attribute " << other;
        }
    }
}

// The modes are set by name and read back by number, which also pins the numeric identifiers 31
// and 32. The modes at 33 and 34 must keep their default of 6, and attribute 600 must stay 0.
TEST_F(DescTest, ScaleModesAreIndependent)
{
    const int32_t a = 5, b = 4;
    ASSERT_EQ(zqblaslt_matmul_desc_set_attribute(desc, ZQBLASLT_MATMUL_DESC_A_SCALE_MODE, &a, 4), 0);
    ASSERT_EQ(zqblaslt_matmul_desc_set_attribute(desc, ZQBLASLT_MATMUL_DESC_B_SCALE_MODE, &b, 4), 0);
    EXPECT_EQ(get(31, 4), 5);
    EXPECT_EQ(get(32, 4), 4);
    EXPECT_EQ(get(33, 4), 6);
    EXPECT_EQ(get(34, 4), 6);
    EXPECT_EQ(get(600, 4), 0);
}

// The field is one byte but the buffer has four. On a little-endian machine 0x01020307 is stored
// as 07 03 02 01, so the field must end up as 7.
TEST_F(DescTest, FastAccumTakesFirstByteOfAnyBuffer)
{
    const uint32_t value = 0x01020307;
    ASSERT_EQ(zqblaslt_matmul_desc_set_attribute(desc, ZQBLASLT_MATMUL_DESC_FAST_ACCUM, &value, 4), 0);
    EXPECT_EQ(desc->fast_accum, 7);
}

// Each rejected set must return INVALID_VALUE, log its own message and leave the descriptor byte
// for byte as it was.
TEST_F(DescTest, SetFailures)
{
    const int64_t value = 1;
    struct Case {
        uint32_t attr;
        size_t size;
        const char* message;
    };
    // The first four rows are unknown identifiers, taken from gaps between valid ones and from
    // just past the last. Size 0 has one general message, while a nonzero size that is too small
    // has wording that depends on the attribute: for attribute 3, size 0 logs "invalid buf size:
    // 0" and size 2 logs "invalid transa buf size: 2".
    const Case cases[] = {
        {9, 8, "invalid attribute: 9\n"},
        {16, 8, "invalid attribute: 16\n"},
        {599, 8, "invalid attribute: 599\n"},
        {730, 8, "invalid attribute: 730\n"},
        {3, 0, "invalid buf size: 0\n"},
        {3, 2, "invalid transa buf size: 2\n"},
        {8, 4, "invalid bias pointer buf size: 4\n"},
        {602, 4, "invalid bias coef pointer: 4\n"},
        {601, 4, "invalid ldbias: 4\n"},
        {604, 2, "invalid out scale: 2\n"},
        {0, 3, "invalid compute_type buf size: 3\n"},
        {23, 4, "invalid epilogue aux scale pointer buf size: 4\n"},
        {729, 4, "invalid AG_copy_stream buf size: 4\n"},
        {708, 4, "invalid RS_barrier_value buf size: 4\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        zqtest::LogCapture log(4);
        Desc before;
        // Copying with memcpy keeps padding bytes too, which a plain assignment need not do, so
        // the memcmp below can't fail because of padding alone.
        std::memcpy(&before, desc, sizeof before);
        EXPECT_EQ(zqblaslt_matmul_desc_set_attribute(desc, zqblasLtMatmulDescAttributes_t(c.attr), &value, c.size),
                  ZQBLAS_STATUS_INVALID_VALUE);
        EXPECT_TRUE(log.contains(c.message));
        EXPECT_EQ(std::memcmp(&before, desc, sizeof before), 0);
    }
    // A null descriptor has a status of its own, NOT_INITIALIZED, while a null buffer counts as an
    // invalid value.
    EXPECT_EQ(zqblaslt_matmul_desc_set_attribute(nullptr, ZQBLASLT_MATMUL_DESC_TRANSA, &value, 4),
              ZQBLAS_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(zqblaslt_matmul_desc_set_attribute(desc, ZQBLASLT_MATMUL_DESC_TRANSA, nullptr, 4),
              ZQBLAS_STATUS_INVALID_VALUE);
}

// The getter's wording can differ from the setter's for the same attribute. Attribute 23 with size
// 4 logs "invalid scaleE buf size: 4" here, but "invalid epilogue aux scale pointer buf size: 4"
// in SetFailures. The text is compared as spelled, so the two sets can't be merged without
// changing these tests.
TEST_F(DescTest, GetFailuresUseTheirOwnMessages)
{
    struct Case {
        uint32_t attr;
        size_t size;
        const char* message;
    };
    const Case cases[] = {
        {0, 2, "invalid computer type buf size: 2\n"},
        {1, 2, "invalid scale type buf size: 2\n"},
        {22, 2, "invalid aux data type buf size: 2\n"},
        {23, 4, "invalid scaleE buf size: 4\n"},
        {24, 4, "invalid aux amax buf size: 4\n"},
        {29, 4, "invalid atomic sync in counters poniter buf size: 4\n"},
        {30, 4, "invalid atomic sync out counters poniter buf size: 4\n"},
        {3, 2, "invalid transa buf size: 2\n"},
        {16, 8, "invalid attribute: 16\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        zqtest::LogCapture log(4);
        // The -1 is a marker: a failed read must leave the caller's buffer untouched.
        int64_t out = -1;
        size_t written = 0;
        EXPECT_EQ(zqblaslt_matmul_desc_get_attribute(desc, zqblasLtMatmulDescAttributes_t(c.attr), &out, c.size,
                                                     &written),
                  ZQBLAS_STATUS_INVALID_VALUE);
        EXPECT_TRUE(log.contains(c.message));
        EXPECT_EQ(out, -1);
    }
    zqtest::LogCapture log(4);
    size_t written = 0;
    int64_t out = 0;
    // Size 0 with a null buffer asks for the needed size. The call reports 8 through written yet
    // still returns INVALID_VALUE, so a caller has to read the size despite the error status.
    EXPECT_EQ(zqblaslt_matmul_desc_get_attribute(desc, ZQBLASLT_MATMUL_DESC_BIAS_POINTER, nullptr, 0, &written),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(written, 8u);
    // With size 0 the only possible result is the needed size, so a null sizeWritten is refused
    // with its own message, even though a buffer is given.
    EXPECT_EQ(zqblaslt_matmul_desc_get_attribute(desc, ZQBLASLT_MATMUL_DESC_BIAS_POINTER, &out, 0, nullptr),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_TRUE(log.contains("invalid pointer: sizeWritten can't be nullptr if sizeInBytes is 0"));
    EXPECT_EQ(zqblaslt_matmul_desc_get_attribute(desc, ZQBLASLT_MATMUL_DESC_BIAS_POINTER, nullptr, 8, &written),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_TRUE(log.contains("invalid pointer: buf can't be nullptr if sizeInBytes isn't 0"));
    EXPECT_EQ(zqblaslt_matmul_desc_get_attribute(nullptr, ZQBLASLT_MATMUL_DESC_BIAS_POINTER, &out, 8, &written),
              ZQBLAS_STATUS_NOT_INITIALIZED);
}

// Runs every pair of types through both create and init, which must agree on the status.
TEST(MatmulDescTypes, AcceptedTypesAtCreateAndInit)
{
    struct Case {
        int compute;
        int scale;
        zqblasStatus_t status;
        const char* message;
    };
    // Accepted compute types do not form one unbroken range: 64, 73 and 77 pass, while 66 and 76
    // fail. In the last two rows 68 gets past the compute check, since the message is about the
    // scale type.
    const Case cases[] = {
        {64, 0, ZQBLAS_STATUS_SUCCESS, nullptr},  // the pairing is not tested here
        {77, 10, ZQBLAS_STATUS_SUCCESS, nullptr},
        {73, 5, ZQBLAS_STATUS_SUCCESS, nullptr},
        {66, 0, ZQBLAS_STATUS_INVALID_VALUE, "invalid compute type: 66\n"},
        {76, 0, ZQBLAS_STATUS_INVALID_VALUE, "invalid compute type: 76\n"},
        {63, 0, ZQBLAS_STATUS_INVALID_VALUE, "invalid compute type: 63\n"},
        {68, 3, ZQBLAS_STATUS_INVALID_VALUE, "invalid scale type: 3\n"},
        {68, 14, ZQBLAS_STATUS_INVALID_VALUE, "invalid scale type: 14\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.compute << "/" << c.scale);
        zqtest::LogCapture log(4);
        // Starts as a non-null dummy so the failure branch can tell that create really wrote null
        // to the output.
        Desc* desc = reinterpret_cast<Desc*>(0x1);
        EXPECT_EQ(zqblaslt_matmul_desc_create(&desc, zqblasComputeType_t(c.compute), tovaDataType_t(c.scale)),
                  c.status);
        Desc storage;
        EXPECT_EQ(zqblaslt_matmul_desc_init(&storage, zqblasComputeType_t(c.compute), tovaDataType_t(c.scale)),
                  c.status);
        if (c.status == ZQBLAS_STATUS_SUCCESS) {
            ASSERT_NE(desc, nullptr);
            EXPECT_EQ(desc->compute_type, c.compute);
            EXPECT_EQ(storage.scale_type, c.scale);
            EXPECT_EQ(storage.heap, 0);
            EXPECT_EQ(zqblaslt_matmul_desc_destroy(desc), 0);
            EXPECT_EQ(zqblaslt_matmul_desc_destroy(&storage), 0);  // frees nothing
        } else {
            EXPECT_EQ(desc, nullptr);
            // One record comes from create and one from init, so each failure must log exactly
            // once.
            EXPECT_EQ(log.records("ZQBLASLT").size(), 2u);
            EXPECT_TRUE(log.contains(c.message));
        }
    }
}

// Passes null record pointers with valid types. The trace line naming both types must appear even
// though the call then fails, so tracing has to stay ahead of the pointer check.
TEST(MatmulDescTypes, TraceComesBeforeChecks)
{
    zqtest::LogCapture log(1);
    EXPECT_EQ(zqblaslt_matmul_desc_create(nullptr, ZQBLAS_COMPUTE_64F, R_64F), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_TRUE(log.contains("[creat]computeType: COMPUTE_64F, scaleType: R_64F\n"));
    EXPECT_EQ(zqblaslt_matmul_desc_init(nullptr, ZQBLAS_COMPUTE_16F, R_16F), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_TRUE(log.contains("[init]computeType: COMPUTE_16F, scaleType: R_16F\n"));
    EXPECT_EQ(zqblaslt_matmul_desc_destroy(nullptr), ZQBLAS_STATUS_INVALID_VALUE);
}

// Tests the pairing rule by calling the check directly, since create and init do not apply it. 32I
// goes with R_32F or R_32I but not R_16F, and 32F_FAST_TF32 also takes the complex C_32F. The last
// row shows that an unknown compute type, 66, is answered with true, so this check can't replace
// the one on the compute type itself.
TEST(MatmulDescTypes, ComputeAndScalePairing)
{
    struct Case {
        zqblasComputeType_t compute;
        tovaDataType_t scale;
        bool ok;
    };
    const Case cases[] = {
        {ZQBLAS_COMPUTE_16F, R_16F, true},          {ZQBLAS_COMPUTE_16F_PEDANTIC, R_32F, false},
        {ZQBLAS_COMPUTE_32I, R_32F, true},          {ZQBLAS_COMPUTE_32I_PEDANTIC, R_32I, true},
        {ZQBLAS_COMPUTE_32I, R_16F, false},         {ZQBLAS_COMPUTE_32F_FAST_TF32, C_32F, true},
        {ZQBLAS_COMPUTE_32F, R_64F, false},         {ZQBLAS_COMPUTE_64F_PEDANTIC, C_64F, true},
        {ZQBLAS_COMPUTE_64F, R_32F, false},         {zqblasComputeType_t(66), R_8I, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_compute_type_and_scale_type(c.compute, c.scale), c.ok) << c.compute << "/" << c.scale;
}

}  // namespace
