// The fused ReLU/GELU/bias GEMM on module kernels.
#pragma once

#include <zqblasLt.h>

struct zqblasLtContext;

// The parameters that every function of this service shares, in order.
#define ZQ_RELU_GELU_BIAS_PARAMS                                                                                   \
    zqblasLtContext &handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k, const void *alpha, \
        const void *A, tovaDataType_t Atype, int lda, long strideA, const void *B, tovaDataType_t Btype, int ldb,  \
        long strideB, const void *beta, const void *C, tovaDataType_t Ctype, int ldc, long strideC, void *D,       \
        int ldd, long strideD, const void *bias, long biasBatchStride, long batchCount,                            \
        zqblasComputeType_t computeType, zqblasLtEpilogue_t epilogue, bool betaIsZero

namespace zqblaslt {

// D = epilogue(alpha * op(A) * op(B) + beta * C) with one fused module kernel on
// devices of major 10 or 15. 15 means nothing was enqueued: the caller falls
// back. A type or compute type without a name tag throws std::runtime_error.
zqblasStatus_t matmul_relu_gelu_bias(ZQ_RELU_GELU_BIAS_PARAMS);

// The two device variants, chosen by the dispatcher above from the handle's major.
zqblasStatus_t matmul_relu_gelu_bias_Kelp10(ZQ_RELU_GELU_BIAS_PARAMS);
zqblasStatus_t matmul_relu_gelu_bias_Kelp15(ZQ_RELU_GELU_BIAS_PARAMS);

}  // namespace zqblaslt
