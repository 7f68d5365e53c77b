// The decision procedure of a matmul: fp8 rules, device scalars, leading
// dimension repairs, then exactly one path.
#include "api/matmul.h"
#include "api/matmul_default.h"
#include "api/matmul_generic.h"
#include "api/matmul_services.h"
#include "api/matmul_validation.h"
#include "api/pointer_checks.h"
#include "comm/communication_fusion.h"
#include "common/log.h"
#include "context/handle.h"
#include "context/matmul_desc.h"
#include "context/matmul_scalars.h"
#include "context/matrix_layout.h"
#include "epilogue/bias_layout.h"
#include "fused/int8_quant/int8_quant.h"

namespace {

const float fp32_one = 1.0f;

bool is_narrow(tovaDataType_t type)
{
    return type == R_8F_E4M3 || type == R_8F_E5M2;
}

// The fp8 product: TN only, block scaling 1D1D or 2D1D, m and n multiples of 4,
// both scale arrays given.
zqblasStatus_t check_narrow_precision(const _zqblaslt_impl_matmul_desc& desc, const MatmulArgs& a)
{
    if (desc.transa != ZQBLAS_OP_T || desc.transb != ZQBLAS_OP_N) {
        ZQBLASLT_LOG(4, "narrow-precision only supports TN\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    const bool aMode = desc.A_scale_mode == ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F ||
                       desc.A_scale_mode == ZQBLASLT_MATMUL_MATRIX_SCALE_BLK128x128_32F;
    if (!aMode || desc.B_scale_mode != ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F) {
        ZQBLASLT_LOG(4, "narrow-precision only supports block scaling_1D1D or 2D1D\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (a.m % 4 != 0 || a.n % 4 != 0) {
        ZQBLASLT_LOG(4, "narrow-precision needs m/n is multiple of 4\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // Every fp8 kernel reads both block-scale arrays: refused here rather than
    // read through a null address on the device.
    if (desc.scaleA == nullptr || desc.scaleB == nullptr) {
        ZQBLASLT_LOG(4, "narrow-precision needs the scale pointers of A and B\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    return ZQBLAS_STATUS_SUCCESS;
}

bool is_relu_gelu_bias(zqblasLtEpilogue_t e)
{
    return e == ZQBLASLT_EPILOGUE_RELU || e == ZQBLASLT_EPILOGUE_BIAS || e == ZQBLASLT_EPILOGUE_RELU_BIAS ||
           e == ZQBLASLT_EPILOGUE_GELU || e == ZQBLASLT_EPILOGUE_GELU_BIAS;
}

}  // namespace

void SetAlphaToOne(const void*& alpha, zqblasComputeType_t)
{
    alpha = &fp32_one;
}

zqblasStatus_t zqblaslt_matmul_impl(zqblasLtContext* handle, _zqblaslt_impl_matmul_desc* desc, const void* A,
                                    const void* B, const void* C, void* D, _zqblaslt_impl_matrix_layout* Adesc,
                                    _zqblaslt_impl_matrix_layout* Bdesc, _zqblaslt_impl_matrix_layout* Cdesc,
                                    _zqblaslt_impl_matrix_layout* Ddesc, const void* alpha, const void* beta,
                                    const zqblasLtMatmulAlgo_t*, void* workspace, size_t workspaceSizeInBytes,
                                    zqStream_t stream)
{
    // Every setting this request reads or changes is its own, not the
    // handle's: other threads may be calling with the same handle.
    zqblasLtCall call(handle);
    MatmulArgs a;
    if (const int valid =
            zqblaslt_matmul_valid_args(*desc, A, B, C, D, *Adesc, *Bdesc, *Cdesc, *Ddesc, alpha, beta, a);
        valid != zqblaslt::kArgumentsValid)
        return static_cast<zqblasStatus_t>(valid);
    ZQBLASLT_LOG(1, "zqblaslt_matmul_impl matmul args are valid.\n");

    if (is_narrow(a.Atype) || is_narrow(a.Btype)) {
        if (const auto status = check_narrow_precision(*desc, a); status != ZQBLAS_STATUS_SUCCESS)
            return status;
    }

    // Device scalars come to the host on the stream the handle already holds:
    // the call's stream is installed only further down.
    ScaleAnyType hostAlpha{};
    ScaleAnyType hostBeta{};
    if (desc->pointer_mode == ZQBLAS_POINTER_MODE_DEVICE) {
        if (const auto status = copy_alpha_beta_to_host_lt(handle, alpha, beta, hostAlpha, hostBeta,
                                                           static_cast<int>(a.k), a.compute, desc->scale_type);
            status != ZQBLAS_STATUS_SUCCESS)
            return status;
    }

    const zqblasOperation_t transa = desc->transa;
    const zqblasOperation_t transb = desc->transb;
    print_zqblaslt_matmul_api_info(transa, transb, a.m, a.n, a.k, alpha, A, a.Atype, a.lda, a.strideA, B, a.Btype,
                                   a.ldb, a.strideB, beta, C, a.Ctype, a.ldc, a.strideC, a.batch_count, a.compute,
                                   desc);

    if (transa == ZQBLAS_OP_T && a.m == 1 && a.lda == 0) {
        ZQBLASLT_LOG(3, "lda is zero when transa is ZQBLAS_OP_T and m is one, set lda as k for the subsequent "
                        "process\n");
        a.lda = a.k;
    }
    if (transb == ZQBLAS_OP_N && a.n == 1 && a.ldb == 0) {
        ZQBLASLT_LOG(3, "ldb is zero when transb is ZQBLAS_OP_N and n is one, set ldb as k for the subsequent "
                        "process\n");
        a.ldb = a.k;
    }

    if (zqblaslt::utils::log_enabled(1)) {
        zqblaslt::debug::CheckInputPointersOfGemmEx(
            transa, transb, static_cast<int>(a.m), static_cast<int>(a.n), static_cast<int>(a.k), A, a.Atype,
            static_cast<int>(a.lda), B, a.Btype, static_cast<int>(a.ldb), C, a.Ctype, static_cast<int>(a.ldc),
            a.strideA, a.strideB, a.strideC, a.batch_count, *desc);
    }

    const zqblasLtEpilogue_t epilogue = desc->epilogue;
    FlexibleBiasArgs flex;
    if ((static_cast<uint32_t>(epilogue) & ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS) != 0) {
        if (const int valid = zqblaslt_matmul_get_flexible_bias_args(*desc, flex);
            valid != zqblaslt::kArgumentsValid) {
            ZQBLASLT_LOG(4, "invalid flexible bias args.\n");
            return static_cast<zqblasStatus_t>(valid);
        }
    }

    const MatmulEpilogueArgs& e = a.epilogue;
    const int m = static_cast<int>(a.m), n = static_cast<int>(a.n), k = static_cast<int>(a.k);
    const int lda = static_cast<int>(a.lda), ldb = static_cast<int>(a.ldb), ldc = static_cast<int>(a.ldc);
    const int ldd = static_cast<int>(a.ldd);
    if (desc->comm_type != 0) {
        const zqblaslt::CommRequest request{handle, stream, transa, transb, m, n, k, alpha, A, a.Atype, lda,
                                            B, a.Btype, ldb, beta, D, a.Dtype, ldd, a.compute, desc, e.bias,
                                            static_cast<int>(a.batch_count)};
        return zqblaslt::communication_fusion(request, epilogue);
    }

    const bool betaIsZero = IsValueZero(beta, a.compute, desc->scale_type);
    const bool isAlphaVector = desc->pointer_mode >= 2 && desc->pointer_mode <= 4;
    const bool quantising = (static_cast<uint32_t>(epilogue) & ZQBLASLT_EPILOGUE_INT8_QUANT) != 0;
    // Only the int8-quantising paths read alpha as a device vector; every other
    // path would read it as one host scalar.
    if (isAlphaVector && !quantising) {
        ZQBLASLT_LOG(4, "pointer mode %d is only supported with int8 quantisation\n", desc->pointer_mode);
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }

    // A launcher or fused kernel would dereference a missing bias or bit mask.
    if (!epilogue_operands_present(epilogue, e.bias, desc->aux_pointer, flex.mode)) {
        ZQBLASLT_LOG(4, "invalid epilogue pointer, bias(%p), aux(%p)\n", e.bias,
                     static_cast<const void*>(desc->aux_pointer));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (!zqblaslt::epilogue::bias_layout_addressable({.epilogue = epilogue,
                                                      .hasBias = e.bias != nullptr,
                                                      .biasMode = flex.mode,
                                                      .m = a.m,
                                                      .n = a.n,
                                                      .batches = a.batch_count,
                                                      // the int8-quantising kernels read a float bias
                                                      .biasType = quantising ? R_32F : e.bias_type,
                                                      .biasBatchStride = desc->bias_batch_stride,
                                                      .ldbias = flex.ldbias,
                                                      .alphaVector = isAlphaVector,
                                                      .alphaBatchStride = desc->alpha_vector_batch_stride}))
        return ZQBLAS_STATUS_INVALID_VALUE;

    // The call's stream and workspace serve every path below and leave with the call.
    if (const int installed = zqblaslt_set_stream_and_workspace(handle, workspace, workspaceSizeInBytes, stream, call);
        installed != zqblaslt::kArgumentsValid)
        return static_cast<zqblasStatus_t>(installed);

    const MatmulRequest request{.handle = handle,
                                .desc = desc,
                                .transa = transa,
                                .transb = transb,
                                .args = a,
                                .flex = flex,
                                .alpha = alpha,
                                .beta = beta,
                                .A = A,
                                .B = B,
                                .C = C,
                                .D = D,
                                .stream = stream,
                                .betaIsZero = betaIsZero};
    if (epilogue == ZQBLASLT_EPILOGUE_DEFAULT) {
        return zqblaslt_matmul_default(*handle, transa, transb, a.m, a.n, a.k, alpha, A, a.Atype, a.lda, a.strideA,
                                       B, a.Btype, a.ldb, a.strideB, beta, C, a.Ctype, a.ldc, a.strideC, D, a.ldd,
                                       a.strideD, a.batch_count, a.compute, desc);
    }
    if (epilogue == ZQBLASLT_EPILOGUE_BIAS && betaIsZero && e.bias_type == a.Dtype) {
        return zqblaslt_addmm_with_zero_beta(*handle, transa, transb, a.m, a.n, a.k, alpha, A, a.Atype, a.lda,
                                             a.strideA, B, a.Btype, a.ldb, a.strideB, D, a.Ctype, a.ldd, a.strideD,
                                             e.bias, desc->bias_batch_stride, a.batch_count, a.compute);
    }
    // The fused kernels read the bias in D's type; another bias type falls back.
    if (is_relu_gelu_bias(epilogue) && (e.bias == nullptr || e.bias_type == a.Dtype)) {
        const zqblasStatus_t status = zqblaslt::matmul_services().relu_gelu_bias(request);
        if (status != ZQBLAS_STATUS_NOT_SUPPORTED)
            return status;
    } else if ((static_cast<uint32_t>(epilogue) & ZQBLASLT_EPILOGUE_INT8_QUANT) != 0 && betaIsZero) {
        return zqblaslt::matmul_int8_quant({.handle = *handle,
                                            .opA = transa,
                                            .opB = transb,
                                            .m = m,
                                            .n = n,
                                            .k = k,
                                            .alpha = alpha,
                                            .A = A,
                                            .Atype = a.Atype,
                                            .lda = lda,
                                            .strideA = a.strideA,
                                            .B = B,
                                            .Btype = a.Btype,
                                            .ldb = ldb,
                                            .strideB = a.strideB,
                                            .beta = beta,
                                            .C = C,
                                            .Ctype = a.Ctype,
                                            .ldc = ldc,
                                            .strideC = a.strideC,
                                            .D = D,
                                            .ldd = ldd,
                                            .strideD = a.strideD,
                                            .bias = e.bias,
                                            .biasBatchStride = desc->bias_batch_stride,
                                            .biasMode = flex.mode,
                                            .ldbias = flex.ldbias,
                                            .isAlphaVector = isAlphaVector,
                                            .alphaVectorBatchStride = desc->alpha_vector_batch_stride,
                                            .outScale = flex.out_scale,
                                            .batchCount = a.batch_count,
                                            .compute = a.compute,
                                            .epilogue = epilogue});
    }

    return zqblaslt_matmul_generic(request);
}
