// The per-block work of the tuned single-precision GEMV kernels
// (sgemvn_kernel, sgemvt_kernel, sgemvt_wave_kernel): the kernel templates
// (sgemv_kernels.h) pass their shape and arguments through unchanged.
#pragma once

#include <zq_types.h>

namespace zqblaslt::gemv_impl {

// Threads per block, outputs per block (not read by the wave kernel), outputs
// per thread (per wave in the wave kernel), elements per load along the
// reduced dimension, TF32 products.
struct SgemvShape {
    int blocks;
    int tileM;
    int aVec;
    int xVec;
    bool tf32;
};

// The kernels' arguments. A, x and y are element pointers, or (batched)
// arrays of per-batch pointers; a split count of 2 or more makes y the
// partial-sum buffer [batch][slice][output]. y is written through: only a
// pointer array itself is constant.
struct SgemvArgs {
    int m, n;
    float alpha;
    const void* A; long long shifta; int lda; long long strideA;
    const void* x; long long shiftx, stridex;
    float beta;
    const void* y; long long shifty, stridey;
    int splitk;
    bool batched;
};

// sgemvn_kernel (transposed false: a tile of rows) and sgemvt_kernel (a tile
// of columns).
void sgemv_tile_block(const dim3& blockIdx, const SgemvShape& shape, bool transposed, const SgemvArgs& args);
void sgemvt_wave_block(const dim3& blockIdx, const SgemvShape& shape, const SgemvArgs& args);

}  // namespace zqblaslt::gemv
