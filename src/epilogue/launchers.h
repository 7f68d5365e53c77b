// The element-wise epilogue launchers that run after the product: bias, ReLU and
// GELU forward and backward, and the bias gradients of A and B.
#pragma once

#include <zqblasLt.h>

namespace zqblaslt {

// Each enqueues on `stream`, updates C in place and reports nothing back.
// Strides and leading dimensions count elements of the matrix concerned.

// Whether the epilogue's launcher runs (rather than only reporting its call):
// without it, the product alone must not be reported as the result.
bool epilogue_launcher_built(zqblasLtEpilogue_t epilogue);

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

}  // namespace zqblaslt
