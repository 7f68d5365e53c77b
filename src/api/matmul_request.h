// One matmul request as the dispatcher hands it to its paths: validated, its
// scalars on the host and its leading dimensions repaired.
#pragma once

#include <zqblasLt.h>

#include "api/matmul_validation.h"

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
