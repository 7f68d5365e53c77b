// The int8 GEMM with the quantising epilogue.
#pragma once

#include <cstdint>

#include <zqblasLt.h>

#include "common/gemm_problem.h"

struct zqblasLtContext;

namespace zqblaslt {

// One int8-quantised product: int8 A and B with int32 accumulation (C's type),
// alpha (one float on the host, or one per row of the result in device memory
// when isAlphaVector), the bias by mode, the activation the epilogue names,
// outScale; the int8 result goes to C, which must be D with one leading
// dimension. Sizes and leading dimensions are 32-bit values, with no offsets.
struct Int8QuantRequest {
    zqblasLtContext& handle;
    GemmProblem product;
    const void* bias;
    int64_t biasBatchStride;
    zqblasLtBiasMode_t biasMode;
    int64_t ldbias;
    bool isAlphaVector;
    int64_t alphaVectorBatchStride;
    float outScale;
    zqblasLtEpilogue_t epilogue;
};

// Which routes may serve a request: the device's (majors 10 and 15 try their
// fused module kernel first, whatever it does not serve runs on the default
// route), one fused route alone (15 and nothing enqueued when its kernels do not
// serve the request), or the default route alone (a GEMM into an int32
// temporary followed by the quantising epilogue, in stream order).
enum class Int8QuantRoute { by_device, kelp10, kelp15, fallback };

// Runs the request on `route`. Returns the final status; a launch the runtime
// refused is never success.
zqblasStatus_t matmul_int8_quant(const Int8QuantRequest& request, Int8QuantRoute route = Int8QuantRoute::by_device);

}  // namespace zqblaslt
