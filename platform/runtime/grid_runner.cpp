#include "grid_runner.h"

#include <algorithm>
#include <atomic>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include "device_profiles.h"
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

// Sets the thread's split width for a scope, and restores it however the
// scope ends.
class SplitWidthScope {
public:
    explicit SplitWidthScope(int width) : saved_(splitWidth) { splitWidth = width; }
    ~SplitWidthScope() { splitWidth = saved_; }
    SplitWidthScope(const SplitWidthScope&) = delete;
    SplitWidthScope& operator=(const SplitWidthScope&) = delete;

private:
    int saved_;
};

// Runs one block with the thread's split width set to `width`.
void runBlock(BlockFn fn, void* context, const zqBlockCoord& coord, int width) {
    const SplitWidthScope scope(width);
    fn(context, coord);
}

zqBlockCoord coordOf(uint64_t index, dim3 grid, dim3 block, size_t dynamicShared) {
    const uint64_t plane = uint64_t(grid.x) * grid.y;
    const uint64_t rest = index % plane;
    return zqBlockCoord{dim3(unsigned(rest % grid.x), unsigned(rest / grid.x), unsigned(index / plane)), grid, block,
                        dynamicShared};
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
    if (serial || concurrency <= 1) {
        for (uint64_t i = 0; i < count; ++i) fn(context, coordOf(i, grid, block, dynamicShared));
        return;
    }
    // A grid with fewer blocks than workers lets each block spread its
    // independent work over its share of the idle ones (zqBlockSplit).
    const int width = count < uint64_t(concurrency) ? int((concurrency + count - 1) / count) : 1;
    // Each worker claims the next block from one counter: ascending dispatch
    // with dynamic load balance. Isolated, so that a stream's thread waiting
    // for its grid never picks up blocks of another stream's grid.
    std::atomic<uint64_t> next{0};
    const zqpool::PoolHandoff handoff;
    arena.execute([&] {
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(
                0, workers,
                [&](int) {
                    zqpool::runHandedOff(handoff, [&] {
                        for (uint64_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
                             i = next.fetch_add(1, std::memory_order_relaxed))
                            runBlock(fn, context, coordOf(i, grid, block, dynamicShared), width);
                    });
                },
                tbb::simple_partitioner());
        });
    });
}

}  // namespace zqrt

extern "C" int zqBlockSplitWidth(void) { return zqrt::splitWidth; }

extern "C" void zqBlockSplit(int pieces, void (*fn)(void* context, int piece), void* context) {
    const int width = zqrt::splitWidth;
    if (width <= 1 || pieces <= 1) {
        for (int i = 0; i < pieces; ++i) fn(context, i);
        return;
    }
    // Isolated: while this thread waits for the pieces it runs only pieces,
    // never another block that would reuse its shared memory. The pieces do
    // not split further.
    const zqrt::SplitWidthScope scope(1);
    const zqpool::PoolHandoff handoff;
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(
            0, pieces, [&](int i) { zqpool::runHandedOff(handoff, [&] { fn(context, i); }); },
            tbb::simple_partitioner());
    });
}
