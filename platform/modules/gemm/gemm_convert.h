// Widening operands to the type a product is computed in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gemm_desc.h"
#include "zq_types.h"

namespace zqgemm {

// The element type a product of `a` operands accumulates in: float for float,
// half, bf16 and fp8 (exactly widened), double, float2, double2, and int32 for int8.
Elem accumulateElem(Elem a);

// float -> tf32: add 0x1000 to the bit pattern and clear the low 13 bits
// (magnitude ties away from zero, the largest finite values round to infinity).
// A NaN stays a NaN.
inline float roundToTf32(float x) {
    const uint32_t w = zq::float_bits(x);
    const uint32_t rounded = (w + 0x1000u) & ~0x1FFFu;
    const bool nan = (w & 0x7FFFFFFFu) > 0x7F800000u;
    return zq::bits_float(zq::select_bits(nan, w | 0x00400000u, rounded));
}

// Writes `count` elements of type `from` (contiguous, unaligned) to `to` in
// accumulateElem(from): exact widening, or tf32 rounding of float and of both
// parts of float2 when `tf32`.
void widenColumn(Elem from, bool tf32, const std::byte* src, void* to, int64_t count);

}  // namespace zqgemm
