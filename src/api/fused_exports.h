// The fused matmul functions under the names and signatures the library
// exports (for the matmul path and tools that drive it): thin adapters over the
// fused services.
#pragma once

#include <cstdint>

#include <zqblasLt.h>

// D = epilogue(alpha * op(A) * op(B) + beta * C) with one fused module kernel;
// ZQBLAS_STATUS_NOT_SUPPORTED when no fused kernel serves the device and
// problem (nothing enqueued), ZQBLAS_STATUS_NOT_INITIALIZED for a null handle.
// The two variants serve devices of major 10 and 15; the first function picks
// one by the handle's device.
#define ZQ_EXPORTED_RELU_GELU_BIAS_PARAMS                                                                         \
    zqblasLtContext *const &handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k,             \
        const void *alpha, const void *A, tovaDataType_t Atype, int lda, long batch_stride_a, const void *B,      \
        tovaDataType_t Btype, int ldb, long batch_stride_b, const void *beta, void *C, tovaDataType_t Ctype,       \
        int ldc, long batch_stride_c, void *D, int ldd, long batch_stride_d, const void *bias,                     \
        long bias_batch_stride, long num_batches, zqblasComputeType_t compute_type, zqblasLtEpilogue_t epilogue, \
        bool beta_is_zero
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_matmul_relu_gelu_bias(ZQ_EXPORTED_RELU_GELU_BIAS_PARAMS);
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_matmul_relu_gelu_bias_Kelp10(ZQ_EXPORTED_RELU_GELU_BIAS_PARAMS);
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_matmul_relu_gelu_bias_Kelp15(ZQ_EXPORTED_RELU_GELU_BIAS_PARAMS);

// The int8-quantised matmul: int8 A and B, int32 accumulation, alpha (one
// float, or one per row of D in device memory when is_alpha_vec), flexible bias,
// activation from the epilogue, out_scale, int8 result in C (which must be D).
// The route is chosen by the handle's device: majors 10 and 15 try their fused
// module kernel, whatever it does not serve runs on the default route (a GEMM
// into an int32 temporary, then the quantising epilogue). The routes can be
// called alone: a fused one answers ZQBLAS_STATUS_NOT_SUPPORTED, with nothing
// enqueued, for a request its kernels do not serve. Each answers
// ZQBLAS_STATUS_NOT_INITIALIZED for a null handle.
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_matmul_int8_quant(
    zqblasLtContext*& handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k, const void* alpha,
    const void* A, tovaDataType_t Atype, int lda, int64_t strideA, const void* B, tovaDataType_t Btype, int ldb,
    int64_t strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc, int64_t strideC, void* D, int ldd,
    int64_t strideD, const void* bias, int64_t bias_batch_stride, zqblasLtBiasMode_t bias_mode, int64_t ldbias,
    bool is_alpha_vec, int64_t alpha_vector_batch_stride, float out_scale, int64_t num_batches_a,
    zqblasComputeType_t compute_type, zqblasLtEpilogue_t epilogue);
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_matmul_int8_quant_default(
    zqblasLtContext*& handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k, const void* alpha,
    const void* A, tovaDataType_t Atype, int lda, int64_t strideA, const void* B, tovaDataType_t Btype, int ldb,
    int64_t strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc, int64_t strideC, void* D, int ldd,
    int64_t strideD, const void* bias, int64_t bias_batch_stride, zqblasLtBiasMode_t bias_mode, int64_t ldbias,
    bool is_alpha_vec, int64_t alpha_vector_batch_stride, float out_scale, int64_t num_batches_a,
    zqblasComputeType_t compute_type, zqblasLtEpilogue_t epilogue);
// The fused routes take no alpha-vector batch stride: their kernels serve one batch.
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_matmul_int8_quant_Kelp10(
    zqblasLtContext*& handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k, const void* alpha,
    const void* A, tovaDataType_t Atype, int lda, int64_t strideA, const void* B, tovaDataType_t Btype, int ldb,
    int64_t strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc, int64_t strideC, void* D, int ldd,
    int64_t strideD, const void* bias, int64_t bias_batch_stride, zqblasLtBiasMode_t bias_mode, int64_t ldbias,
    bool is_alpha_vec, float out_scale, int64_t num_batches_a, zqblasComputeType_t compute_type,
    zqblasLtEpilogue_t epilogue);
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_matmul_int8_quant_Kelp15(
    zqblasLtContext*& handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k, const void* alpha,
    const void* A, tovaDataType_t Atype, int lda, int64_t strideA, const void* B, tovaDataType_t Btype, int ldb,
    int64_t strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc, int64_t strideC, void* D, int ldd,
    int64_t strideD, const void* bias, int64_t bias_batch_stride, zqblasLtBiasMode_t bias_mode, int64_t ldbias,
    bool is_alpha_vec, float out_scale, int64_t num_batches_a, zqblasComputeType_t compute_type,
    zqblasLtEpilogue_t epilogue);
