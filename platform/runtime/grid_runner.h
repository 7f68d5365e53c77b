// Running a grid's blocks: fanned out on the worker pool in runs of consecutive
// blocks (linear order: x fastest, then y, then z), or serially on the calling
// thread for kernels whose blocks wait on each other or on peers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zq_launch_abi.h"
#include "zq_types.h"

namespace zqrt {

using BlockFn = void (*)(void* context, const zqBlockCoord& coord);

void runGrid(dim3 grid, dim3 block, size_t dynamicShared, bool serial, BlockFn fn, void* context);

// Runs fn(context) once inside the shared oneTBB arena (as wide as the worker
// pool), isolated: parallel loops nested in it use the arena's workers, and the
// thread waiting for it never picks up work of another stream.
void runInPool(void (*fn)(void* context), void* context);

}  // namespace zqrt
