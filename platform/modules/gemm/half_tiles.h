// Products of half operands small enough for one thread, summed in float
// registers tile by tile: the operands are widened once into panels the size
// of the product itself (no OpenBLAS call, no pass over a float copy of D),
// and each tile's sums go straight to the caller, which writes D from them.
//
// Every sum is the same chain of fused multiply-adds over k in ascending
// order, starting from +0, whatever the tile or the instruction set: a
// product's bits do not depend on how its D is cut into tiles or pieces.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zqgemm {

// A stored half matrix, element (r, c) at base[r + c * ld]; `transposed`: the
// product reads its transpose.
struct HalfOperand {
    const std::byte* base;
    int64_t ld;
    bool transposed;
};

// op(A) (m x k) times op(B) (k x n).
struct HalfTileProduct {
    HalfOperand a;
    HalfOperand b;
    int64_t m;
    int64_t n;
    int64_t k;
};

// Receives the sums of rows [i0, i0 + rows) and columns [j0, j0 + cols) of the
// product, element (i0 + r, j0 + c) at sums[r + c * ld].
using TileSink = void (*)(void* context, const float* sums, int64_t ld, int64_t i0, int64_t j0, int64_t rows,
                          int64_t cols);

// Whether a product of this size is summed here: on a processor with fused
// multiply-adds and half conversions in hardware (AVX-512 where present, else
// AVX2), a product one thread runs in a few microseconds. Elsewhere, or with
// ZQ_PLATFORM_HALF_KERNEL=portable, products take the widening OpenBLAS path;
// ZQ_PLATFORM_HALF_KERNEL=avx2 keeps to AVX2. Chosen once.
bool halfTilesServe(int64_t m, int64_t n, int64_t k);

// Sums the product (k >= 1) and hands every tile to `sink` once.
void halfTileProduct(const HalfTileProduct& p, TileSink sink, void* context);

}  // namespace zqgemm
