// The paths that the matmul dispatcher and the GEMV entries hand a request to,
// one function each. A path that is not built yet answers
// ZQBLAS_STATUS_NOT_SUPPORTED (the launchers, which return nothing, do nothing);
// wiring a path is a change of one line in matmul_paths.cpp.
#pragma once

#include <cstdint>

#include <zqblasLt.h>

struct zqblasLtContext;
struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt::paths {

// ---------------------------------------------------------------- GEMM
// Mixed-precision GEMM template, non-batched instance <Ti, To, Tc> (input,
// output, compute scalar): D = alpha * op(A) * op(B) + beta * C for batchCount
// strided batches, host scalars, offsets in elements. C may differ from D and
// may be read with ldc 0 and a batch stride of its own (bias broadcast). The
// descriptor is read only by the fp8 instances (scale pointers and modes).
// Returns 0 or a failure status (15 for an unsupported configuration).
// Instances: (__half, __half, __half), (__half, __half, float), (__half, float, float),
// (int8_t, int32_t, int32_t), (int8_t, float, float), (__tova_bfloat16, __tova_bfloat16, float),
// (__tova_bfloat16, float, float), (float, float, float), (double, double, double),
// (float2, float2, float2), (char2, float2, float2), (double2, double2, double2),
// (__tova_fp8_e4m3, float, float), (__tova_fp8_e4m3, __tova_bfloat16, float).
template <typename Ti, typename To, typename Tc>
zqblasStatus_t gemmex(zqblasLtContext* handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k,
                      const Tc* alpha, const Ti* A, long long offsetA, int lda, long long strideA, const Ti* B,
                      long long offsetB, int ldb, long long strideB, const Tc* beta, To* C, long long offsetC,
                      int ldc, long long strideC, To* D, long long offsetD, int ldd, long long strideD,
                      int batchCount, tovaDataType_t Dtype, zqblasComputeType_t computeType,
                      _zqblaslt_impl_matmul_desc* desc);

// Strided-batched GemmEx entry: C = alpha * op(A) * op(B) + beta * C in place,
// host scalars; an unsupported type combination answers 15. `algo` is not read.
zqblasStatus_t gemm_strided_batched_ex(zqblasLtHandle_t handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                       int m, int n, int k, const void* alpha, const void* A, tovaDataType_t Atype,
                                       int lda, long long strideA, const void* B, tovaDataType_t Btype, int ldb,
                                       long long strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc,
                                       long long strideC, int batchCount, zqblasComputeType_t computeType,
                                       zqblasGemmAlgo_t algo);

// ---------------------------------------------------------------- fused operations
// D = epilogue(alpha * op(A) * op(B) + beta * C) with one fused module kernel on
// devices of major 10 or 15. 15 means nothing was enqueued: the caller falls back.
zqblasStatus_t matmul_relu_gelu_bias(zqblasLtContext& handle, zqblasOperation_t opA, zqblasOperation_t opB, int m,
                                     int n, int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda,
                                     long strideA, const void* B, tovaDataType_t Btype, int ldb, long strideB,
                                     const void* beta, const void* C, tovaDataType_t Ctype, int ldc, long strideC,
                                     void* D, int ldd, long strideD, const void* bias, long biasBatchStride,
                                     long batchCount, zqblasComputeType_t computeType, zqblasLtEpilogue_t epilogue,
                                     bool betaIsZero);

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

// GEMM fused with the reduce-scatter or all-gather that the descriptor's
// communication attributes describe, on `stream`. Epilogue 1, or 4 in all-gather
// mode with a bias; another epilogue answers 15. The kernel solution handed to
// the service is a default-constructed one (the service builds its own).
zqblasStatus_t communication_fusion(zqblasLtContext& handle, zqStream_t stream, zqblasOperation_t opA,
                                    zqblasOperation_t opB, int m, int n, int k, const void* alpha, const void* A,
                                    tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype, int ldb,
                                    const void* beta, void* D, tovaDataType_t Dtype, int ldd,
                                    zqblasComputeType_t computeType, _zqblaslt_impl_matmul_desc* desc,
                                    zqblasLtEpilogue_t epilogue, const void* bias);

// ---------------------------------------------------------------- epilogue launchers
// Each enqueues on `stream`, updates C in place and reports nothing back.
// Strides and leading dimensions count elements of the matrix concerned.

// Bias (one value per row) added to every column of every batch.
void add_bias_forward(void* C, long m, long n, tovaDataType_t Ctype, long ldc, long strideC, int batchCount,
                      void* bias, tovaDataType_t biasType, long biasBatchStride, zqStream_t stream);

// Optional bias, ReLU in place; with Aux a bit mask (64-bit words, ld and stride in bits) into aux.
template <bool Aux, bool Bias>
void relu_fused_forward(void* C, long m, long n, tovaDataType_t Ctype, long ldc, long strideC, int batchCount,
                        void* bias, tovaDataType_t biasType, long biasBatchStride, void* aux, long auxLd,
                        long auxBatchStride, zqStream_t stream);

// ReLU gradient of C from the aux bit mask; with Bgrad the per-row sums into bias.
template <bool Bgrad>
void relu_fused_backward(void* C, long m, long n, tovaDataType_t Ctype, long ldc, long strideC, int batchCount,
                         void* bias, long biasBatchStride, void* aux, long auxLd, long auxBatchStride,
                         zqStream_t stream);

// Optional bias, with Aux the pre-activation values into aux, GELU (tanh form) in place.
template <bool Aux, bool Bias>
void gelu_fused_forward(void* C, long m, long n, tovaDataType_t Ctype, long ldc, long strideC, int batchCount,
                        void* bias, tovaDataType_t biasType, long biasBatchStride, void* aux, tovaDataType_t auxType,
                        long auxLd, long auxBatchStride, zqStream_t stream);

// GELU gradient of C from the pre-activation values in aux; with Bgrad the bias gradient.
template <bool Bgrad>
void gelu_fused_backward(void* C, long m, long n, tovaDataType_t Ctype, long ldc, long strideC, int batchCount,
                         void* bias, long biasBatchStride, void* aux, long auxLd, long auxBatchStride,
                         zqStream_t stream);

// Bias gradient from op(A) (m values per batch) into bias.
void bgrada_fused_forward(const void* A, zqblasOperation_t transa, long m, long k, tovaDataType_t Atype, long lda,
                          long strideA, void* bias, tovaDataType_t biasType, long biasBatchStride, int batchCount,
                          zqStream_t stream);

// Bias gradient from op(B) (n values per batch) into bias.
void bgradb_fused_forward(const void* B, zqblasOperation_t transb, long k, long n, tovaDataType_t Btype, long ldb,
                          long strideB, void* bias, tovaDataType_t biasType, long biasBatchStride, int batchCount,
                          zqStream_t stream);

// C = act(C + coef * bias term), the term chosen by biasMode (0 none, 1 one value,
// 2 one per row, 3 a matrix with ldbias); coef read on the device, 1 when null.
// Act: 0 none, 1 ReLU, 2 GELU, 3 hardswish.
template <int Act>
void add_flexible_bias_act_forward(void* C, long m, long n, tovaDataType_t Ctype, long ldc, long strideC,
                                   int batchCount, void* bias, tovaDataType_t biasType, long biasBatchStride,
                                   long ldbias, unsigned biasMode, void* coef, tovaDataType_t coefType,
                                   zqStream_t stream);

// ---------------------------------------------------------------- GEMV drivers
// y = alpha * op(A) * x + beta * y for batchCount batches on the handle's stream.
// A null handle answers 1, invalid arguments 7, nothing to do or enqueued 0.
// Instances <execution, scalar, A and x, y>: the thirteen of the GEMV entries.
template <typename Te, typename Ts, typename Tx, typename Ty>
zqblasStatus_t gemv(zqblasLtContext* handle, zqblasOperation_t trans, int m, int n, const Ts* alpha,
                    long long strideAlpha, const Tx* A, long long offsetA, int lda, long long strideA, const Tx* x,
                    long long offsetx, int incx, long long stridex, const Ts* beta, long long strideBeta, Ty* y,
                    long long offsety, int incy, long long stridey, int batchCount);

// The same with A, x and y given as arrays of batchCount pointers.
template <typename Te, typename Ts, typename Tx, typename Ty>
zqblasStatus_t gemv_batched(zqblasLtContext* handle, zqblasOperation_t trans, int m, int n, const Ts* alpha,
                            long long strideAlpha, const Tx* const* A, long long offsetA, int lda, long long strideA,
                            const Tx* const* x, long long offsetx, int incx, long long stridex, const Ts* beta,
                            long long strideBeta, Ty* const* y, long long offsety, int incy, long long stridey,
                            int batchCount);

}  // namespace zqblaslt::paths
