// Matrix layout records: defaults, caller-memory init, attribute set/get checks.
#include <gtest/gtest.h>
#include <zq_testing.h>

#include <cstring>

#include "context/matrix_layout.h"

namespace {

using Layout = _zqblaslt_impl_matrix_layout;

// Each test gets an R_16F layout of 128 rows by 64 columns with a leading dimension of 130. Later
// tests rely on these numbers, for example when they check that cols is still 64.
struct LayoutTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(zqblaslt_impl_matrix_layout_create(&layout, R_16F, 128, 64, 130), 0); }
    void TearDown() override { EXPECT_EQ(zqblaslt_impl_matrix_layout_destory(layout), 0); }

    // T must have exactly the width of the attribute, because the reported size is compared with
    // sizeof value: int32_t for type, order and batch count, and a 64-bit type for the others. T's
    // signedness only affects how the caller sees the bytes.
    template <typename T>
    T get(zqblasLtMatrixLayoutAttribute_t attr)
    {
        T value{};
        size_t written = 0;
        EXPECT_EQ(zqblaslt_impl_matrix_layout_get_attribute(layout, attr, &value, sizeof value, &written), 0);
        EXPECT_EQ(written, sizeof value);
        return value;
    }

    Layout* layout = nullptr;
};

// The first four reads return the arguments given in SetUp. The others are defaults: one batch,
// zero offsets and column order.
TEST_F(LayoutTest, CreateStoresArgumentsAndDefaults)
{
    EXPECT_EQ(layout->heap, 1);
    EXPECT_EQ(get<int32_t>(ZQBLASLT_MATRIX_LAYOUT_TYPE), R_16F);
    EXPECT_EQ(get<uint64_t>(ZQBLASLT_MATRIX_LAYOUT_ROWS), 128u);
    EXPECT_EQ(get<uint64_t>(ZQBLASLT_MATRIX_LAYOUT_COLS), 64u);
    EXPECT_EQ(get<int64_t>(ZQBLASLT_MATRIX_LAYOUT_LD), 130);
    EXPECT_EQ(get<int32_t>(ZQBLASLT_MATRIX_LAYOUT_BATCH_COUNT), 1);
    EXPECT_EQ(get<int64_t>(ZQBLASLT_MATRIX_LAYOUT_STRIDED_BATCH_OFFSET), 0);
    EXPECT_EQ(get<int64_t>(ZQBLASLT_MATRIX_LAYOUT_PLANE_OFFSET), 0);
    EXPECT_EQ(get<int32_t>(ZQBLASLT_MATRIX_LAYOUT_ORDER), ZQBLASLT_ORDER_COL);
}

// The capture starts after SetUp, so the messages it sees come from the second layout. The leading
// dimension of -5 is traced and accepted, which shows that create does not check the shape.
TEST_F(LayoutTest, CreateTraceNamesTypeAndShape)
{
    zqtest::LogCapture log(1);
    Layout* other = nullptr;
    ASSERT_EQ(zqblaslt_impl_matrix_layout_create(&other, R_32F, 3, 4, -5), 0);
    EXPECT_TRUE(log.contains("matLayout[create] type: R_32F, rows:3, cols: 4, ld: -5\n"));
    EXPECT_EQ(zqblaslt_impl_matrix_layout_destory(other), 0);
    EXPECT_TRUE(log.contains("matLayout[destory]\n"));
}

// Stores a value in each attribute and reads it back with the same size. All cases write to one
// record without a reset, so each read directly follows its own write.
TEST_F(LayoutTest, EveryAttributeRoundTripsItsOwnField)
{
    struct Case {
        zqblasLtMatrixLayoutAttribute_t attr;
        int64_t value;
        size_t bytes;
    };
    // The values are picked to expose a wrong width or sign: 1LL << 40 would become 0 if cut to 32
    // bits, and the negative leading dimension and batch count must come back negative.
    const Case cases[] = {
        {ZQBLASLT_MATRIX_LAYOUT_TYPE, R_8I, 4},         {ZQBLASLT_MATRIX_LAYOUT_ORDER, ZQBLASLT_ORDER_ROW, 4},
        {ZQBLASLT_MATRIX_LAYOUT_ROWS, 1LL << 40, 8},       {ZQBLASLT_MATRIX_LAYOUT_COLS, 77, 8},
        {ZQBLASLT_MATRIX_LAYOUT_LD, -3, 8},                {ZQBLASLT_MATRIX_LAYOUT_BATCH_COUNT, -2, 4},
        {ZQBLASLT_MATRIX_LAYOUT_STRIDED_BATCH_OFFSET, 8192, 8}, {ZQBLASLT_MATRIX_LAYOUT_PLANE_OFFSET, 5, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attr);
        // Values are stored unchanged, even ones no consumer would accept.
        ASSERT_EQ(zqblaslt_impl_matrix_layout_set_attribute(layout, c.attr, &c.value, c.bytes), 0);
        int64_t out = 0;
        size_t written = 0;
        ASSERT_EQ(zqblaslt_impl_matrix_layout_get_attribute(layout, c.attr, &out, c.bytes, &written), 0);
        EXPECT_EQ(written, c.bytes);
        // A 4-byte read fills only the low half of out, so -2 arrives as 0x00000000FFFFFFFE, or
        // 4294967294. Going through int32_t restores the sign before the comparison; 8-byte values
        // are compared directly.
        EXPECT_EQ(c.bytes == 4 ? int64_t(int32_t(out)) : out, c.value);
    }
}

// A set size above the field's width is allowed, but only the leading bytes count. Of the 16 bytes
// passed, rows takes the first 8 and becomes 42, and the 99 behind them must not spill into cols.
TEST_F(LayoutTest, LargerSetBufferStoresOnlyLeadingBytes)
{
    const uint64_t buf[2] = {42, 99};
    EXPECT_EQ(zqblaslt_impl_matrix_layout_set_attribute(layout, ZQBLASLT_MATRIX_LAYOUT_ROWS, buf, 16), 0);
    EXPECT_EQ(layout->rows, 42u);
    EXPECT_EQ(layout->cols, 64u);
}

// Covers a null record, a null buffer, size 0, an unknown attribute and a size that is too small.
// Each must log exactly one record and leave the fixture's layout as it was.
TEST_F(LayoutTest, SetFailuresLogAndLeaveRecordUnchanged)
{
    const uint64_t value = 5;
    struct Case {
        // Kept per case so that one row can pass null; the before and after comparison uses the
        // fixture's layout in every row.
        Layout* record;
        uint32_t attr;
        const void* buf;
        size_t size;
        zqblasStatus_t status;
        const char* message;  // null: not checked (it holds a pointer)
    };
    // Unlike the matmul descriptor, a size that is too small gets the same general wording as size
    // 0, with only the number changing.
    const Case cases[] = {
        {nullptr, 2, &value, 8, ZQBLAS_STATUS_NOT_INITIALIZED, nullptr},
        {layout, 2, nullptr, 8, ZQBLAS_STATUS_INVALID_VALUE, nullptr},
        {layout, 2, &value, 0, ZQBLAS_STATUS_INVALID_VALUE, "invalid buf size: 0\n"},
        {layout, 8, &value, 8, ZQBLAS_STATUS_INVALID_VALUE, "invalid attribute: 8\n"},
        {layout, 2, &value, 4, ZQBLAS_STATUS_INVALID_VALUE, "invalid buf size: 4\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "attr " << c.attr << " size " << c.size);
        zqtest::LogCapture log(4);
        Layout before;
        std::memcpy(&before, layout, sizeof before);  // padding included
        EXPECT_EQ(zqblaslt_impl_matrix_layout_set_attribute(c.record, zqblasLtMatrixLayoutAttribute_t(c.attr), c.buf,
                                                            c.size),
                  c.status);
        EXPECT_EQ(std::memcmp(&before, layout, sizeof before), 0);
        ASSERT_EQ(log.records("ZQBLASLT").size(), 1u);
        if (c.message != nullptr) {
            EXPECT_TRUE(log.contains(c.message));
        }
    }
}

// Goes through the getter's failures in turn, with one capture covering them all. out starts at
// -1, so the check near the end shows that none of the calls before it wrote to the buffer.
TEST_F(LayoutTest, GetChecksAndSizeQuery)
{
    int64_t out = -1;
    size_t written = 0;
    zqtest::LogCapture log(4);
    // A size query learns the size but still fails.
    EXPECT_EQ(zqblaslt_impl_matrix_layout_get_attribute(layout, ZQBLASLT_MATRIX_LAYOUT_LD, nullptr, 0, &written),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(written, 8u);
    EXPECT_TRUE(log.contains("invalid buf size: 0\n"));
    // With size 0 the needed size is the only thing to return, so a null sizeWritten is an error
    // of its own.
    EXPECT_EQ(zqblaslt_impl_matrix_layout_get_attribute(layout, ZQBLASLT_MATRIX_LAYOUT_LD, &out, 0, nullptr),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_TRUE(log.contains("invalid pointer: sizeWritten can't be nullptr if sizeInBytes is 0\n"));
    EXPECT_EQ(zqblaslt_impl_matrix_layout_get_attribute(layout, ZQBLASLT_MATRIX_LAYOUT_LD, nullptr, 8, &written),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_TRUE(log.contains("invalid pointer: buf can't be nullptr if sizeInBytes isn't 0\n"));
    // The size query left 8 here, so it is cleared to show that an unknown attribute reports no
    // size.
    written = 0;
    EXPECT_EQ(zqblaslt_impl_matrix_layout_get_attribute(layout, zqblasLtMatrixLayoutAttribute_t(8), &out, 8, &written),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_TRUE(log.contains("invalid attribute: 8\n"));
    EXPECT_EQ(written, 0u);
    // A 4-byte buffer for an 8-byte field is refused outright instead of receiving half the value.
    EXPECT_EQ(zqblaslt_impl_matrix_layout_get_attribute(layout, ZQBLASLT_MATRIX_LAYOUT_LD, &out, 4, &written),
              ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(zqblaslt_impl_matrix_layout_get_attribute(nullptr, ZQBLASLT_MATRIX_LAYOUT_LD, &out, 8, &written),
              ZQBLAS_STATUS_NOT_INITIALIZED);
}

// Covers a layout whose memory belongs to the caller: init must fill it in, and destroy must
// neither free nor alter it.
TEST(LayoutInit, FillsCallerMemoryAndDestroyLeavesIt)
{
    zqblasLtMatrixLayoutOpaque_t storage;
    // Filling the storage with 0xAB means the values checked below must have been written by init;
    // with zeroed memory, a heap flag that was never set would still read as 0.
    std::memset(&storage, 0xAB, sizeof storage);
    // The caller holds the public opaque type, and impl gives access to the same storage as the
    // internal record.
    Layout* layout = zqblaslt::impl(&storage);
    ASSERT_EQ(zqblaslt_impl_matrix_layout_init(layout, R_64F, 7, 8, 9), 0);
    EXPECT_EQ(layout->heap, 0);
    EXPECT_EQ(layout->type, R_64F);
    EXPECT_EQ(layout->rows, 7u);
    EXPECT_EQ(layout->batch_count, 1);
    EXPECT_EQ(layout->order, ZQBLASLT_ORDER_COL);
    // Taken after init, so the comparison below covers only what destroy does, over every byte of
    // the opaque storage.
    const auto before = storage;
    EXPECT_EQ(zqblaslt_impl_matrix_layout_destory(layout), 0);
    EXPECT_EQ(std::memcmp(&before, &storage, sizeof storage), 0);

    zqtest::LogCapture log(4);
    EXPECT_EQ(zqblaslt_impl_matrix_layout_init(nullptr, R_64F, 7, 8, 9), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqblaslt_impl_matrix_layout_create(nullptr, R_64F, 7, 8, 9), ZQBLAS_STATUS_INVALID_VALUE);
    EXPECT_EQ(zqblaslt_impl_matrix_layout_destory(nullptr), ZQBLAS_STATUS_INVALID_VALUE);
    // init, create and destroy each log one record when given null.
    EXPECT_EQ(log.records("ZQBLASLT").size(), 3u);
}

}  // namespace
