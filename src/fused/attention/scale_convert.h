// The built-in kernel that turns the backward pass's dQ sums into bfloat16.
#pragma once

#include <cstdint>
#include <cstring>

#include <zq_launch.h>
#include <zq_types.h>

namespace zqblaslt {

// float product -> bfloat16: the bf16 rule (nearest even, NaN not special).
inline uint16_t ScaledToBf16(float product) { return zq::bf16_rule(product).bits; }

// double product -> bfloat16: rounded to odd into float, then by the bf16 rule, so
// that the two roundings give the nearest-even result of one; NaN becomes 0x7FFF.
inline uint16_t ScaledToBf16(double product)
{
    const float f = static_cast<float>(product);
    uint32_t b = zq::float_bits(f);
    if (product != product) {
        b = 0x7FFF0000u;
    } else {
        if (static_cast<double>(f < 0 ? -f : f) > (product < 0 ? -product : product))
            b -= 1;
        if (static_cast<double>(f) != product)
            b |= 1;
    }
    return static_cast<uint16_t>((b + 0x7FFFu + ((b >> 16) & 1u)) >> 16);
}

// dst[r][c + j] = bf16(src[r][c + j] * scale) for j < 4: each thread converts four
// consecutive elements of one row and writes them with one 8-byte store; a block
// of 16 x 16 threads covers 16 rows and 64 columns. col must be a multiple of 4.
template <class S>
void ZqkScaleConvert(zq::Block& blk, const S* src, __tova_bfloat16* dst, int row, int col, int srcStride,
                     int dstStride, S scale)
{
    blk.for_each_thread([&](const zq::ThreadIndex& t) {
        const int r = static_cast<int>(blk.blockIdx.y * blk.blockDim.y + t.y);
        const int c = static_cast<int>(4 * (blk.blockIdx.x * blk.blockDim.x + t.x));
        if (r >= row || c >= col)
            return;
        // Offsets in 64 bits: the row times the row stride passes 2^31 long
        // before the rows themselves hold that many elements.
        const S* from = src + int64_t(r) * srcStride + c;
        uint64_t packed = 0;
        for (int j = 0; j < 4; ++j)
            packed |= uint64_t(ScaledToBf16(from[j] * scale)) << (16 * j);
        std::memcpy(dst + int64_t(r) * dstStride + c, &packed, sizeof packed);
    });
}

}  // namespace zqblaslt
