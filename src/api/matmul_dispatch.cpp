// The decision procedure of a matmul: fp8 rules, device scalars, leading
// dimension repairs, then the first path of an ordered list that applies.
#include <iterator>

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
#include "epilogue/epilogue_table.h"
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
    const zqblaslt::epilogue::EpilogueInfo* info = zqblaslt::epilogue::epilogue_info(e);
    return info != nullptr && info->reluGeluBias;
}

bool quantising(zqblasLtEpilogue_t e)
{
    return (static_cast<uint32_t>(e) & ZQBLASLT_EPILOGUE_INT8_QUANT) != 0;
}

bool alpha_is_vector(const _zqblaslt_impl_matmul_desc& desc)
{
    return desc.pointer_mode >= 2 && desc.pointer_mode <= 4;
}

// A leading dimension of zero is taken for k where op(A) is one row or op(B)
// one column.
void repair_leading_dimensions(zqblasOperation_t transa, zqblasOperation_t transb, MatmulArgs& a)
{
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
}

// The request as the log shows it, then its leading dimensions repaired.
void log_and_repair(const _zqblaslt_impl_matmul_desc& desc, const void* A, const void* B, const void* C,
                    const void* alpha, const void* beta, MatmulArgs& a)
{
    print_zqblaslt_matmul_api_info(desc.transa, desc.transb, a.m, a.n, a.k, alpha, A, a.Atype, a.lda, a.strideA, B,
                                   a.Btype, a.ldb, a.strideB, beta, C, a.Ctype, a.ldc, a.strideC, a.batch_count,
                                   a.compute, &desc);
    repair_leading_dimensions(desc.transa, desc.transb, a);
    if (zqblaslt::utils::log_enabled(1)) {
        zqblaslt::debug::CheckInputPointersOfGemmEx(
            desc.transa, desc.transb, static_cast<int>(a.m), static_cast<int>(a.n), static_cast<int>(a.k), A,
            a.Atype, static_cast<int>(a.lda), B, a.Btype, static_cast<int>(a.ldb), C, a.Ctype,
            static_cast<int>(a.ldc), a.strideA, a.strideB, a.strideC, a.batch_count, desc);
    }
}

// The checks of the paths that run in the call's scope: only the
// int8-quantising paths read alpha as a device vector (every other path would
// read it as one host scalar), and a launcher or fused kernel would
// dereference a missing bias or bit mask or read a bias outside its buffer.
zqblasStatus_t check_epilogue_operands(const MatmulRequest& r)
{
    const _zqblaslt_impl_matmul_desc& desc = *r.desc;
    const MatmulArgs& a = r.args;
    const MatmulEpilogueArgs& e = a.epilogue;
    const bool isAlphaVector = alpha_is_vector(desc);
    if (isAlphaVector && !quantising(desc.epilogue)) {
        ZQBLASLT_LOG(4, "pointer mode %d is only supported with int8 quantisation\n", desc.pointer_mode);
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    if (!epilogue_operands_present(desc.epilogue, e.bias, desc.aux_pointer, r.flex.mode)) {
        ZQBLASLT_LOG(4, "invalid epilogue pointer, bias(%p), aux(%p)\n", e.bias,
                     static_cast<const void*>(desc.aux_pointer));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (!zqblaslt::epilogue::bias_layout_addressable({.epilogue = desc.epilogue,
                                                      .hasBias = e.bias != nullptr,
                                                      .biasMode = r.flex.mode,
                                                      .m = a.m,
                                                      .n = a.n,
                                                      .batches = a.batch_count,
                                                      // the int8-quantising kernels read a float bias
                                                      .biasType = quantising(desc.epilogue) ? R_32F : e.bias_type,
                                                      .biasBatchStride = desc.bias_batch_stride,
                                                      .ldbias = r.flex.ldbias,
                                                      .alphaVector = isAlphaVector,
                                                      .alphaBatchStride = desc.alpha_vector_batch_stride}))
        return ZQBLAS_STATUS_INVALID_VALUE;
    return ZQBLAS_STATUS_SUCCESS;
}

// The paths, each on the one request record.

zqblasStatus_t run_communication(const MatmulRequest& r)
{
    zqblaslt::CommRequest request{
        .handle = r.handle, .stream = r.stream, .product = product_of(r), .bias = r.args.epilogue.bias};
    request.product.desc = r.desc;
    return zqblaslt::communication_fusion(request, r.desc->epilogue);
}

zqblasStatus_t run_default(const MatmulRequest& r)
{
    const MatmulArgs& a = r.args;
    return zqblaslt_matmul_default(*r.handle, r.transa, r.transb, a.m, a.n, a.k, r.alpha, r.A, a.Atype, a.lda,
                                   a.strideA, r.B, a.Btype, a.ldb, a.strideB, r.beta, r.C, a.Ctype, a.ldc, a.strideC,
                                   r.D, a.ldd, a.strideD, a.batch_count, a.compute, r.desc);
}

zqblasStatus_t run_zero_beta_bias(const MatmulRequest& r)
{
    const MatmulArgs& a = r.args;
    return zqblaslt_addmm_with_zero_beta(*r.handle, r.transa, r.transb, a.m, a.n, a.k, r.alpha, r.A, a.Atype, a.lda,
                                         a.strideA, r.B, a.Btype, a.ldb, a.strideB, r.D, a.Ctype, a.ldd, a.strideD,
                                         a.epilogue.bias, r.desc->bias_batch_stride, a.batch_count, a.compute);
}

// The fused kernels read the bias in D's type; another bias type, or a
// request the fused service does not serve, falls back to the generic path.
zqblasStatus_t run_relu_gelu_bias(const MatmulRequest& r)
{
    const zqblasStatus_t status = zqblaslt::matmul_services().relu_gelu_bias(r);
    return status != ZQBLAS_STATUS_NOT_SUPPORTED ? status : zqblaslt_matmul_generic(r);
}

zqblasStatus_t run_int8_quant(const MatmulRequest& r)
{
    return zqblaslt::matmul_int8_quant({.handle = *r.handle,
                                        .product = product_of(r),
                                        .bias = r.args.epilogue.bias,
                                        .biasBatchStride = r.desc->bias_batch_stride,
                                        .biasMode = r.flex.mode,
                                        .ldbias = r.flex.ldbias,
                                        .isAlphaVector = alpha_is_vector(*r.desc),
                                        .alphaVectorBatchStride = r.desc->alpha_vector_batch_stride,
                                        .outScale = r.flex.out_scale,
                                        .epilogue = r.desc->epilogue});
}

// A path of the call's own scope: it runs after the epilogue operand checks,
// in the call's stream and workspace.
struct MatmulPath {
    const char* name;
    bool (*applies)(const MatmulRequest&);
    zqblasStatus_t (*run)(const MatmulRequest&);
};

// In order, the first that applies runs; the generic path takes the rest.
constexpr MatmulPath kPaths[] = {
    {"default", [](const MatmulRequest& r) { return r.desc->epilogue == ZQBLASLT_EPILOGUE_DEFAULT; }, &run_default},
    {"zero-beta bias",
     [](const MatmulRequest& r) {
         return r.desc->epilogue == ZQBLASLT_EPILOGUE_BIAS && r.betaIsZero &&
                r.args.epilogue.bias_type == r.args.Dtype;
     },
     &run_zero_beta_bias},
    {"fused relu/gelu/bias",
     [](const MatmulRequest& r) {
         const MatmulEpilogueArgs& e = r.args.epilogue;
         return is_relu_gelu_bias(r.desc->epilogue) && (e.bias == nullptr || e.bias_type == r.args.Dtype);
     },
     &run_relu_gelu_bias},
    {"int8 quantising", [](const MatmulRequest& r) { return quantising(r.desc->epilogue) && r.betaIsZero; },
     &run_int8_quant},
    {"generic", [](const MatmulRequest&) { return true; }, &zqblaslt_matmul_generic},
};

const MatmulPath& path_of(const MatmulRequest& request)
{
    for (const MatmulPath& path : kPaths)
        if (path.applies(request))
            return path;
    return kPaths[std::size(kPaths) - 1];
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
    // The descriptor says where alpha and beta live, not the handle: the
    // paths below read the call's pointer mode, which must say host, as the
    // scalars are host values (or host copies) from here on.
    handle->set_call_pointer_mode(ZQBLAS_POINTER_MODE_HOST);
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
    log_and_repair(*desc, A, B, C, alpha, beta, a);
    FlexibleBiasArgs flex;
    if ((static_cast<uint32_t>(desc->epilogue) & ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS) != 0) {
        if (const int valid = zqblaslt_matmul_get_flexible_bias_args(*desc, flex); valid != zqblaslt::kArgumentsValid) {
            ZQBLASLT_LOG(4, "invalid flexible bias args.\n");
            return static_cast<zqblasStatus_t>(valid);
        }
    }

    MatmulRequest request{.handle = handle, .desc = desc, .transa = desc->transa, .transb = desc->transb, .args = a,
                          .flex = flex, .alpha = alpha, .beta = beta, .A = A, .B = B, .C = C, .D = D,
                          .stream = stream, .betaIsZero = false};
    // The communication path is chosen before beta is tested, which it does
    // not need; it keeps the handle's stream and workspace and checks its own
    // operands.
    if (desc->comm_type != 0)
        return run_communication(request);
    request.betaIsZero = IsValueZero(beta, a.compute, desc->scale_type);
    const MatmulPath& path = path_of(request);
    if (const zqblasStatus_t status = check_epilogue_operands(request); status != ZQBLAS_STATUS_SUCCESS)
        return status;
    // The call's stream and workspace serve the path and leave with the call.
    if (const int installed = zqblaslt_set_stream_and_workspace(handle, workspace, workspaceSizeInBytes, stream, call);
        installed != zqblaslt::kArgumentsValid)
        return static_cast<zqblasStatus_t>(installed);
    return path.run(request);
}
