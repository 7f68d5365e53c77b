// The exported fused matmul functions: each opens a call with the handle (the
// call's stream and modes), runs the service and turns an escaping exception
// into its status.
#include "api/fused_exports.h"

#include "common/status.h"
#include "context/handle.h"
#include "fused/bias_act/relu_gelu_bias.h"
#include "fused/int8_quant/int8_quant.h"

namespace {

using ReluGeluBiasService = zqblasStatus_t (*)(ZQ_RELU_GELU_BIAS_PARAMS);

zqblasStatus_t run_relu_gelu_bias(ReluGeluBiasService service, ZQ_EXPORTED_RELU_GELU_BIAS_PARAMS)
{
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    return zqblaslt::guarded([&] {
        const zqblasLtCall call(handle);
        return service(*handle, opA, opB, m, n, k, alpha, A, Atype, lda, batch_stride_a, B, Btype, ldb,
                       batch_stride_b, beta, C, Ctype, ldc, batch_stride_c, D, ldd, batch_stride_d, bias,
                       bias_batch_stride, num_batches, compute_type, epilogue, beta_is_zero);
    });
}

}  // namespace

#define ZQ_EXPORTED_RELU_GELU_BIAS_ARGS                                                                            \
    handle, opA, opB, m, n, k, alpha, A, Atype, lda, batch_stride_a, B, Btype, ldb, batch_stride_b, beta, C, Ctype, \
        ldc, batch_stride_c, D, ldd, batch_stride_d, bias, bias_batch_stride, num_batches, compute_type, epilogue,  \
        beta_is_zero

zqblasStatus_t zqblaslt_matmul_relu_gelu_bias(ZQ_EXPORTED_RELU_GELU_BIAS_PARAMS)
{
    return run_relu_gelu_bias(zqblaslt::matmul_relu_gelu_bias, ZQ_EXPORTED_RELU_GELU_BIAS_ARGS);
}

zqblasStatus_t zqblaslt_matmul_relu_gelu_bias_Kelp10(ZQ_EXPORTED_RELU_GELU_BIAS_PARAMS)
{
    return run_relu_gelu_bias(zqblaslt::matmul_relu_gelu_bias_Kelp10, ZQ_EXPORTED_RELU_GELU_BIAS_ARGS);
}

zqblasStatus_t zqblaslt_matmul_relu_gelu_bias_Kelp15(ZQ_EXPORTED_RELU_GELU_BIAS_PARAMS)
{
    return run_relu_gelu_bias(zqblaslt::matmul_relu_gelu_bias_Kelp15, ZQ_EXPORTED_RELU_GELU_BIAS_ARGS);
}

namespace {

// The positional form of every int8 entry, turned into the request once.
zqblasStatus_t run_int8_quant(zqblaslt::Int8QuantRoute route, zqblasLtContext* handle, zqblasOperation_t opA,
                              zqblasOperation_t opB, int m, int n, int k, const void* alpha, const void* A,
                              tovaDataType_t Atype, int lda, int64_t strideA, const void* B, tovaDataType_t Btype,
                              int ldb, int64_t strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc,
                              int64_t strideC, void* D, int ldd, int64_t strideD, const void* bias,
                              int64_t bias_batch_stride, zqblasLtBiasMode_t bias_mode, int64_t ldbias,
                              bool is_alpha_vec, int64_t alpha_vector_batch_stride, float out_scale,
                              int64_t num_batches_a, zqblasComputeType_t compute_type, zqblasLtEpilogue_t epilogue)
{
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    return zqblaslt::guarded([&] {
        const zqblasLtCall call(handle);
        return zqblaslt::matmul_int8_quant({.handle = *handle,
                                            .opA = opA,
                                            .opB = opB,
                                            .m = m,
                                            .n = n,
                                            .k = k,
                                            .alpha = alpha,
                                            .A = A,
                                            .Atype = Atype,
                                            .lda = lda,
                                            .strideA = strideA,
                                            .B = B,
                                            .Btype = Btype,
                                            .ldb = ldb,
                                            .strideB = strideB,
                                            .beta = beta,
                                            .C = C,
                                            .Ctype = Ctype,
                                            .ldc = ldc,
                                            .strideC = strideC,
                                            .D = D,
                                            .ldd = ldd,
                                            .strideD = strideD,
                                            .bias = bias,
                                            .biasBatchStride = bias_batch_stride,
                                            .biasMode = bias_mode,
                                            .ldbias = ldbias,
                                            .isAlphaVector = is_alpha_vec,
                                            .alphaVectorBatchStride = alpha_vector_batch_stride,
                                            .outScale = out_scale,
                                            .batchCount = num_batches_a,
                                            .compute = compute_type,
                                            .epilogue = epilogue},
                                           route);
    });
}

}  // namespace

zqblasStatus_t zqblaslt_matmul_int8_quant(zqblasLtContext*& handle, zqblasOperation_t opA, zqblasOperation_t opB,
                                          int m, int n, int k, const void* alpha, const void* A, tovaDataType_t Atype,
                                          int lda, int64_t strideA, const void* B, tovaDataType_t Btype, int ldb,
                                          int64_t strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc,
                                          int64_t strideC, void* D, int ldd, int64_t strideD, const void* bias,
                                          int64_t bias_batch_stride, zqblasLtBiasMode_t bias_mode, int64_t ldbias,
                                          bool is_alpha_vec, int64_t alpha_vector_batch_stride, float out_scale,
                                          int64_t num_batches_a, zqblasComputeType_t compute_type,
                                          zqblasLtEpilogue_t epilogue)
{
    return run_int8_quant(zqblaslt::Int8QuantRoute::by_device, handle, opA, opB, m, n, k, alpha, A, Atype, lda,
                          strideA, B, Btype, ldb, strideB, beta, C, Ctype, ldc, strideC, D, ldd, strideD, bias,
                          bias_batch_stride, bias_mode, ldbias, is_alpha_vec, alpha_vector_batch_stride, out_scale,
                          num_batches_a, compute_type, epilogue);
}

zqblasStatus_t zqblaslt_matmul_int8_quant_default(
    zqblasLtContext*& handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k, const void* alpha,
    const void* A, tovaDataType_t Atype, int lda, int64_t strideA, const void* B, tovaDataType_t Btype, int ldb,
    int64_t strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc, int64_t strideC, void* D, int ldd,
    int64_t strideD, const void* bias, int64_t bias_batch_stride, zqblasLtBiasMode_t bias_mode, int64_t ldbias,
    bool is_alpha_vec, int64_t alpha_vector_batch_stride, float out_scale, int64_t num_batches_a,
    zqblasComputeType_t compute_type, zqblasLtEpilogue_t epilogue)
{
    return run_int8_quant(zqblaslt::Int8QuantRoute::fallback, handle, opA, opB, m, n, k, alpha, A, Atype, lda,
                          strideA, B, Btype, ldb, strideB, beta, C, Ctype, ldc, strideC, D, ldd, strideD, bias,
                          bias_batch_stride, bias_mode, ldbias, is_alpha_vec, alpha_vector_batch_stride, out_scale,
                          num_batches_a, compute_type, epilogue);
}

zqblasStatus_t zqblaslt_matmul_int8_quant_Kelp10(
    zqblasLtContext*& handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k, const void* alpha,
    const void* A, tovaDataType_t Atype, int lda, int64_t strideA, const void* B, tovaDataType_t Btype, int ldb,
    int64_t strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc, int64_t strideC, void* D, int ldd,
    int64_t strideD, const void* bias, int64_t bias_batch_stride, zqblasLtBiasMode_t bias_mode, int64_t ldbias,
    bool is_alpha_vec, float out_scale, int64_t num_batches_a, zqblasComputeType_t compute_type,
    zqblasLtEpilogue_t epilogue)
{
    return run_int8_quant(zqblaslt::Int8QuantRoute::kelp10, handle, opA, opB, m, n, k, alpha, A, Atype, lda, strideA,
                          B, Btype, ldb, strideB, beta, C, Ctype, ldc, strideC, D, ldd, strideD, bias,
                          bias_batch_stride, bias_mode, ldbias, is_alpha_vec, 0, out_scale, num_batches_a,
                          compute_type, epilogue);
}

zqblasStatus_t zqblaslt_matmul_int8_quant_Kelp15(
    zqblasLtContext*& handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k, const void* alpha,
    const void* A, tovaDataType_t Atype, int lda, int64_t strideA, const void* B, tovaDataType_t Btype, int ldb,
    int64_t strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc, int64_t strideC, void* D, int ldd,
    int64_t strideD, const void* bias, int64_t bias_batch_stride, zqblasLtBiasMode_t bias_mode, int64_t ldbias,
    bool is_alpha_vec, float out_scale, int64_t num_batches_a, zqblasComputeType_t compute_type,
    zqblasLtEpilogue_t epilogue)
{
    return run_int8_quant(zqblaslt::Int8QuantRoute::kelp15, handle, opA, opB, m, n, k, alpha, A, Atype, lda, strideA,
                          B, Btype, ldb, strideB, beta, C, Ctype, ldc, strideC, D, ldd, strideD, bias,
                          bias_batch_stride, bias_mode, ldbias, is_alpha_vec, 0, out_scale, num_batches_a,
                          compute_type, epilogue);
}
