#include "api/matmul_generic.h"

#include "common/log.h"
#include "context/matmul_desc.h"
#include "epilogue/epilogue_dispatch.h"
#include "fused/bias_act/flexible_bias.h"
#include "gemm/gemmex.h"

namespace {

// The epilogue's run on D after the product.
zqblaslt::EpilogueRequest epilogue_request(const MatmulRequest& r)
{
    const MatmulArgs& a = r.args;
    const MatmulEpilogueArgs& e = a.epilogue;
    return {.epilogue = r.desc->epilogue,
            .C = r.D,
            .m = static_cast<long>(a.m),
            .n = static_cast<long>(a.n),
            .k = static_cast<long>(a.k),
            .Ctype = a.Ctype,
            .ldc = static_cast<long>(a.ldc),
            .strideC = static_cast<long>(a.strideC),
            .batchCount = a.batch_count,
            .bias = const_cast<void*>(e.bias),  // the gradient epilogues write it
            .biasType = e.bias_type,
            .biasBatchStride = r.desc->bias_batch_stride,
            .aux = r.desc->aux_pointer,  // as set: the ReLU masks take it too
            .auxType = e.aux_type,
            .auxLd = static_cast<long>(e.aux_ld),
            .auxBatchStride = r.desc->aux_batch_stride,
            .A = r.A,
            .transa = r.transa,
            .Atype = a.Atype,
            .lda = static_cast<long>(a.lda),
            .strideA = static_cast<long>(a.strideA),
            .B = r.B,
            .transb = r.transb,
            .Btype = a.Btype,
            .ldb = static_cast<long>(a.ldb),
            .strideB = static_cast<long>(a.strideB),
            .ldbias = static_cast<long>(r.flex.ldbias),
            .biasMode = static_cast<unsigned>(r.flex.mode),
            .coef = const_cast<void*>(r.flex.coef),
            .coefType = r.flex.coef_type,
            .stream = r.stream};
}

}  // namespace

zqblasStatus_t zqblaslt_matmul_generic(const MatmulRequest& r)
{
    const MatmulArgs& a = r.args;
    // The epilogues of this path work on D in place after the product: C apart
    // from D is an invalid request here, refused before anything is computed.
    if (r.C != r.D) {
        ZQBLASLT_LOG(4, "out-of-place GEMM is unsupported\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // Refused before the product, so that a refused call leaves D as it was.
    const bool flexible = zqblaslt::is_flexible_bias_epilogue(r.desc->epilogue);
    if (!flexible && !zqblaslt::epilogue_has_launcher(r.desc->epilogue)) {
        ZQBLASLT_LOG(4, "Invalid epilogue\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // A launcher that would launch nothing, or mask words that threads would
    // race on, must not follow a GEMM that has already overwritten D.
    if (!epilogue_launch_supported(r.desc->epilogue, a, r.desc->aux_batch_stride))
        return ZQBLAS_STATUS_INVALID_VALUE;
    // The launcher would launch nothing after the GEMM had overwritten D.
    if (flexible && !zqblaslt::flexible_bias_types_served(a.Ctype, a.epilogue.bias_type, r.flex.coef_type)) {
        ZQBLASLT_LOG(4, "data types: %d, %d, %d are not supported for AddFlexibleBiasActForward\n",
                     static_cast<int>(a.Ctype), static_cast<int>(a.epilogue.bias_type),
                     static_cast<int>(r.flex.coef_type));
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    ZQBLASLT_LOG(1,
                 "opA: %d, opB: %d, m: %lld, n: %lld, k: %lld, batch_stride_a: %lld, batch_stride_b: %lld, "
                 "batch_stride_c: %lld, num_batches_a: %d, compute_type: %d\n",
                 static_cast<int>(r.transa), static_cast<int>(r.transb), static_cast<long long>(a.m),
                 static_cast<long long>(a.n), static_cast<long long>(a.k), static_cast<long long>(a.strideA),
                 static_cast<long long>(a.strideB), static_cast<long long>(a.strideC), a.batch_count,
                 static_cast<int>(a.compute));
    // In place on D, with C's type and layout (the same buffer).
    zqblaslt::GemmProblem product = product_of(r);
    product.D = {.data = r.D, .type = a.Ctype, .ld = a.ldc, .stride = a.strideC};
    const zqblasStatus_t status = zqblaslt::run_gemm(r.handle, product);
    if (status != ZQBLAS_STATUS_SUCCESS) {
        ZQBLASLT_LOG(4, "failed to call zqblasLtGemmStridedBatchedEx()\n");
        return status;
    }
    ZQBLASLT_LOG(1, "success to call zqblasLtGemmStridedBatchedEx()\n");
    const zqblaslt::EpilogueRequest epilogue = epilogue_request(r);
    return flexible ? zqblaslt::run_flexible_bias_epilogue(epilogue) : zqblaslt::run_epilogue(epilogue);
}
