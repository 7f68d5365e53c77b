// The int8 GEMM with the quantising epilogue.
#pragma once

#include <zqblasLt.h>

struct zqblasLtContext;

namespace zqblaslt {

// int8 GEMM with int32 accumulation and the quantising epilogue (bias by mode,
// activation from the epilogue bits, scaling by alpha, a vector when
// isAlphaVector, and outScale), int8 output into D. Returns the final status.
zqblasStatus_t matmul_int8_quant(zqblasLtContext& handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n,
                                 int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, long strideA,
                                 const void* B, tovaDataType_t Btype, int ldb, long strideB, const void* beta,
                                 const void* C, tovaDataType_t Ctype, int ldc, long strideC, void* D, int ldd,
                                 long strideD, const void* bias, long biasBatchStride, zqblasLtBiasMode_t biasMode,
                                 long ldbias, bool isAlphaVector, long alphaVectorBatchStride, float outScale,
                                 long batchCount, zqblasComputeType_t computeType, zqblasLtEpilogue_t epilogue);

}  // namespace zqblaslt
