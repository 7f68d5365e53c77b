// One rank's share of a collective GEMM, built once behind the exported
// signature and handed by const reference to the checks, the log, the mode
// choice and the drivers. The fields stand in the order of the exported
// functions' parameters, so an adapter fills it in that order.
#pragma once

#include <zqblasLt.h>

struct zqblasLtContext;
struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

struct CommRequest {
    zqblasLtContext* handle = nullptr;
    zqStream_t stream = nullptr;
    zqblasOperation_t transa = ZQBLAS_OP_N;
    zqblasOperation_t transb = ZQBLAS_OP_N;
    int m = 0, n = 0, k = 0;
    const void* alpha = nullptr;
    const void* A = nullptr;
    tovaDataType_t Atype = R_16F;
    int lda = 0;
    const void* B = nullptr;
    tovaDataType_t Btype = R_16F;
    int ldb = 0;
    const void* beta = nullptr;
    void* C = nullptr;  // written: the output of this rank's share
    tovaDataType_t Ctype = R_16F;
    int ldc = 0;
    zqblasComputeType_t computeType = ZQBLAS_COMPUTE_32F;
    _zqblaslt_impl_matmul_desc* desc = nullptr;
    // Read by the all-gather with the descriptor's bias epilogue; null otherwise.
    const void* bias = nullptr;
    // The matmul layouts' batch count; a collective serves one product.
    int batchCount = 1;
};

}  // namespace zqblaslt
