// One level of the tuned GEMV launchers: a kernel family with its scalar and
// element types, its form and one block size. The launchers match the
// descriptor's types and block size and call the level, whose instances are
// compiled in units of their own (gemv_level_instance.inc, one per row of
// ZQ_SGEMV_LEVELS and ZQ_B16GEMV_LEVELS in gemv/gemv_instances.h).
#pragma once

#include <type_traits>

#include <zq_runtime.h>

#include "launch/gemv_launch_params.h"

namespace zqblaslt::gemv_impl {

// The kernel shapes: a tile of rows (n), a tile of columns (t), vectors of
// columns per 64-lane wave (wave), and a tile of rows with two strips per
// thread, half a tile apart (rowdb, the row double-buffered kernel).
enum class GemvKind { n, t, wave, rowdb };

// The traits of the single-precision family: float scalars and elements,
// vector widths 1, 2 and 4, TF32 products or not.
template <GemvKind K, bool Tf32, bool Batched, int Blocks>
struct SgemvFamily {
    static_assert(K != GemvKind::rowdb);
    static constexpr GemvKind kind = K;
    static constexpr int blocks = Blocks;
    static constexpr int vectorBuckets = 3;
    static constexpr bool tf32 = Tf32;
    using Tscal = float;
    using Ti = std::conditional_t<Batched, float* const, float>;
    using To = Ti;
};

// The traits of the 16-bit family: half or single scalars, half or bfloat16
// A and x, y of 16 or 32 bits (Ti, To: per-batch pointers in the
// pointer-array form), vector widths 1 ... 8.
template <GemvKind K, class Scalar, class In, class Out, int Blocks>
struct B16gemvFamily {
    static constexpr GemvKind kind = K;
    static constexpr int blocks = Blocks;
    static constexpr int vectorBuckets = 4;
    using Tscal = Scalar;
    using Ti = In;
    using To = Out;
};

// Buckets TileM (the wave family: the block size, its levels have Blocks 0),
// AVecSize and XVecSize to the smallest compiled value not below them and
// launches the instance they name, or nothing.
template <class Family>
struct GemvLevel {
    static void launch(const zqblas::launch::GemvKernelDescParams& desc,
                       const zqblas::launch::GemvLaunchParams& params, dim3 grid, dim3 block, unsigned shmem,
                       ZQstream_st* stream);
};

}  // namespace zqblaslt::gemv_impl
