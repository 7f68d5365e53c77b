// GEMM fused with a reduce-scatter or all-gather between the devices of a node.
#pragma once

#include <zqblasLt.h>

struct zqblasLtContext;
struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

// The door from the matmul path: one rank's share of the collective GEMM that
// the descriptor's communication attributes describe, on `stream`, with D as
// the output. Epilogue 1, or 4 in all-gather mode with a bias; another
// epilogue answers 15. Every call runs with its own default kernel record.
zqblasStatus_t communication_fusion(zqblasLtContext& handle, zqStream_t stream, zqblasOperation_t opA,
                                    zqblasOperation_t opB, int m, int n, int k, const void* alpha, const void* A,
                                    tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype, int ldb,
                                    const void* beta, void* D, tovaDataType_t Dtype, int ldd,
                                    zqblasComputeType_t computeType, _zqblaslt_impl_matmul_desc* desc,
                                    zqblasLtEpilogue_t epilogue, const void* bias);

}  // namespace zqblaslt
