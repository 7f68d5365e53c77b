#include "grid_runner.h"

#include <algorithm>
#include <atomic>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include "device_profiles.h"
#include "zq_device_followers.h"
#include "zq_device_split.h"
#include "zq_pool_handoff.h"

namespace zqrt {
namespace {

tbb::task_arena& pool() {
    // One arena shared by every stream and device; immortal like all platform state.
    static tbb::task_arena* arena = [] {
        const int threads = platformConfig().workerThreads;
        auto* a = new tbb::task_arena(threads > 0 ? threads : tbb::task_arena::automatic);
        a->initialize();
        return a;
    }();
    return *arena;
}

// Workers the block running on this thread may spread its work over: set
// while a grid with fewer blocks than workers runs one of its blocks here.
thread_local int splitWidth = 1;

// Sets a thread-local value for a scope, and restores it however the scope
// ends.
template <class T>
class ThreadValueScope {
public:
    ThreadValueScope(T& slot, T value) : slot_(slot), saved_(slot) { slot_ = value; }
    ~ThreadValueScope() { slot_ = saved_; }
    ThreadValueScope(const ThreadValueScope&) = delete;
    ThreadValueScope& operator=(const ThreadValueScope&) = delete;

private:
    T& slot_;
    T saved_;
};

// A run of consecutive blocks [current, end) that one thread runs in order:
// the block running at `current` may take over the blocks that follow it along
// x inside the run (zqBlockTakeFollowers); `next` is where the run goes on.
struct Run {
    uint64_t current, next, end;
    unsigned gridX, x;  // the grid's x extent and the running block's x
};

// The run of the block running on this thread: none outside a grid and in
// the pieces of a split block.
thread_local Run* currentRun = nullptr;

zqBlockCoord coordOf(uint64_t index, dim3 grid, dim3 block, size_t dynamicShared) {
    const uint64_t plane = uint64_t(grid.x) * grid.y;
    const uint64_t rest = index % plane;
    return zqBlockCoord{dim3(unsigned(rest % grid.x), unsigned(rest / grid.x), unsigned(index / plane)), grid, block,
                        dynamicShared};
}

// Runs blocks [begin, end) in ascending order with the thread's split width
// set to `width`, skipping those a block took over.
void runBlocks(BlockFn fn, void* context, uint64_t begin, uint64_t end, dim3 grid, dim3 block, size_t dynamicShared,
               int width) {
    const ThreadValueScope<int> widthScope(splitWidth, width);
    Run run{begin, begin, end, grid.x, 0};
    const ThreadValueScope<Run*> runScope(currentRun, &run);
    while (run.next < end) {
        const zqBlockCoord coord = coordOf(run.next, grid, block, dynamicShared);
        run.current = run.next++;
        run.x = coord.blockIdx.x;
        fn(context, coord);
    }
}

}  // namespace

int poolConcurrency() { return pool().max_concurrency(); }

void runInPool(void (*fn)(void* context), void* context) {
    const zqpool::PoolHandoff handoff;  // the arena may run fn on one of its workers
    pool().execute([&] {
        tbb::this_task_arena::isolate([&] { zqpool::runHandedOff(handoff, [&] { fn(context); }); });
    });
}

void runGrid(dim3 grid, dim3 block, size_t dynamicShared, bool serial, BlockFn fn, void* context) {
    const uint64_t count = uint64_t(grid.x) * grid.y * grid.z;
    if (count == 0) return;
    tbb::task_arena& arena = pool();
    const int concurrency = arena.max_concurrency();
    const int workers = int(std::min<uint64_t>(count, uint64_t(concurrency)));
    if (serial || concurrency <= 1) return runBlocks(fn, context, 0, count, grid, block, dynamicShared, 1);
    // A grid with fewer blocks than workers lets each block spread its
    // independent work over its share of the idle ones (zqBlockSplit).
    const int width = count < uint64_t(concurrency) ? int((concurrency + count - 1) / count) : 1;
    // Each worker claims the next run of consecutive blocks from one counter:
    // ascending dispatch with dynamic load balance, the runs shrinking with
    // what is left (a share of 1 / workers), so that a worker's blocks are
    // neighbours a kernel may run together (long runs: a GEMV block reading
    // a short piece of every column gains most from running its followers)
    // and the last ones still balance. Isolated, so that a stream's thread waiting for its grid never
    // picks up blocks of another stream's grid.
    std::atomic<uint64_t> next{0};
    const auto claim = [&](uint64_t& begin, uint64_t& end) {
        begin = next.load(std::memory_order_relaxed);
        uint64_t length = 0;
        do {
            if (begin >= count) return false;
            length = std::max<uint64_t>(1, (count - begin) / uint64_t(workers));
        } while (!next.compare_exchange_weak(begin, begin + length, std::memory_order_relaxed));
        end = begin + length;
        return true;
    };
    const zqpool::PoolHandoff handoff;
    arena.execute([&] {
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(
                0, workers,
                [&](int) {
                    zqpool::runHandedOff(handoff, [&] {
                        for (uint64_t begin = 0, end = 0; claim(begin, end);)
                            runBlocks(fn, context, begin, end, grid, block, dynamicShared, width);
                    });
                },
                tbb::simple_partitioner());
        });
    });
}

}  // namespace zqrt

extern "C" int zqBlockSplitWidth(void) { return zqrt::splitWidth; }

extern "C" int zqBlockTakeFollowers(int most) {
    zqrt::Run* const run = zqrt::currentRun;
    if (run == nullptr || most <= 0) return 0;
    // Inside the run, and along x only: the next row of the grid is not a follower.
    const uint64_t taken = run->next - run->current - 1;
    const uint64_t inRun = run->end - run->next, inRow = run->gridX - 1 - run->x - taken;
    const int more = int(std::min<uint64_t>({uint64_t(most), inRun, inRow}));
    run->next += uint64_t(more);
    return more;
}

extern "C" void zqBlockSplit(int pieces, void (*fn)(void* context, int piece), void* context) {
    // A piece is no block: it takes over no followers, wherever it runs.
    const auto piece = [&](int i) {
        const zqrt::ThreadValueScope<zqrt::Run*> noRun(zqrt::currentRun, nullptr);
        fn(context, i);
    };
    const int width = zqrt::splitWidth;
    if (width <= 1 || pieces <= 1) {
        for (int i = 0; i < pieces; ++i) piece(i);
        return;
    }
    // Isolated: while this thread waits for the pieces it runs only pieces,
    // never another block that would reuse its shared memory. The pieces do
    // not split further.
    const zqrt::ThreadValueScope<int> scope(zqrt::splitWidth, 1);
    const zqpool::PoolHandoff handoff;
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(
            0, pieces, [&](int i) { zqpool::runHandedOff(handoff, [&] { piece(i); }); }, tbb::simple_partitioner());
    });
}
