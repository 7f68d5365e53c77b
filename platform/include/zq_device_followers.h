// Running several neighbouring blocks of a grid as one.
//
// A worker of the pool runs the blocks of a grid in runs of consecutive
// blocks. A block whose work is independent of its neighbours' (no flag, no
// memory another block writes, nothing shared between blocks) and that is
// cheaper done for several neighbours at once (e.g. wider strips of a matrix)
// may take over the blocks that follow it along x in its run: it then does
// their work itself, and the platform does not run them. Which blocks a block
// takes over depends on how the grid was shared out, so a kernel that takes
// over blocks must compute exactly what the blocks would have computed.
#pragma once

#include "zq_types.h"

extern "C" {
// Takes over up to `most` of the blocks that follow the running one along x
// (same blockIdx.y and .z) and that this thread would run next, and answers
// how many it took, k: blocks blockIdx.x + t + 1 ... blockIdx.x + t + k, where
// t is what the running block took before (0 on its first call). Answers 0
// outside a grid, in the pieces of a split block (zq_device_split.h) and
// when no follower is left to this thread.
ZQ_PLATFORM_API int zqBlockTakeFollowers(int most);
}
