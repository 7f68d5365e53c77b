// The GEMM calls of the sibling library: type characters pick one instance of
// the GEMM template (one element type) or of the GemmEx template (the lettered
// rows of ZQ_GEMM_TYPE_CONFIGS), which receives the call's operands with
// their element offsets and strides; C is also the output. Characters outside
// the tables answer ZQBLAS_STATUS_NOT_SUPPORTED without a message.
#pragma once

#include <zqblasLt.h>

struct zqblasLtContext;

namespace zqblaslt {

// One element type (precision S, D, C, Z or H): 1 for a null handle, 0 at once
// for a size query, then the arguments are checked (7 for invalid ones, 0 when
// there is nothing to do; nothing is enqueued then) before the template runs
// in host pointer mode with host copies of device scalars.
zqblasStatus_t sibling_gemm(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
                            int k, const void* alpha, const void* A, long long offsetA, int lda, long long strideA,
                            const void* B, long long offsetB, int ldb, long long strideB, const void* beta, void* C,
                            long long offsetC, int ldc, long long strideC, int batchCount, char precision);
zqblasStatus_t sibling_gemm_batched(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb, int m,
                                    int n, int k, const void* alpha, const void* const A[], long long offsetA, int lda,
                                    long long strideA, const void* const B[], long long offsetB, int ldb,
                                    long long strideB, const void* beta, void* const C[], long long offsetC, int ldc,
                                    long long strideC, int batchCount, char precision);

// Separate types: the GemmEx template with C as D; Ctype and computeType pass
// through as given.
zqblasStatus_t sibling_gemmex(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb, int m,
                              int n, int k, const void* alpha, const void* A, long long offsetA, int lda,
                              long long strideA, const void* B, long long offsetB, int ldb, long long strideB,
                              const void* beta, void* C, long long offsetC, int ldc, long long strideC, int batchCount,
                              tovaDataType_t Ctype, zqblasComputeType_t computeType, char typeAB, char typeC,
                              char typeCompute);
zqblasStatus_t sibling_gemmex_batched(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                      int m, int n, int k, const void* alpha, const void* const A[], long long offsetA,
                                      int lda, long long strideA, const void* const B[], long long offsetB, int ldb,
                                      long long strideB, const void* beta, void* const C[], long long offsetC, int ldc,
                                      long long strideC, int batchCount, tovaDataType_t Ctype,
                                      zqblasComputeType_t computeType, char typeAB, char typeC, char typeCompute);

}  // namespace zqblaslt
