/*
 * Turns a matmul request into the record the fused ReLU/GELU/bias GEMM takes, and holds the table
 * through which the dispatcher reaches that adapter.
 */
#include "api/matmul_services.h"

#include "context/matmul_desc.h"
#include "fused/bias_act/relu_gelu_bias.h"

namespace zqblaslt {

zqblasStatus_t run_relu_gelu_bias(const MatmulRequest& r)
{
    return matmul_relu_gelu_bias({.handle = *r.handle,
                                  .product = product_of(r),
                                  .bias = r.args.epilogue.bias,
                                  .biasBatchStride = r.desc->bias_batch_stride,
                                  .epilogue = r.desc->epilogue,
                                  .betaIsZero = r.betaIsZero});
}

MatmulServices& matmul_services()
{
    // Built once, on first use, even with concurrent callers; later changes to an entry through
    // the reference are not synchronised.
    static MatmulServices services;
    return services;
}

}  // namespace zqblaslt
