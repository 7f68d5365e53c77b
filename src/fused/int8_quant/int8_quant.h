// The int8 GEMM with the quantising epilogue.
#pragma once

#include <zqblasLt.h>

struct zqblasLtContext;

namespace zqblaslt {

// int8 GEMM with int32 accumulation and the quantising epilogue (bias by mode,
// activation from the epilogue, scaling by alpha, a float vector in device
// memory when isAlphaVector, and outScale), int8 output into C, which must be D
// with one leading dimension. Majors 10 and 15 try their fused module kernel
// first; whatever it does not serve runs as a GEMM into an int32 temporary
// followed by the quantising epilogue, all in stream order. Returns the final
// status; a launch the runtime refused is never success.
zqblasStatus_t matmul_int8_quant(zqblasLtContext& handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n,
                                 int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, long strideA,
                                 const void* B, tovaDataType_t Btype, int ldb, long strideB, const void* beta,
                                 const void* C, tovaDataType_t Ctype, int ldc, long strideC, void* D, int ldd,
                                 long strideD, const void* bias, long biasBatchStride, zqblasLtBiasMode_t biasMode,
                                 long ldbias, bool isAlphaVector, long alphaVectorBatchStride, float outScale,
                                 long batchCount, zqblasComputeType_t computeType, zqblasLtEpilogue_t epilogue);

}  // namespace zqblaslt
