// Idle workers of a small grid: a block sees its share of them and its pieces
// each run exactly once, wherever they run; workers that went to sleep wake
// for every block a grid has. Run with ZQ_PLATFORM_THREADS=4 (process test
// block_split), so that the shares are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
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

// Block b counts itself in, then waits (two seconds at most) until every block
// of the grid has: met[b] tells whether all of them ran at once.
void meet(zq::Block& b, std::atomic<int>* arrived, int* met) {
    const int blocks = int(b.gridDim.x);
    arrived->fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (arrived->load() < blocks && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    met[b.blockIdx.x] = arrived->load() >= blocks;
}

TEST(BlockSplit, DISABLED_SleepingWorkersWakeForEveryBlock) {
    // The workers sleep past their spin bound between the grids; a grid of as
    // many blocks as the pool has threads (and one of fewer) needs a worker
    // woken for each block but the one the stream's thread runs.
    zqStream_t stream = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    std::atomic<int> arrived{0};
    int met[4];
    for (const unsigned blocks : {4u, 3u, 2u, 4u}) {
        SCOPED_TRACE(blocks);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        arrived.store(0);
        std::fill_n(met, 4, -1);
        ASSERT_EQ(zq::launch<meet>(dim3(blocks), dim3(64), 0, stream, &arrived, +met), 0);
        ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
        for (unsigned b = 0; b < blocks; ++b) EXPECT_EQ(met[b], 1) << "block " << b;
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
