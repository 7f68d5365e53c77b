// The fused ReLU/GELU/bias GEMM on module kernels.
#pragma once

#include <zqblasLt.h>

#include "common/gemm_problem.h"

struct zqblasLtContext;

namespace zqblaslt {

// One fused product: D = act(alpha * op(A) * op(B) + beta * C + bias) over
// the product's batch members, the activation and bias named by the epilogue.
// The kernels take sizes and leading dimensions as 32-bit values, C's type
// as the output's, and no offsets.
struct ReluGeluBiasRequest {
    zqblasLtContext& handle;
    GemmProblem product;
    const void* bias;
    long biasBatchStride;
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
