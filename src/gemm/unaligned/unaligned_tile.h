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

}  // namespace zqblas::unaligned
