// The selector's arithmetic: grids with block swizzle and swap, k slicing, the
// FUSE workspace, the operands' alignment test; and the record builders.
#include <gtest/gtest.h>

#include <cstring>

#include "gemm/core/gemm_record.h"
#include "gemm/core/selector_geometry.h"

namespace {

using namespace zqblaslt;

TEST(SelectorGeometry, GridsWithSwizzleAndSwap)
{
    struct Case {
        int m, n, tileM, tileN, swizzle, swap;
        dim3 grid;
    };
    // Tile counts round up. For 1000 x 300 in tiles of 256 x 128 there are 4 x 3; swizzle 1 makes
    // x = 4 << 1 = 8 and y = (3 + 1) >> 1 = 2. Swap exchanges the two counts first: 3 << 1 = 6 and
    // (4 + 1) >> 1 = 2.
    const Case cases[] = {
        {1000, 500, 128, 64, 2, 0, {32, 2, 7}},  // 8 x 8 tiles, groups of 4 along m
        {1000, 300, 128, 128, 2, 1, {12, 2, 7}}, // 8 x 3 tiles, swapped: 3 << 2, (8 + 3) >> 2
        {1000, 300, 256, 128, 1, 0, {8, 2, 7}},
        {1000, 300, 256, 128, 1, 1, {6, 2, 7}},
        {1000, 300, 256, 128, 2, 0, {16, 1, 7}},
        {200, 100, 64, 64, 0, 1, {2, 4, 7}},     // swapped without swizzle: (tilesN, tilesM)
        {1, 1, 64, 64, 0, 0, {1, 1, 7}},
    };
    for (const Case& c : cases) {
        const dim3 g = selector_grid(c.m, c.n, c.tileM, c.tileN, c.swizzle, c.swap, 7);
        EXPECT_EQ(g.x, c.grid.x) << c.m << "x" << c.n;
        EXPECT_EQ(g.y, c.grid.y) << c.m << "x" << c.n;
        // The last argument, 7 in each case, must come through as z whatever the swizzle and swap.
        EXPECT_EQ(g.z, 7u);
    }
}

TEST(SelectorGeometry, KSlicesAndFuseWorkspace)
{
    struct Case {
        int k, splits, unit, kslice, slices;
    };
    // The length is k over the splits, rounded up to a multiple of the unit: 1000 / 3 is about
    // 333, so 352 = 11 * 32, and the third slice is left with 296. Rounding up can leave fewer
    // slices than asked for: 300 / 4 = 75 becomes 128, which needs just 3.
    const Case cases[] = {
        {100, 8, 32, 32, 4},    // fewer slices than splits
        {1000, 3, 32, 352, 3},  {1000, 4, 32, 256, 4}, {1000, 4, 128, 256, 4},
        {300, 4, 128, 128, 3},  {100, 4, 64, 64, 2},   {64, 1, 64, 64, 1},
    };
    for (const Case& c : cases) {
        const int kslice = kslice_length(c.k, c.splits, c.unit);
        EXPECT_EQ(kslice, c.kslice) << c.k << "/" << c.splits << "/" << c.unit;
        EXPECT_EQ(kslice_count(c.k, kslice), c.slices) << c.k << "/" << c.splits << "/" << c.unit;
    }
    // The expected number of m x n buffers, at 4 bytes an element, is half the slice count after
    // rounding it up to a power of two: 4 gives 2, while 5 goes to 8 and gives 4.
    EXPECT_EQ(fuse_workspace_bytes(4, 100, 30), 2u * 100 * 30 * 4);
    EXPECT_EQ(fuse_workspace_bytes(5, 100, 30), 4u * 100 * 30 * 4);
    EXPECT_EQ(fuse_workspace_bytes(2, 100, 30), 1u * 100 * 30 * 4);
    EXPECT_EQ(fuse_workspace_bytes(1, 100, 30), 1u * 100 * 30 * 4);  // one slice still gets one slice of room
    EXPECT_EQ(fuse_workspace_bytes(2, 1 << 20, 1 << 12), uint64_t{1} << 34);  // 64-bit products
}

// Alignments are capped at the elements of four bytes (2 for 16-bit types, 1
// otherwise); strides count only from two members on.
TEST(SelectorGeometry, OperandAlignment)
{
    SelectedKernel k;
    k.alignM = 8, k.alignN = 4, k.alignK = 8;
    // The fields are leading dimension, offset and stride. A leading dimension of 6 is no multiple
    // of 8 or 4 but passes, because the cap of 2 leaves only evenness to check.
    const OperandLayout good{6, 0, 6}, oddLd{5, 0, 0}, oddOffset{6, 3, 0}, oddStride{6, 0, 7};
    // Varies just the first operand with the caps of a 16-bit type. It captures k by reference, so
    // the change to alignK further down also affects its later calls.
    const auto half = [&](const OperandLayout& a, bool strides, zqblasOperation_t ta = ZQBLAS_OP_N) {
        return operands_aligned(k, ta, ZQBLAS_OP_N, a, good, good, 2, 2, strides);
    };
    EXPECT_TRUE(half(good, true));
    EXPECT_FALSE(half(oddLd, false));
    EXPECT_FALSE(half(oddOffset, false));
    EXPECT_TRUE(half(oddStride, false));
    // The same layout passed a line above; its stride of 7 counts only when the strides flag is
    // set.
    EXPECT_FALSE(half(oddStride, true));
    EXPECT_FALSE(operands_aligned(k, ZQBLAS_OP_N, ZQBLAS_OP_T, good, oddLd, good, 2, 2, false));
    EXPECT_FALSE(operands_aligned(k, ZQBLAS_OP_N, ZQBLAS_OP_N, good, good, oddOffset, 2, 2, false));
    // A's alignment follows k when A is transposed: align 1 there passes anything.
    k.alignK = 1;
    EXPECT_TRUE(half(oddLd, true, ZQBLAS_OP_C));
    // Without transposition A follows alignM, which is still 8 and capped at 2, so the leading
    // dimension of 5 fails again.
    EXPECT_FALSE(half(oddLd, true, ZQBLAS_OP_N));
    // Four-byte elements: every alignment is capped at 1.
    EXPECT_TRUE(operands_aligned(k, ZQBLAS_OP_N, ZQBLAS_OP_N, oddLd, oddOffset, oddStride, 1, 1, true));
}

TEST(GemmRecordBuilders, FieldsByNameAtTheirOffsets)
{
    int a, b, c, d;
    // Nearly every field has a value of its own, so a field at the wrong offset reads back wrong.
    // Designated initializers must follow the order of declaration, so this list has to change
    // with the struct.
    const zqrec::GemmRecordHead head{.A = &a, .B = &b, .m = 100, .n = 50, .lda = 3, .ldb = 4, .k = 5,
                                     .offsetA = 6, .offsetB = 7, .strideA = 8, .strideB = 9, .C = &c, .D = &d,
                                     .offsetC = 10, .offsetD = 11, .strideC = 12, .strideD = 13, .ldc = 14,
                                     .ldd = 15, .kslice = 16};
    const auto plain = plain_record(head, 2, 1, __half{0x3C00}, __half{0x0000});
    // The record has no padding: 16 bytes of pointers and five 4-byte fields put offsetA at 36,
    // which is no multiple of 8. That is why the fields are copied out with memcpy, not read
    // through typed pointers.
    static_assert(sizeof plain == 140);
    unsigned char bytes[sizeof plain];
    std::memcpy(bytes, &plain, sizeof plain);
    EXPECT_EQ(bytes[16], 100);  // m
    int64_t offsetA;
    std::memcpy(&offsetA, bytes + 36, 8);
    EXPECT_EQ(offsetA, 6);
    EXPECT_EQ(std::memcmp(bytes + 68, &head.C, 8), 0);
    int32_t kslice, swizzle, swap;
    std::memcpy(&kslice, bytes + 124, 4);
    std::memcpy(&swizzle, bytes + 128, 4);
    std::memcpy(&swap, bytes + 132, 4);
    EXPECT_EQ(kslice, 16);
    EXPECT_EQ(swizzle, 2);
    EXPECT_EQ(swap, 1);
    // Alpha comes first, low byte first: 0x3C00 is stored as 00 3C at 136, and beta follows at
    // 138.
    EXPECT_EQ(bytes[136], 0x00);
    EXPECT_EQ(bytes[137], 0x3C);
    EXPECT_EQ(bytes[138], 0x00);

    // The bias pointer and its stride take bytes 128 to 143, which moves swizzle and swap from 128
    // and 132 to 144 and 148.
    const auto bias = bias_record(head, 2, 1, double2{1.0, 0.0}, double2{0.0, -1.0});
    static_assert(sizeof bias == 184);
    unsigned char wide[sizeof bias];
    std::memcpy(wide, &bias, sizeof bias);
    for (int x = 128; x < 144; ++x)
        EXPECT_EQ(wide[x], 0) << "bias and its stride are null and 0";
    std::memcpy(&swizzle, wide + 144, 4);
    std::memcpy(&swap, wide + 148, 4);
    EXPECT_EQ(swizzle, 2);
    EXPECT_EQ(swap, 1);
    double betaIm;
    // Alpha fills 152 to 167 and beta 168 to 183, so beta's imaginary part is the last 8 bytes; -1
    // occurs in no other field.
    std::memcpy(&betaIm, wide + 176, 8);
    EXPECT_EQ(betaIm, -1.0);
}

}  // namespace
