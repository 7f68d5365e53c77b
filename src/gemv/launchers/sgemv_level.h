// One level of the single-precision GEMV launchers: a kernel family, its TF32
// and pointer-array variant and one block size. The launchers decide the
// variant and the block size and call the level, whose instances are compiled
// in a unit of their own (sgemv_level_instance.inc).
#pragma once

#include <zq_runtime.h>

#include "launch/gemv_launch_params.h"

namespace zqblaslt::gemv_impl {

enum class SgemvFamily { n, t, wave };

template <SgemvFamily F, bool Tf32, bool Batched, int Blocks>
struct SgemvLevel {};

// Buckets TileM (not for the wave family), AVecSize and XVecSize and launches
// the instance they name, or nothing.
template <class Level>
void launch_sgemv_level(const zqblas::launch::GemvKernelDescParams& desc,
                        const zqblas::launch::GemvLaunchParams& params, dim3 grid, dim3 block, unsigned shmem,
                        ZQstream_st* stream);

}  // namespace zqblaslt::gemv
