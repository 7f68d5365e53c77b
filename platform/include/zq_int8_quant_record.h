// The argument record of the fused int8 GEMM kernels with quantisation: the
// GEMM head, then the block swizzle, alpha (device float, one value or one per
// row), the float bias, its leading dimension and the output scale. One packed,
// unpadded byte layout for the library that packs it and the module kernels
// that read it. The quantised int8 result goes to D with the leading dimension
// at byte 120; C is not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "zq_gemm_record.h"

namespace zqrec {

#pragma pack(push, 1)
struct GemmInt8QuantRecord {
    GemmRecordHead head;
    int32_t swizzle_log_tile = 0;
    int32_t is_swap = 0;
    const float* alpha = nullptr;
    const float* bias = nullptr;
    int32_t ldbias = 0;
    float out_scale = 1.0f;
};
#pragma pack(pop)

static_assert(offsetof(GemmInt8QuantRecord, swizzle_log_tile) == 128 && offsetof(GemmInt8QuantRecord, is_swap) == 132);
static_assert(offsetof(GemmInt8QuantRecord, alpha) == 136 && offsetof(GemmInt8QuantRecord, bias) == 144);
static_assert(offsetof(GemmInt8QuantRecord, ldbias) == 152 && offsetof(GemmInt8QuantRecord, out_scale) == 156);
static_assert(sizeof(GemmInt8QuantRecord) == 160 && std::is_trivially_copyable_v<GemmInt8QuantRecord>);

}  // namespace zqrec
