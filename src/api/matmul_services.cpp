#include "api/matmul_services.h"

#include "context/matmul_desc.h"
#include "fused/bias_act/relu_gelu_bias.h"

namespace zqblaslt {

zqblasStatus_t run_relu_gelu_bias(const MatmulRequest& r)
{
    const MatmulArgs& a = r.args;
    return matmul_relu_gelu_bias(
        *r.handle, r.transa, r.transb, static_cast<int>(a.m), static_cast<int>(a.n), static_cast<int>(a.k), r.alpha,
        r.A, a.Atype, static_cast<int>(a.lda), a.strideA, r.B, a.Btype, static_cast<int>(a.ldb), a.strideB, r.beta, r.C,
        a.Ctype, static_cast<int>(a.ldc), a.strideC, r.D, static_cast<int>(a.ldd), a.strideD, a.epilogue.bias,
        r.desc->bias_batch_stride, a.batch_count, a.compute, r.desc->epilogue, r.betaIsZero);
}

MatmulServices& matmul_services()
{
    static MatmulServices services;
    return services;
}

}  // namespace zqblaslt
