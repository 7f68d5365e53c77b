// The per-block work of the tuned 16-bit GEMV kernels (b16gemvn_kernel,
// b16gemvt_kernel): the kernel templates (b16gemv_kernels.h) turn their
// scalars into single precision and pass shape, element types and arguments
// through unchanged.
#pragma once

#include <zq_types.h>

namespace zqblaslt::gemv_impl {

// Element types of the 16-bit kernels' operands.
enum class B16Element { half, bf16, f32 };

struct B16Shape {
    int blocks;  // threads per block
    int tileM;   // outputs per block
    int aVec;    // adjacent outputs per thread
    int xVec;    // elements per load along the reduced dimension
    int strips = 1;  // row strips per thread (tileM / strips apart)
};

// The kernels' arguments with the scalars widened. A, x and y are element
// pointers, or (batched) arrays of per-batch pointers; a split count of 2 or
// more makes y the single-precision partial-sum buffer [batch][slice][output]
// (only strided instances with a float y have the split mode). oneBound is
// the quick return's tolerance on |beta - 1| (by the scalars' type).
struct B16Args {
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

// b16gemvn_kernel: a tile of tileM rows with 512 threads; with two strips the
// row double-buffered kernel (each thread owns two runs of aVec rows, half a
// tile apart: tileM / (2 aVec) row lanes; fewer than one launches nothing).
void b16gemvn_tile_block(const dim3& blockIdx, const B16Shape& shape, const B16Args& args);
// b16gemvt_kernel: a tile of tileM columns.
void b16gemvt_tile_block(const dim3& blockIdx, const B16Shape& shape, const B16Args& args);
// b16gemvt_wave_kernel: aVec columns per 64-lane wave (tileM not read).
void b16gemvt_wave_block(const dim3& blockIdx, const B16Shape& shape, const B16Args& args);

}  // namespace zqblaslt::gemv_impl
