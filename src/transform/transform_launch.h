// What the transform entry calls of its kernels: one launcher per kernel
// instance, defined in the generated instantiation units
// (transform_instance.inc), one unit per pair of element and scalar type.
#pragma once

#include <cstdint>

#include <zqblasLt.h>

namespace zqblaslt::transform {

// Reads alpha and beta on the host as Ts and launches the transform instance
// of (T, Ts, rowA, rowB, rowC) over the whole batch on `stream`: grid
// (tiles of C, 1, batchCount), 256 threads. Batch member z of A, B and C
// alike starts z * batchStride elements after its pointer. Returns the
// runtime's answer to the launch: a refused one launched nothing.
template <class T, class Ts, bool rowA, bool rowB, bool rowC>
zqError_t launch_transform(void* C, const void* A, const void* B, const void* alpha, const void* beta, uint32_t rows,
                           uint32_t cols, uint32_t ldA, uint32_t ldB, uint32_t ldC, uint32_t batchCount,
                           uint32_t batchStride, bool transA, bool transB, ZQstream_st* stream);

using TransformLauncher = zqError_t (*)(void*, const void*, const void*, const void*, const void*, uint32_t, uint32_t,
                                        uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool, bool,
                                        ZQstream_st*);

}  // namespace zqblaslt::transform
