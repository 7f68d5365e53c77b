// Spreading one block's independent work over the pool's idle workers.
//
// A grid with fewer blocks than the pool has workers leaves workers idle. A
// block whose work falls into independent pieces (no barrier, no shared
// memory and no lane exchange joins them; each piece writes only its own
// outputs) may hand the pieces to the platform, which runs them on the idle
// workers, or one after another on the block's own thread when none is idle.
// The pieces' results are the same either way: only where they run changes.
#pragma once

#include <type_traits>

#include "zq_types.h"

extern "C" {
// Workers the block running on this thread may spread its work over (itself
// included): 1 when the grid keeps every worker busy or the block does not run
// on the pool.
ZQ_PLATFORM_API int zqBlockSplitWidth(void);
// Runs fn(context, piece) once for every piece < pieces, in any order and
// possibly at the same time on several workers; returns when all are done. A
// piece must not use the block's shared memory or the thread's own storage of
// the block.
ZQ_PLATFORM_API void zqBlockSplit(int pieces, void (*fn)(void* context, int piece), void* context);
}

namespace zq {

// zq::split_block(pieces, f): f(piece) for every piece < pieces, as zqBlockSplit.
template <class F>
void split_block(int pieces, F&& f) {
    using Fn = std::remove_reference_t<F>;
    zqBlockSplit(
        pieces, [](void* context, int piece) { (*static_cast<Fn*>(context))(piece); },
        const_cast<void*>(static_cast<const void*>(&f)));
}

}  // namespace zq
