// The exported fused matmul functions: each opens a call with the handle (the
// call's stream and modes), runs the service and turns an escaping exception
// into its status.
#include "api/fused_exports.h"

#include "common/status.h"
#include "context/handle.h"
#include "fused/bias_act/relu_gelu_bias.h"
#include "fused/int8_quant/int8_quant.h"

namespace {

// Opens a call with the handle (a null one answers NOT_INITIALIZED) and runs
// the service on it; an escaping exception becomes its status.
template <class Service>
zqblasStatus_t run_exported(zqblasLtContext* handle, Service service)
{
    // The test must come first because the body below dereferences the handle. The service has not
    // been invoked at this point, and the callers build their request inside it, so a null handle
    // costs no request at all.
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    return zqblaslt::guarded([&] {
        // Named so that it lives until the service has returned; as an unnamed temporary it would
        // end before the service started. Since it stands inside the guarded lambda, a failure to
        // open the call is turned into a status too, and unwinding from a throwing service still
        // destroys it.
        const zqblasLtCall call(handle);
        // The service gets a reference, so its code needs no null test of its own. Its status is
        // handed through unchanged.
        return service(*handle);
    });
}

}  // namespace

// The product of the exported fused forms, from their parameters (D of C's type).
#define ZQ_EXPORTED_PRODUCT(strideA, strideB, strideC, strideD, batches)                                           \
    zqblaslt::GemmProblem                                                                                          \
    {                                                                                                              \
        .opA = opA, .opB = opB, .m = m, .n = n, .k = k, .alpha = alpha, .beta = beta,                              \
        .A = {.data = A, .type = Atype, .ld = lda, .stride = strideA},                                             \
        .B = {.data = B, .type = Btype, .ld = ldb, .stride = strideB},                                             \
        .C = {.data = C, .type = Ctype, .ld = ldc, .stride = strideC},                                             \
        .D = {.data = D, .type = Ctype, .ld = ldd, .stride = strideD}, .batchCount = batches,                      \
        .compute = compute_type                                                                                    \
    }

// The request of the exported ReLU/GELU/bias forms, from their parameters.
#define ZQ_RELU_GELU_BIAS_REQUEST(h)                                                                                \
    zqblaslt::ReluGeluBiasRequest                                                                                  \
    {                                                                                                              \
        .handle = h,                                                                                               \
        .product = ZQ_EXPORTED_PRODUCT(batch_stride_a, batch_stride_b, batch_stride_c, batch_stride_d, num_batches), \
        .bias = bias, .biasBatchStride = bias_batch_stride, .epilogue = epilogue, .betaIsZero = beta_is_zero        \
    }

// The parameter list comes from the macro that the header's declarations also use, so declaration
// and definition cannot drift apart. The request macro picks the parameters up by name: renaming
// one there, such as lda or beta_is_zero, means changing the request macros as well.
zqblasStatus_t zqblaslt_matmul_relu_gelu_bias(ZQ_EXPORTED_RELU_GELU_BIAS_PARAMS)
{
    return run_exported(handle, [&](zqblasLtContext& h) {
        // The alpha, beta and bias pointers are copied into the request without being read here.
        // The beta_is_zero flag travels beside beta as the caller's own statement; nothing in this
        // adapter checks that the two agree.
        return zqblaslt::matmul_relu_gelu_bias(ZQ_RELU_GELU_BIAS_REQUEST(h));
    });
}

zqblasStatus_t zqblaslt_matmul_relu_gelu_bias_Kelp10(ZQ_EXPORTED_RELU_GELU_BIAS_PARAMS)
{
    return run_exported(handle, [&](zqblasLtContext& h) {
        // Same request as the function above, but the service for this variant is called directly,
        // so the choice by device is skipped. A caller has to be ready for
        // ZQBLAS_STATUS_NOT_SUPPORTED.
        return zqblaslt::matmul_relu_gelu_bias_Kelp10(ZQ_RELU_GELU_BIAS_REQUEST(h));
    });
}

zqblasStatus_t zqblaslt_matmul_relu_gelu_bias_Kelp15(ZQ_EXPORTED_RELU_GELU_BIAS_PARAMS)
{
    return run_exported(handle, [&](zqblasLtContext& h) {
        // The three functions of this family differ only in the service they name. A new request
        // field therefore belongs in the shared macro, where all three pick it up.
        return zqblaslt::matmul_relu_gelu_bias_Kelp15(ZQ_RELU_GELU_BIAS_REQUEST(h));
    });
}

// The request of the exported int8 forms, from their parameters; the fused
// routes' forms take no alpha-vector batch stride.
#define ZQ_INT8_QUANT_REQUEST(h, alpha_vector_stride)                                                               \
    zqblaslt::Int8QuantRequest                                                                                     \
    {                                                                                                              \
        .handle = h, .product = ZQ_EXPORTED_PRODUCT(strideA, strideB, strideC, strideD, num_batches_a),            \
        .bias = bias, .biasBatchStride = bias_batch_stride, .biasMode = bias_mode, .ldbias = ldbias,                \
        .isAlphaVector = is_alpha_vec, .alphaVectorBatchStride = alpha_vector_stride, .outScale = out_scale,        \
        .epilogue = epilogue                                                                                       \
    }

// The handle is a reference to the caller's pointer, but run_exported takes it by value, so the
// caller's pointer is never changed. The strides are named strideA to strideD here and
// batch_stride_a to batch_stride_d in the family above, which is why the product macro takes them
// as arguments while it finds the other names by itself.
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
    return run_exported(handle, [&](zqblasLtContext& h) {
        // The count num_batches_a becomes the batch count of the whole product: with 4, the
        // request's batchCount is 4 for A, B, C and D alike, each moving by its own stride. D also
        // takes its type from Ctype, since the signature has no separate type for it.
        return zqblaslt::matmul_int8_quant(ZQ_INT8_QUANT_REQUEST(h, alpha_vector_batch_stride), zqblaslt::Int8QuantRoute::by_device);
    });
}

zqblasStatus_t zqblaslt_matmul_int8_quant_default(
    zqblasLtContext*& handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k, const void* alpha,
    const void* A, tovaDataType_t Atype, int lda, int64_t strideA, const void* B, tovaDataType_t Btype, int ldb,
    int64_t strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc, int64_t strideC, void* D, int ldd,
    int64_t strideD, const void* bias, int64_t bias_batch_stride, zqblasLtBiasMode_t bias_mode, int64_t ldbias,
    bool is_alpha_vec, int64_t alpha_vector_batch_stride, float out_scale, int64_t num_batches_a,
    zqblasComputeType_t compute_type, zqblasLtEpilogue_t epilogue)
{
    return run_exported(handle, [&](zqblasLtContext& h) {
        // The parameters and the request are the same as for the function above; only the route
        // differs. This lets a tool run the default route on a device where by_device would try a
        // fused kernel first.
        return zqblaslt::matmul_int8_quant(ZQ_INT8_QUANT_REQUEST(h, alpha_vector_batch_stride), zqblaslt::Int8QuantRoute::fallback);
    });
}

zqblasStatus_t zqblaslt_matmul_int8_quant_Kelp10(
    zqblasLtContext*& handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k, const void* alpha,
    const void* A, tovaDataType_t Atype, int lda, int64_t strideA, const void* B, tovaDataType_t Btype, int ldb,
    int64_t strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc, int64_t strideC, void* D, int ldd,
    int64_t strideD, const void* bias, int64_t bias_batch_stride, zqblasLtBiasMode_t bias_mode, int64_t ldbias,
    bool is_alpha_vec, float out_scale, int64_t num_batches_a, zqblasComputeType_t compute_type,
    zqblasLtEpilogue_t epilogue)
{
    return run_exported(handle, [&](zqblasLtContext& h) {
        // The signature has no alpha-vector batch stride, so the request field is filled with 0.
        // For comparison, a stride of 128 given to the first int8 function reaches its request as
        // 128. The is_alpha_vec flag is still passed on, so a vector alpha can be asked for here.
        return zqblaslt::matmul_int8_quant(ZQ_INT8_QUANT_REQUEST(h, 0), zqblaslt::Int8QuantRoute::kelp10);
    });
}

zqblasStatus_t zqblaslt_matmul_int8_quant_Kelp15(
    zqblasLtContext*& handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k, const void* alpha,
    const void* A, tovaDataType_t Atype, int lda, int64_t strideA, const void* B, tovaDataType_t Btype, int ldb,
    int64_t strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc, int64_t strideC, void* D, int ldd,
    int64_t strideD, const void* bias, int64_t bias_batch_stride, zqblasLtBiasMode_t bias_mode, int64_t ldbias,
    bool is_alpha_vec, float out_scale, int64_t num_batches_a, zqblasComputeType_t compute_type,
    zqblasLtEpilogue_t epilogue)
{
    return run_exported(handle, [&](zqblasLtContext& h) {
        // The route is fixed by the function and not compared with the handle's device here. The 0
        // again stands in for the alpha-vector batch stride; a kernel serving several batches with
        // a vector alpha would need the parameter added to the signature and passed in its place.
        return zqblaslt::matmul_int8_quant(ZQ_INT8_QUANT_REQUEST(h, 0), zqblaslt::Int8QuantRoute::kelp15);
    });
}
