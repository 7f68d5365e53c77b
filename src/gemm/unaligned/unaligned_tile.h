// The arithmetic of one 64 x 64 tile of a built-in unaligned GEMM kernel, after
// the block has found its tile and its batch entry or k slice.
#pragma once

#include <cstddef>

#include "gemm/unaligned/unaligned_block.h"

namespace zqblas::unaligned {

// The block's problem: A, B, C and D at element (0, 0) of op(A), op(B), C and D
// of its batch entry or k slice, and its tile origin (m0, n0) inside m x n.
struct TileJob {
    const std::byte* A;
    const std::byte* B;
    const std::byte* C;
    std::byte* D;
    long long lda, ldb, ldc, ldd;
    int m, n;
    int k;  // this block's k count; zero or less gives a zero product
    long long m0, n0;
};

// Tiles whose products accumulate in single precision (half, bf16 and single
// precision A and B).
void float_tile(const InstanceTraits& traits, const RecordView& record, const TileJob& job);

// Tiles of int8 A and B, summed in 32 bits.
void int_tile(const InstanceTraits& traits, const RecordView& record, const TileJob& job);

// The scale factors of a block-scaled fp8 tile: A's in mode `mode_a` (one per
// row and k block, or one per 128 x 128 block), B's one per column and k block.
struct ScaleJob {
    const float* A;
    const float* B;
    int mode_a;
};

// Tiles of fp8 A (transposed) and B with block scaling.
void scale_tile(const InstanceTraits& traits, const RecordView& record, const TileJob& job, const ScaleJob& scales);

}  // namespace zqblas::unaligned
