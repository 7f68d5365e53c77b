// The per-block work of the tuned GEMV kernels of single precision
// (sgemv_blocks.cpp) and of 16 bits (b16gemv_blocks.cpp): the kernel
// templates (tuned_kernels.h) pass their shape and arguments through
// unchanged, the 16-bit ones with their scalars widened.
#pragma once

#include <zq_types.h>

namespace zqblaslt::gemv_impl {

// Element types of the 16-bit kernels' operands.
enum class B16Element { half, bf16, f32 };

struct TunedShape {
    int blocks;        // threads per block
    int tileM;         // outputs per block (not read by the wave kernels)
    int aVec;          // adjacent outputs per thread (per wave in the wave kernels)
    int xVec;          // elements per load along the reduced dimension
    int strips = 1;    // row strips per thread (tileM / strips apart)
    bool tf32 = false; // TF32 products (single precision)
};

// The kernels' arguments. A, x and y are element pointers, or (batched)
// arrays of per-batch pointers; a split count of 2 or more makes y the
// single-precision partial-sum buffer [batch][slice][output] (the 16-bit
// kernels: only strided instances with a float y have the split mode). y is
// written through: only a pointer array itself is constant. oneBound is the
// 16-bit quick return's tolerance on |beta - 1| (by the scalars' type); in
// and out the 16-bit kernels' element types.
struct TunedArgs {
    int m, n;
    float alpha;
    const void* A; long long shifta; int lda; long long strideA;
    const void* x; long long shiftx, stridex;
    float beta;
    void* y; long long shifty, stridey;
    int splitk;
    bool batched;
    double oneBound;
    B16Element in, out;
};

// sgemvn_kernel (transposed false: a tile of rows) and sgemvt_kernel (a tile
// of columns); sgemvt_wave_kernel.
void sgemv_tile_block(const dim3& blockIdx, const TunedShape& shape, bool transposed, const TunedArgs& args);
void sgemvt_wave_block(const dim3& blockIdx, const TunedShape& shape, const TunedArgs& args);

// b16gemvn_kernel: a tile of tileM rows with 512 threads; with two strips the
// row double-buffered kernel (each thread owns two runs of aVec rows, half a
// tile apart: tileM / (2 aVec) row lanes; fewer than one launches nothing).
void b16gemvn_tile_block(const dim3& blockIdx, const TunedShape& shape, const TunedArgs& args);
// b16gemvt_kernel: a tile of tileM columns.
void b16gemvt_tile_block(const dim3& blockIdx, const TunedShape& shape, const TunedArgs& args);
// b16gemvt_wave_kernel: aVec columns per 64-lane wave (tileM not read).
void b16gemvt_wave_block(const dim3& blockIdx, const TunedShape& shape, const TunedArgs& args);

}  // namespace zqblaslt::gemv_impl
