// The generic matmul path: the in-place strided-batched GEMM into D followed
// by the launcher of the descriptor's epilogue.
#pragma once

#include <zqblasLt.h>

#include "api/matmul_validation.h"

struct _zqblaslt_impl_matmul_desc;

// A validated request after its scalars are on the host and its leading
// dimensions repaired.
struct MatmulRequest {
    zqblasLtContext* handle;
    const _zqblaslt_impl_matmul_desc* desc;
    zqblasOperation_t transa, transb;
    const MatmulArgs& args;
    const FlexibleBiasArgs& flex;
    const void* alpha;
    const void* beta;
    const void* A;
    const void* B;
    const void* C;
    void* D;
    zqStream_t stream;
};

// C and D must be the same buffer. An epilogue without a launcher is refused
// only after the GEMM has written D.
zqblasStatus_t zqblaslt_matmul_generic(const MatmulRequest& request);
