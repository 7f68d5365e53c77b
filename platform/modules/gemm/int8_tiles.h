// Micro-kernels of the int8 GEMM: one tile of kInt8TileRows x kInt8TileCols
// exact sums from packed operands.
//
// Packed layout, per group g of four k values:
//   A panel: bytes [g * 128 + r * 4 + t] = op(A)(r, 4g + t) + 128 (unsigned), r < 32
//   B panel: bytes [g * 48 + j * 4 + t]  = op(B)(4g + t, j) (signed), j < 12
// Padding (rows, columns, k past the end) is A 128 (zero) and B 0.
// The tile is sum over k of (a + 128) * b with int32 wrap-around; the caller
// subtracts 128 * (column sum of B).
#pragma once

#include <cstdint>

namespace zqgemm {

inline constexpr int kInt8TileRows = 32;
inline constexpr int kInt8TileCols = 12;

// Writes the tile to c (column-major, leading dimension ldc).
using Int8TileFn = void (*)(const uint8_t* a, const int8_t* b, int64_t groups, int32_t* c, int64_t ldc);

// AVX-512 VNNI where the processor has it, else AVX2, else a portable loop;
// ZQ_PLATFORM_INT8_KERNEL=portable|avx2|avx512vnni forces one (a forced kernel
// the processor lacks falls back to the best one it has). Chosen once.
Int8TileFn int8Tile();

}  // namespace zqgemm
