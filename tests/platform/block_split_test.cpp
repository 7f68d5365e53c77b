// Idle workers of a small grid: a block sees its share of them and its pieces
// each run exactly once, wherever they run. Run with ZQ_PLATFORM_THREADS=4
// (process test block_split), so that the shares are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "zq_device.h"
#include "zq_device_split.h"
#include "zq_launch.h"
#include "zq_runtime.h"

namespace {

constexpr int kPieces = 37;

// Block b records the width it sees and adds k + 1 to slot k of its row.
void split_into_slots(zq::Block& b, int* widths, int64_t* slots) {
    const unsigned block = b.blockIdx.x;
    widths[block] = zqBlockSplitWidth();
    int64_t* row = slots + int64_t(block) * kPieces;
    zq::split_block(kPieces, [&](int k) { row[k] += k + 1; });
}

TEST(BlockSplit, DISABLED_SmallGridsShareTheIdleWorkers) {
    // Blocks of the grid -> width each block sees with four workers.
    const struct {
        unsigned blocks;
        int width;
    } cases[] = {{1, 4}, {2, 2}, {3, 2}, {4, 1}, {9, 1}};
    zqStream_t stream = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocks);
        int* widths = nullptr;
        int64_t* slots = nullptr;
        ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&widths), c.blocks * sizeof(int)), zqSuccess);
        ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&slots), c.blocks * kPieces * sizeof(int64_t)), zqSuccess);
        std::fill_n(slots, c.blocks * kPieces, 0);
        ASSERT_EQ(zq::launch<split_into_slots>(dim3(c.blocks), dim3(64), 0, stream, widths, slots), 0);
        ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
        for (unsigned b = 0; b < c.blocks; ++b) {
            EXPECT_EQ(widths[b], c.width) << "block " << b;
            for (int k = 0; k < kPieces; ++k) EXPECT_EQ(slots[b * kPieces + k], k + 1) << "block " << b;
        }
        EXPECT_EQ(zqFree(widths), zqSuccess);
        EXPECT_EQ(zqFree(slots), zqSuccess);
    }
    EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
}

TEST(BlockSplit, OutsideAGridPiecesRunOnTheCaller) {
    EXPECT_EQ(zqBlockSplitWidth(), 1);
    std::vector<int> seen(kPieces, 0);
    zq::split_block(kPieces, [&](int k) { seen[k] += k + 1; });
    for (int k = 0; k < kPieces; ++k) EXPECT_EQ(seen[k], k + 1);
    zq::split_block(0, [&](int) { ADD_FAILURE() << "no piece to run"; });
}

}  // namespace
