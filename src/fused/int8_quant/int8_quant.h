// The int8 GEMM with the quantising epilogue.
#pragma once

#include <cstdint>

#include <zqblasLt.h>

struct zqblasLtContext;

namespace zqblaslt {

// One int8-quantised product: int8 A and B with int32 accumulation, alpha (one
// float on the host, or one per row of the result in device memory when
// isAlphaVector), the bias by mode, the activation the epilogue names, outScale;
// the int8 result goes to C, which must be D with one leading dimension.
struct Int8QuantRequest {
    zqblasLtContext& handle;
    zqblasOperation_t opA, opB;
    int m, n, k;
    const void* alpha;
    const void* A;
    tovaDataType_t Atype;
    int lda;
    int64_t strideA;
    const void* B;
    tovaDataType_t Btype;
    int ldb;
    int64_t strideB;
    const void* beta;
    const void* C;
    tovaDataType_t Ctype;
    int ldc;
    int64_t strideC;
    void* D;
    int ldd;
    int64_t strideD;
    const void* bias;
    int64_t biasBatchStride;
    zqblasLtBiasMode_t biasMode;
    int64_t ldbias;
    bool isAlphaVector;
    int64_t alphaVectorBatchStride;
    float outScale;
    int64_t batchCount;
    zqblasComputeType_t compute;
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
