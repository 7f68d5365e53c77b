// The fused ReLU/GELU/bias GEMM on module kernels.
#pragma once

#include <zqblasLt.h>

struct zqblasLtContext;

namespace zqblaslt {

// One fused product: D = act(alpha * op(A) * op(B) + beta * C + bias) over
// batchCount members, the activation and bias named by the epilogue.
struct ReluGeluBiasRequest {
    zqblasLtContext& handle;
    zqblasOperation_t opA, opB;
    int m, n, k;
    const void* alpha;
    const void* A;
    tovaDataType_t Atype;
    int lda;
    long strideA;
    const void* B;
    tovaDataType_t Btype;
    int ldb;
    long strideB;
    const void* beta;
    const void* C;
    tovaDataType_t Ctype;
    int ldc;
    long strideC;
    void* D;
    int ldd;
    long strideD;
    const void* bias;
    long biasBatchStride;
    long batchCount;
    zqblasComputeType_t compute;
    zqblasLtEpilogue_t epilogue;
    bool betaIsZero;
};

// D = epilogue(alpha * op(A) * op(B) + beta * C) with one fused module kernel on
// devices of major 10 or 15. 15 means nothing was enqueued: the caller falls
// back. A type or compute type without a name tag throws std::runtime_error.
zqblasStatus_t matmul_relu_gelu_bias(const ReluGeluBiasRequest& request);

// The two device variants, chosen by the dispatcher above from the handle's major.
zqblasStatus_t matmul_relu_gelu_bias_Kelp10(const ReluGeluBiasRequest& request);
zqblasStatus_t matmul_relu_gelu_bias_Kelp15(const ReluGeluBiasRequest& request);

}  // namespace zqblaslt
