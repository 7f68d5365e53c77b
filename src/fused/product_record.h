// The head of a fused module kernel's argument record over one product: its
// operands as the record gives them, k not split.
#pragma once

#include <cstdint>

#include <zq_gemm_record.h>

#include "common/gemm_problem.h"

namespace zqblaslt {

// The fused kernels take sizes and leading dimensions as 32-bit values, which
// their requests hold, and no offsets.
inline zqrec::GemmRecordHead product_record_head(const GemmProblem& p)
{
    return {.A = p.A.data,
            .B = p.B.data,
            .m = static_cast<int32_t>(p.m),
            .n = static_cast<int32_t>(p.n),
            .lda = static_cast<int32_t>(p.A.ld),
            .ldb = static_cast<int32_t>(p.B.ld),
            .k = static_cast<int32_t>(p.k),
            .strideA = p.A.stride,
            .strideB = p.B.stride,
            .C = p.C.data,
            .D = p.output(),
            .strideC = p.C.stride,
            .strideD = p.D.stride,
            .ldc = static_cast<int32_t>(p.C.ld),
            .ldd = static_cast<int32_t>(p.D.ld)};
}

}  // namespace zqblaslt
