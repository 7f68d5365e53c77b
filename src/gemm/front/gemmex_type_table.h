// The table that maps the run-time type codes of a product (A and B, C, compute
// type) onto one instance of the mixed-precision GEMM template.
#pragma once

#include <zqblasLt.h>

struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

struct GemmexOperands {
    zqblasLtContext* handle;
    zqblasOperation_t opA, opB;
    long m, n, k;
    const void* alpha;
    const void* A;
    tovaDataType_t Atype;
    long lda, strideA;
    const void* B;
    tovaDataType_t Btype;
    long ldb, strideB;
    const void* beta;  // ignored when the bias is broadcast: beta is one
    const void* C;
    tovaDataType_t Ctype;
    long ldc, strideC;
    void* D;
    long ldd, strideD;
    int batchCount;
    zqblasComputeType_t compute;
    _zqblaslt_impl_matmul_desc* desc;  // handed on only to the fp8 instances
    // C is a bias vector read with ldc 0 and beta one, so the product gains the
    // bias in every column; the fp8 instances take no part.
    bool biasBroadcast;
};

// Runs the instance that the first matching row names; 15 when no row matches.
zqblasStatus_t run_gemmex_by_types(const GemmexOperands& operands);

}  // namespace zqblaslt
