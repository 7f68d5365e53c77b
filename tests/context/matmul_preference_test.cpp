// Matmul preference records: defaults, exact-size attribute access.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <cstring>

#include "context/matmul_preference.h"

namespace {

using Pref = _zqblaslt_impl_matmul_preference;

// Gives each test its own heap preference record with default values; TearDown also requires that
// destroying it succeeds.
struct PrefTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(zqblaslt_matmul_preference_create(&pref), 0); }
    void TearDown() override { EXPECT_EQ(zqblaslt_matmul_preference_destroy(pref), 0); }
    Pref* pref = nullptr;
};

// For each attribute, reads the default, stores a new value at the same size and reads that back.
TEST_F(PrefTest, DefaultsRoundTrip)
{
    struct Case {
        uint32_t attr;
        size_t bytes;
        uint64_t value;
    };
    // Attribute 9 is compared by its bits, since the table holds integers. Copying the float's
    // bytes gives the expected pattern, which for 0.0f is 0.
    float waves = 0.0f;
    uint32_t waves_bits = 0;
    std::memcpy(&waves_bits, &waves, 4);
    // Defaults that are not zero need care when changed: 7 for attribute 3, 256 for attributes 5
    // to 8, and all 64 bits set for attribute 12.
    const Case cases[] = {
        {0, 4, 0},   {1, 8, 0},   {3, 4, 7},          {5, 4, 256},
        {6, 4, 256}, {7, 4, 256}, {8, 4, 256},        {9, 4, waves_bits},
        {12, 8, ~uint64_t{0}},
    };
    EXPECT_EQ(pref->heap, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attr);
        // Zeroing all 8 bytes lets a 4-byte read be compared as a 64-bit number, because the upper
        // half stays 0 on a little-endian machine.
        uint64_t out = 0;
        size_t written = 0;
        ASSERT_EQ(zqblaslt_matmul_preference_get_attribute(pref, zqblasLtMatmulPreferenceAttributes_t(c.attr), &out,
                                                           c.bytes, &written),
                  0);
        EXPECT_EQ(written, c.bytes);
        EXPECT_EQ(out, c.value);
        // The value fits in the low four bytes, so one constant serves both widths. For attribute
        // 9 it is just a bit pattern, stored without conversion.
        const uint64_t value = 0x1234;
        ASSERT_EQ(zqblaslt_matmul_preference_set_attribute(pref, zqblasLtMatmulPreferenceAttributes_t(c.attr), &value,
                                                           c.bytes),
                  0);
        // Cleared so that the value checked next must come from the second read. That read also
        // shows that sizeWritten may be null when a size is given.
        out = 0;
        ASSERT_EQ(zqblaslt_matmul_preference_get_attribute(pref, zqblasLtMatmulPreferenceAttributes_t(c.attr), &out,
                                                           c.bytes, nullptr),
                  0);
        EXPECT_EQ(out, value);
    }
}

// Sizes must match exactly in both directions: 4 bytes for an 8-byte attribute fails, and so does
// 8 bytes for a 4-byte one. The matmul descriptor differs here, as it accepts larger buffers.
TEST_F(PrefTest, SetAndGetDemandTheExactSize)
{
    const uint64_t value = 1;
    uint64_t out = 0;
    // Declared outside the loop and never reset, so a failing get that wrote a size would be
    // caught in that case and every later one.
    size_t written = 0;
    struct Case {
        bool set;
        uint32_t attr;
        size_t size;
        const char* message;  // null: nothing logged
    };
    // An unknown attribute is logged by set but not by get, which only returns the error status.
    const Case cases[] = {
        {true, 1, 4, "sizeInBytes doesn't match the internal storage: 4\n"},
        {true, 0, 8, "sizeInBytes doesn't match the internal storage: 8\n"},
        {true, 2, 4, "invalid attribute: 2\n"},
        {true, 13, 4, "invalid attribute: 13\n"},
        {true, 0, 0, "invalid data size: 0\n"},
        {false, 2, 4, nullptr},
        {false, 1, 4, "sizeInBytes doesn't match the internal storage: 4\n"},
        {false, 0, 0, "invalid data size: 0\n"},  // no size query
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.set ? "set " : "get ") << c.attr << " size " << c.size);
        zqtest::LogCapture log(4);
        const auto attr = zqblasLtMatmulPreferenceAttributes_t(c.attr);
        const auto status = c.set ? zqblaslt_matmul_preference_set_attribute(pref, attr, &value, c.size)
                                  : zqblaslt_matmul_preference_get_attribute(pref, attr, &out, c.size, &written);
        EXPECT_EQ(status, ZQBLAS_STATUS_INVALID_VALUE);
        EXPECT_EQ(written, 0u);
        if (c.message == nullptr) {
            EXPECT_TRUE(log.records("ZQBLASLT").empty());
        } else {
            EXPECT_TRUE(log.contains(c.message));
        }
    }
    // The rejected sets must not have changed this field; the same value passed with the full 8
    // bytes is then stored.
    EXPECT_EQ(pref->max_workspace_bytes, 0u);
    EXPECT_EQ(zqblaslt_matmul_preference_set_attribute(pref, ZQBLASLT_MATMUL_PREF_MAX_WORKSPACE_BYTES, &value, 8), 0);
    EXPECT_EQ(pref->max_workspace_bytes, 1u);
}

// A null record answers INVALID_VALUE here, unlike the descriptor and layout accessors, which
// answer NOT_INITIALIZED.
TEST(PrefNull, NullArgumentsAnswerInvalidValue)
{
    zqtest::LogCapture log(4);
    const uint32_t value = 0;
    uint32_t out = 0;
    // Left uninitialized for the two null-buffer calls below, which must fail on the buffer
    // whatever the record holds.
    Pref storage;
    EXPECT_EQ(zqblaslt_matmul_preference_create(nullptr), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqblaslt_matmul_preference_init(nullptr), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqblaslt_matmul_preference_destroy(nullptr), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqblaslt_matmul_preference_set_attribute(nullptr, ZQBLASLT_MATMUL_PREF_SEARCH_MODE, &value, 4),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqblaslt_matmul_preference_set_attribute(&storage, ZQBLASLT_MATMUL_PREF_SEARCH_MODE, nullptr, 4),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqblaslt_matmul_preference_get_attribute(&storage, ZQBLASLT_MATMUL_PREF_SEARCH_MODE, nullptr, 4, nullptr),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqblaslt_matmul_preference_get_attribute(nullptr, ZQBLASLT_MATMUL_PREF_SEARCH_MODE, &out, 4, nullptr),
              ZQBLAS_STATUS_INVALID_VALUE);
    // One record for each of the seven failing calls above; adding a call means raising this
    // count.
    EXPECT_EQ(log.records("ZQBLASLT").size(), 7u);

    ASSERT_EQ(zqblaslt_matmul_preference_init(&storage), 0);
    EXPECT_EQ(storage.heap, 0);
    EXPECT_EQ(storage.reduction_scheme_mask, 7u);
    EXPECT_EQ(zqblaslt_matmul_preference_destroy(&storage), 0);  // caller memory: nothing freed
}

}  // namespace
