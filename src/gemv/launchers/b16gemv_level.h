// One level of the 16-bit GEMV launchers: a kernel family, its scalar type,
// its kernel-argument types of A and x and of y (per-batch pointers in the
// pointer-array form) and one block size. The launchers match the type codes
// and the block size and call the level, whose instances are compiled in a
// unit of their own (b16gemv_level_instance.inc).
#pragma once

#include <zq_runtime.h>

#include "launch/gemv_launch_params.h"

namespace zqblaslt::gemv_impl {

// The wave family's level holds all four block sizes (its Blocks is 0).
enum class B16Family { n, t, wave, rowdb };

template <B16Family F, class Tscal, class Ti, class To, int Blocks>
struct B16Level {};

// Buckets TileM, AVecSize and XVecSize to the next compiled value and
// launches the instance they name, or nothing.
template <class Level>
void launch_b16gemv_level(const zqblas::launch::GemvKernelDescParams& desc,
                          const zqblas::launch::GemvLaunchParams& params, dim3 grid, dim3 block, unsigned shmem,
                          ZQstream_st* stream);

}  // namespace zqblaslt::gemv_impl
