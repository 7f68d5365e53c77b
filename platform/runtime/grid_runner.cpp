#include "grid_runner.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include "zq_device_followers.h"
#include "zq_device_split.h"
#include "spin_wait.h"
#include "worker_pool.h"
#include "zq_pool_handoff.h"

namespace zqrt {
namespace {

tbb::task_arena& arena() {
    // One arena for the launch-level kernels of every stream and device, as
    // wide as the worker pool; immortal like all platform state.
    static tbb::task_arena* a = [] {
        auto* created = new tbb::task_arena(poolThreads());
        created->initialize();
        return created;
    }();
    return *a;
}

// Calls f(piece) for every piece through runPieces.
template <class F>
void forEachPiece(int pieces, F f) {
    runPieces(pieces, [](void* context, int piece) { (*static_cast<F*>(context))(piece); }, &f);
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

// A bound of a share: written under the share's lock, read without it only
// to pass over an empty share (blocks only ever leave a share, so a share
// seen empty stays empty).
class Bound {
public:
    operator uint64_t() const { return value_.load(std::memory_order_relaxed); }
    Bound& operator=(uint64_t value) {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    Bound& operator=(const Bound& other) { return *this = uint64_t(other); }

private:
    std::atomic<uint64_t> value_{0};
};

// Consecutive blocks [next, end) that one thread runs in ascending order
// while other threads may take blocks off its back (steal). Its bounds move
// under its lock only.
struct alignas(64) Share {
    SpinLock lock;
    Bound next, end;
    bool owned = false;  // a thread runs it from the front

    bool empty() const { return next >= end; }
};

// The run of the block running on this thread: the block at `current` of
// `share` may take over the blocks that follow it along x inside the share
// (zqBlockTakeFollowers).
struct Run {
    Share* share;
    uint64_t current, taken;  // the running block and the followers it took
    unsigned gridX, x;        // the grid's x extent and the running block's x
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

// Runs the blocks of `share` from its front in ascending order with the
// thread's split width set to `width`, skipping those a block took over,
// until the share is empty.
void runBlocks(BlockFn fn, void* context, Share& share, dim3 grid, dim3 block, size_t dynamicShared, int width) {
    const ThreadValueScope<int> widthScope(splitWidth, width);
    Run run{&share, 0, 0, grid.x, 0};
    const ThreadValueScope<Run*> runScope(currentRun, &run);
    for (;;) {
        {
            const std::lock_guard<SpinLock> guard(share.lock);
            if (share.empty()) return;
            run.current = share.next;
            share.next = run.current + 1;
            run.taken = 0;
        }
        const zqBlockCoord coord = coordOf(run.current, grid, block, dynamicShared);
        run.x = coord.blockIdx.x;
        fn(context, coord);
    }
}

// Takes the back half of what is left in `victim` (at least one block) into
// `into`; false when nothing is left.
bool steal(Share& victim, Share& into) {
    if (victim.empty()) return false;
    const std::lock_guard<SpinLock> guard(victim.lock);
    if (victim.empty()) return false;
    const uint64_t length = (victim.end - victim.next + 1) / 2;
    into.end = victim.end;
    into.next = victim.end - length;
    victim.end = into.next;
    return true;
}

// True for the first thread to claim `share` as its own.
bool own(Share& share) {
    const std::lock_guard<SpinLock> guard(share.lock);
    return !std::exchange(share.owned, true);
}

}  // namespace

void runInPool(void (*fn)(void* context), void* context) {
    const zqpool::PoolHandoff handoff;  // the arena may run fn on one of its workers
    arena().execute([&] {
        tbb::this_task_arena::isolate([&] { zqpool::runHandedOff(handoff, [&] { fn(context); }); });
    });
}

void runGrid(dim3 grid, dim3 block, size_t dynamicShared, bool serial, BlockFn fn, void* context) {
    const uint64_t count = uint64_t(grid.x) * grid.y * grid.z;
    if (count == 0) return;
    const int concurrency = poolThreads();
    const int workers = int(std::min<uint64_t>(count, uint64_t(concurrency)));
    if (serial || concurrency <= 1) {
        Share all;
        all.end = count;
        return runBlocks(fn, context, all, grid, block, dynamicShared, 1);
    }
    // A grid with fewer blocks than workers lets each block spread its
    // independent work over its share of the idle ones (zqBlockSplit).
    const int width = count < uint64_t(concurrency) ? int((concurrency + count - 1) / count) : 1;
    // The blocks are dealt into `workers` home shares of consecutive blocks.
    // A thread runs its own share from the front, then takes the back half
    // of what is left of another share, runs it, and so on until no share
    // holds blocks: call after call a thread meets the same blocks, and their
    // operands in its caches, while the last blocks still balance; a worker's
    // blocks are neighbours a kernel may run together (a GEMV block reading
    // a short piece of every column gains most from running its followers).
    // A stream's thread waiting for its grid never picks up blocks of
    // another stream's grid.
    std::vector<Share> shares(workers);
    const uint64_t each = count / uint64_t(workers), extra = count % uint64_t(workers);
    for (int w = 0; w < workers; ++w) {
        shares[w].next = each * uint64_t(w) + std::min<uint64_t>(uint64_t(w), extra);
        shares[w].end = shares[w].next + each + (uint64_t(w) < extra ? 1 : 0);
    }
    const auto work = [&](int) {
        // A thread's home is its slot in the pool: a worker meets the same
        // share call after call, and so does a stream's own thread (slot 0).
        // A thread whose home share another thread already runs only takes
        // blocks off the backs of shares.
        const int home = poolSlot() % workers;
        if (own(shares[home])) runBlocks(fn, context, shares[home], grid, block, dynamicShared, width);
        for (bool found = true; found;) {
            found = false;
            for (int k = 1; k < workers; ++k) {
                Share stolen;
                while (steal(shares[(home + k) % workers], stolen)) {
                    found = true;
                    runBlocks(fn, context, stolen, grid, block, dynamicShared, width);
                }
            }
        }
    };
    forEachPiece(workers, work);
}

}  // namespace zqrt

extern "C" int zqBlockSplitWidth(void) { return zqrt::splitWidth; }

extern "C" int zqBlockTakeFollowers(int most) {
    zqrt::Run* const run = zqrt::currentRun;
    if (run == nullptr || most <= 0) return 0;
    // Inside the share, and along x only: the next row of the grid is not a
    // follower. Only the blocks right after those the block holds.
    zqrt::Share& share = *run->share;
    const std::lock_guard<zqrt::SpinLock> guard(share.lock);
    if (share.next != run->current + 1 + run->taken) return 0;
    const uint64_t inShare = share.end - share.next, inRow = run->gridX - 1 - run->x - run->taken;
    const int more = int(std::min<uint64_t>({uint64_t(most), inShare, inRow}));
    share.next = share.next + uint64_t(more);
    run->taken += uint64_t(more);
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
    // While this thread waits for the pieces it runs only pieces, never
    // another block that would reuse its shared memory. The pieces do not
    // split further.
    const zqrt::ThreadValueScope<int> scope(zqrt::splitWidth, 1);
    zqrt::forEachPiece(pieces, piece);
}
