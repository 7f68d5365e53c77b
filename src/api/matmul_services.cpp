#include "api/matmul_services.h"

#include "context/matmul_desc.h"
#include "fused/bias_act/relu_gelu_bias.h"

namespace zqblaslt {

zqblasStatus_t run_relu_gelu_bias(const MatmulRequest& r)
{
    const MatmulArgs& a = r.args;
    return matmul_relu_gelu_bias({.handle = *r.handle,
                                  .opA = r.transa,
                                  .opB = r.transb,
                                  .m = static_cast<int>(a.m),
                                  .n = static_cast<int>(a.n),
                                  .k = static_cast<int>(a.k),
                                  .alpha = r.alpha,
                                  .A = r.A,
                                  .Atype = a.Atype,
                                  .lda = static_cast<int>(a.lda),
                                  .strideA = a.strideA,
                                  .B = r.B,
                                  .Btype = a.Btype,
                                  .ldb = static_cast<int>(a.ldb),
                                  .strideB = a.strideB,
                                  .beta = r.beta,
                                  .C = r.C,
                                  .Ctype = a.Ctype,
                                  .ldc = static_cast<int>(a.ldc),
                                  .strideC = a.strideC,
                                  .D = r.D,
                                  .ldd = static_cast<int>(a.ldd),
                                  .strideD = a.strideD,
                                  .bias = a.epilogue.bias,
                                  .biasBatchStride = r.desc->bias_batch_stride,
                                  .batchCount = a.batch_count,
                                  .compute = a.compute,
                                  .epilogue = r.desc->epilogue,
                                  .betaIsZero = r.betaIsZero});
}

MatmulServices& matmul_services()
{
    static MatmulServices services;
    return services;
}

}  // namespace zqblaslt
