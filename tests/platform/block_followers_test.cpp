// How the pool runs a grid's blocks. Blocks that take over the blocks
// following them: every block of a grid is run exactly once, by itself or by
// the block that took it over, whatever mix of blocks ask for followers, on
// 1D, 2D and 3D grids. A busy worker's blocks go to the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "zq_device.h"
#include "zq_device_followers.h"
#include "zq_device_split.h"
#include "zq_launch.h"
#include "zq_runtime.h"

namespace {

// How many followers block b asks for (mixed and twice: b mod 5; twice asks
// in two calls).
enum class Ask { none, all, mixed, twice };

// runs[b]: how often block b's work was done; doneBy[b]: the block that did
// it; misses: blocks given more followers than they asked for or than their
// row of x holds.
void take_followers(zq::Block& blk, Ask ask, int* runs, uint64_t* doneBy, int* misses) {
    const dim3 g = blk.gridDim, i = blk.blockIdx;
    const uint64_t self = i.x + uint64_t(g.x) * (i.y + uint64_t(g.y) * i.z);
    const int want = ask == Ask::none ? 0 : ask == Ask::all ? INT_MAX : int(self % 5);
    int taken = 0;
    if (ask == Ask::twice) {
        taken = zqBlockTakeFollowers(want / 2);
        taken += zqBlockTakeFollowers(want - want / 2);
    } else {
        taken = zqBlockTakeFollowers(want);
    }
    if (taken < 0 || taken > want || i.x + uint64_t(taken) >= g.x) __atomic_add_fetch(misses, 1, __ATOMIC_RELAXED);
    for (int k = 0; k <= taken && i.x + uint64_t(k) < g.x; ++k) {
        __atomic_add_fetch(&runs[self + k], 1, __ATOMIC_RELAXED);
        doneBy[self + k] = self;
    }
}

struct Outcome {
    std::vector<int> runs;
    std::vector<uint64_t> doneBy;
    int misses = 0;
};

// Launches take_followers on grid g and collects what the blocks did.
Outcome run_grid(dim3 g, Ask ask) {
    const uint64_t count = uint64_t(g.x) * g.y * g.z;
    Outcome out;
    zqStream_t stream = nullptr;
    int *runs = nullptr, *misses = nullptr;
    uint64_t* doneBy = nullptr;
    EXPECT_EQ(zqStreamCreate(&stream), zqSuccess);
    EXPECT_EQ(zqMalloc(reinterpret_cast<void**>(&runs), count * sizeof(int)), zqSuccess);
    EXPECT_EQ(zqMalloc(reinterpret_cast<void**>(&doneBy), count * sizeof(uint64_t)), zqSuccess);
    EXPECT_EQ(zqMalloc(reinterpret_cast<void**>(&misses), sizeof(int)), zqSuccess);
    if (runs == nullptr || doneBy == nullptr || misses == nullptr) return out;
    std::fill_n(runs, count, 0);
    std::fill_n(doneBy, count, ~uint64_t(0));
    *misses = 0;
    EXPECT_EQ(zq::launch<take_followers>(g, dim3(64), 0, stream, ask, runs, doneBy, misses), 0);
    EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess);
    out.runs.assign(runs, runs + count);
    out.doneBy.assign(doneBy, doneBy + count);
    out.misses = *misses;
    EXPECT_EQ(zqFree(runs), zqSuccess);
    EXPECT_EQ(zqFree(doneBy), zqSuccess);
    EXPECT_EQ(zqFree(misses), zqSuccess);
    EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
    return out;
}

TEST(BlockFollowers, EveryBlockRunsExactlyOnce) {
    const dim3 grids[] = {dim3(1),    dim3(2),       dim3(7),         dim3(64),
                          dim3(1000), dim3(5, 3),    dim3(1, 9),      dim3(3, 4, 2),
                          dim3(17, 2, 3)};
    for (const dim3& g : grids) {
        for (const Ask ask : {Ask::none, Ask::all, Ask::mixed, Ask::twice}) {
            SCOPED_TRACE(testing::Message() << "grid " << g.x << "x" << g.y << "x" << g.z << ", ask " << int(ask));
            const Outcome out = run_grid(g, ask);
            ASSERT_EQ(out.runs.size(), uint64_t(g.x) * g.y * g.z);
            EXPECT_EQ(out.misses, 0);
            uint64_t blocksRun = 0;
            for (uint64_t b = 0; b < out.runs.size(); ++b) {
                EXPECT_EQ(out.runs[b], 1) << "block " << b;
                // The block that did b's work lies on b's row of x, at or before it.
                EXPECT_EQ(out.doneBy[b] / g.x, b / g.x) << "block " << b;
                EXPECT_LE(out.doneBy[b], b) << "block " << b;
                blocksRun += out.doneBy[b] == b ? 1 : 0;
            }
            if (ask == Ask::none) {
                EXPECT_EQ(blocksRun, out.runs.size());
            }
            // On any pool of fewer than 250 workers the runs of a long grid
            // hold several blocks: some blocks are taken over.
            if (ask == Ask::all && g.x == 1000) {
                EXPECT_LT(blocksRun, out.runs.size());
            }
        }
    }
}

// The pieces of a split block are no blocks: they take over nothing, also
// where they run on the block's own thread.
void pieces_take_nothing(zq::Block& blk, int* runs, int* pieceTakes) {
    zq::split_block(3, [&](int) { __atomic_add_fetch(pieceTakes, zqBlockTakeFollowers(INT_MAX), __ATOMIC_RELAXED); });
    __atomic_add_fetch(&runs[blk.blockIdx.x], 1, __ATOMIC_RELAXED);
}

TEST(BlockFollowers, PiecesAndHostCodeTakeNothing) {
    EXPECT_EQ(zqBlockTakeFollowers(INT_MAX), 0);
    constexpr unsigned kBlocks = 200;
    zqStream_t stream = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    int *runs = nullptr, *pieceTakes = nullptr;
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&runs), kBlocks * sizeof(int)), zqSuccess);
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&pieceTakes), sizeof(int)), zqSuccess);
    std::fill_n(runs, kBlocks, 0);
    *pieceTakes = 0;
    ASSERT_EQ(zq::launch<pieces_take_nothing>(dim3(kBlocks), dim3(64), 0, stream, runs, pieceTakes), 0);
    ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
    EXPECT_EQ(*pieceTakes, 0);
    for (unsigned b = 0; b < kBlocks; ++b) EXPECT_EQ(runs[b], 1) << "block " << b;
    EXPECT_EQ(zqFree(runs), zqSuccess);
    EXPECT_EQ(zqFree(pieceTakes), zqSuccess);
    EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
}

// The first block of the first share to start holds its thread until
// another block of that share has run on another thread (or a few seconds
// pass); by[b] is the thread that ran block b.
void hold_first(zq::Block& blk, int shareBlocks, int* runs, size_t* by, int* held) {
    const unsigned b = blk.blockIdx.x;
    const size_t self = std::hash<std::thread::id>{}(std::this_thread::get_id());
    by[b] = self;
    __atomic_add_fetch(&runs[b], 1, __ATOMIC_RELEASE);
    if (b >= unsigned(shareBlocks) || __atomic_exchange_n(held, 1, __ATOMIC_RELAXED) != 0) return;
    for (int waited = 0; waited < 5000; ++waited) {
        for (int k = 0; k < shareBlocks; ++k)
            if (unsigned(k) != b && __atomic_load_n(&runs[k], __ATOMIC_ACQUIRE) != 0 && by[k] != self) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void pool_width(zq::Block&, int* width) { *width = zqBlockSplitWidth(); }

// A busy worker's blocks are not left waiting: the other workers take them
// off the back of its share while it runs, and every block still runs once.
TEST(BlockRuns, ABusyWorkersBlocksGoToTheOthers) {
    zqStream_t stream = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    int* width = nullptr;
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&width), sizeof(int)), zqSuccess);
    ASSERT_EQ(zq::launch<pool_width>(dim3(1), dim3(64), 0, stream, width), 0);  // a lone block sees the whole pool
    ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
    const int workers = *width;
    EXPECT_EQ(zqFree(width), zqSuccess);
    if (workers < 2) {
        EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
        GTEST_SKIP() << "one worker";
    }
    constexpr int kShareBlocks = 16;
    const unsigned count = unsigned(kShareBlocks * workers);
    int *runs = nullptr, *held = nullptr;
    size_t* by = nullptr;
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&runs), count * sizeof(int)), zqSuccess);
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&by), count * sizeof(size_t)), zqSuccess);
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&held), sizeof(int)), zqSuccess);
    std::fill_n(runs, count, 0);
    *held = 0;
    ASSERT_EQ(zq::launch<hold_first>(dim3(count), dim3(64), 0, stream, kShareBlocks, runs, by, held), 0);
    ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
    for (unsigned b = 0; b < count; ++b) EXPECT_EQ(runs[b], 1) << "block " << b;
    std::vector<size_t> threads(by, by + kShareBlocks);
    std::sort(threads.begin(), threads.end());
    EXPECT_GT(std::unique(threads.begin(), threads.end()) - threads.begin(), 1);  // the share ran on two threads or more
    EXPECT_EQ(zqFree(runs), zqSuccess);
    EXPECT_EQ(zqFree(by), zqSuccess);
    EXPECT_EQ(zqFree(held), zqSuccess);
    EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
}

// With one worker (process test block_followers_one_worker) the whole grid
// is one run: a block asking for every follower takes the rest of its row.
TEST(BlockFollowers, DISABLED_OneWorkerTakesTheRestOfTheRow) {
    const dim3 g(6, 3, 2);
    const Outcome out = run_grid(g, Ask::all);
    ASSERT_EQ(out.runs.size(), uint64_t(g.x) * g.y * g.z);
    EXPECT_EQ(out.misses, 0);
    for (uint64_t b = 0; b < out.runs.size(); ++b) {
        EXPECT_EQ(out.runs[b], 1) << "block " << b;
        EXPECT_EQ(out.doneBy[b], b / g.x * g.x) << "block " << b;
    }
}

}  // namespace
