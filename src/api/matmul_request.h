// One matmul request as the dispatcher hands it to its paths: validated, its
// scalars on the host and its leading dimensions repaired.
#pragma once

#include <zqblasLt.h>

#include "api/matmul_validation.h"
#include "common/gemm_problem.h"

struct _zqblaslt_impl_matmul_desc;

struct MatmulRequest {
    zqblasLtContext* handle;  // never null
    _zqblaslt_impl_matmul_desc* desc;  // never null; the GEMM fronts take it unqualified
    zqblasOperation_t transa, transb;
    MatmulArgs args;
    FlexibleBiasArgs flex;
    const void* alpha;
    const void* beta;
    const void* A;
    const void* B;
    const void* C;
    void* D;
    zqStream_t stream;
    bool betaIsZero;
};

// The request's product as the GEMM's record: the operands as the layouts give
// them, no offsets, no descriptor.
inline zqblaslt::GemmProblem product_of(const MatmulRequest& r)
{
    const MatmulArgs& a = r.args;
    return {.opA = r.transa,
            .opB = r.transb,
            .m = a.m,
            .n = a.n,
            .k = a.k,
            .alpha = r.alpha,
            .beta = r.beta,
            .A = {.data = r.A, .type = a.Atype, .ld = a.lda, .stride = a.strideA},
            .B = {.data = r.B, .type = a.Btype, .ld = a.ldb, .stride = a.strideB},
            .C = {.data = r.C, .type = a.Ctype, .ld = a.ldc, .stride = a.strideC},
            .D = {.data = r.D, .type = a.Dtype, .ld = a.ldd, .stride = a.strideD},
            .batchCount = a.batch_count,
            .compute = a.compute};
}
