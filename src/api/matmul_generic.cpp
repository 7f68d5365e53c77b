#include "api/matmul_generic.h"

#include <functional>

#include "common/log.h"
#include "context/matmul_desc.h"
#include "epilogue/launch_outcome.h"
#include "epilogue/launchers.h"
#include "fused/bias_act/flexible_bias.h"
#include "gemm/gemmex.h"

namespace {

// The launch of the epilogue's launcher on the call's stream, or an empty
// function when the epilogue has none. The launchers report nothing back,
// except the bias gradients, whose failed allocation becomes the call's status.
std::function<zqblasStatus_t()> epilogue_launch(const MatmulRequest& r)
{
    const MatmulArgs& a = r.args;
    const MatmulEpilogueArgs& e = a.epilogue;
    void* C = r.D;
    void* bias = const_cast<void*>(e.bias);  // the gradient epilogues write it
    void* aux = r.desc->aux_pointer;         // as set: the ReLU masks take it too
    const long auxStride = r.desc->aux_batch_stride;
    const int batch = a.batch_count;
    const long bstride = r.desc->bias_batch_stride;
    // A launch that the runtime refused becomes the call's status.
    const auto done = [](auto launch) -> std::function<zqblasStatus_t()> {
        return [launch] {
            zqblaslt::epilogue::LaunchOutcome outcome;
            launch();
            return outcome.status();
        };
    };
    const auto relu = [&](auto launcher) {
        return done([=, &r] {
            launcher(C, a.m, a.n, a.Ctype, a.ldc, a.strideC, batch, bias, e.bias_type, bstride, aux, e.aux_ld,
                     auxStride, r.stream);
        });
    };
    const auto backward = [&](auto launcher) {
        return done([=, &r] {
            launcher(C, a.m, a.n, a.Ctype, a.ldc, a.strideC, batch, bias, bstride, aux, e.aux_ld, auxStride, r.stream);
        });
    };
    const auto gelu = [&](auto launcher) {
        return done([=, &r] {
            launcher(C, a.m, a.n, a.Ctype, a.ldc, a.strideC, batch, bias, e.bias_type, bstride, aux, e.aux_type,
                     e.aux_ld, auxStride, r.stream);
        });
    };
    const auto flexible = [&](auto launcher) {
        return done([=, &r] {
            launcher(C, a.m, a.n, a.Ctype, a.ldc, a.strideC, batch, bias, e.bias_type, bstride, r.flex.ldbias,
                     static_cast<unsigned>(r.flex.mode), const_cast<void*>(r.flex.coef), r.flex.coef_type, r.stream);
        });
    };

    switch (static_cast<uint32_t>(r.desc->epilogue)) {
    case ZQBLASLT_EPILOGUE_RELU: return relu(ReluFusedForward<false, false>);
    case ZQBLASLT_EPILOGUE_RELU_BIAS: return relu(ReluFusedForward<false, true>);
    case ZQBLASLT_EPILOGUE_RELU_AUX: return relu(ReluFusedForward<true, false>);
    case ZQBLASLT_EPILOGUE_RELU_AUX_BIAS: return relu(ReluFusedForward<true, true>);
    case ZQBLASLT_EPILOGUE_DRELU: return backward(ReluFusedBackward<false>);
    case ZQBLASLT_EPILOGUE_DRELU_BGRAD: return backward(ReluFusedBackward<true>);
    case ZQBLASLT_EPILOGUE_GELU: return gelu(GeluFusedForward<false, false>);
    case ZQBLASLT_EPILOGUE_GELU_BIAS: return gelu(GeluFusedForward<false, true>);
    case ZQBLASLT_EPILOGUE_GELU_AUX: return gelu(GeluFusedForward<true, false>);
    case ZQBLASLT_EPILOGUE_GELU_AUX_BIAS: return gelu(GeluFusedForward<true, true>);
    case ZQBLASLT_EPILOGUE_DGELU: return backward(GeluFusedBackward<false>);
    case ZQBLASLT_EPILOGUE_DGELU_BGRAD: return backward(GeluFusedBackward<true>);
    case ZQBLASLT_EPILOGUE_BIAS:
        return done([=, &r] {
            AddBiasForward(C, a.m, a.n, a.Ctype, a.ldc, a.strideC, batch, bias, e.bias_type, bstride, r.stream);
        });
    case ZQBLASLT_EPILOGUE_BGRADA:
        return [=, &r] {
            zqblaslt::epilogue::LaunchOutcome outcome;
            const zqblasStatus_t status = zqblaslt::bias_gradient_of_a(r.A, r.transa, a.m, a.k, a.Atype, a.lda,
                                                                       a.strideA, bias, e.bias_type, bstride, batch,
                                                                       r.stream);
            return status != ZQBLAS_STATUS_SUCCESS ? status : outcome.status();
        };
    case ZQBLASLT_EPILOGUE_BGRADB:
        return [=, &r] {
            zqblaslt::epilogue::LaunchOutcome outcome;
            const zqblasStatus_t status = zqblaslt::bias_gradient_of_b(r.B, r.transb, a.k, a.n, a.Btype, a.ldb,
                                                                       a.strideB, bias, e.bias_type, bstride, batch,
                                                                       r.stream);
            return status != ZQBLAS_STATUS_SUCCESS ? status : outcome.status();
        };
    case ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS: return flexible(zqblaslt::add_flexible_bias_act_forward<0>);
    case ZQBLASLT_EPILOGUE_RELU_FLEXIBLE_BIAS: return flexible(zqblaslt::add_flexible_bias_act_forward<1>);
    case ZQBLASLT_EPILOGUE_GELU_FLEXIBLE_BIAS: return flexible(zqblaslt::add_flexible_bias_act_forward<2>);
    case ZQBLASLT_EPILOGUE_HARDSWISH_FLEXIBLE_BIAS: return flexible(zqblaslt::add_flexible_bias_act_forward<3>);
    default:
        return {};
    }
}

}  // namespace

zqblasStatus_t zqblaslt_matmul_generic(const MatmulRequest& r)
{
    const MatmulArgs& a = r.args;
    // The epilogues of this path work on D in place after the product.
    if (r.C != r.D) {
        ZQBLASLT_LOG(4, "out-of-place GEMM is unsupported\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    // Refused before the product, so that a refused call leaves D as it was.
    const std::function<zqblasStatus_t()> launch = epilogue_launch(r);
    if (!launch) {
        ZQBLASLT_LOG(4, "Invalid epilogue\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // A launcher that would launch nothing, or mask words that threads would
    // race on, must not follow a GEMM that has already overwritten D.
    if (!epilogue_launch_supported(r.desc->epilogue, a, r.desc->aux_batch_stride))
        return ZQBLAS_STATUS_INVALID_VALUE;
    // Without its launcher the product alone would be reported as the result.
    const auto e = r.desc->epilogue;
    const bool flexible = e == ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS || e == ZQBLASLT_EPILOGUE_RELU_FLEXIBLE_BIAS ||
                          e == ZQBLASLT_EPILOGUE_GELU_FLEXIBLE_BIAS || e == ZQBLASLT_EPILOGUE_HARDSWISH_FLEXIBLE_BIAS;
    if (flexible && !zqblaslt::flexible_bias_launchers_built())
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    ZQBLASLT_LOG(1,
                 "opA: %d, opB: %d, m: %lld, n: %lld, k: %lld, batch_stride_a: %lld, batch_stride_b: %lld, "
                 "batch_stride_c: %lld, num_batches_a: %d, compute_type: %d\n",
                 static_cast<int>(r.transa), static_cast<int>(r.transb), static_cast<long long>(a.m),
                 static_cast<long long>(a.n), static_cast<long long>(a.k), static_cast<long long>(a.strideA),
                 static_cast<long long>(a.strideB), static_cast<long long>(a.strideC), a.batch_count,
                 static_cast<int>(a.compute));
    const zqblasStatus_t status = zqblaslt::gemm_strided_batched_ex(
        r.handle, r.transa, r.transb, static_cast<int>(a.m), static_cast<int>(a.n), static_cast<int>(a.k), r.alpha,
        r.A, a.Atype, static_cast<int>(a.lda), a.strideA, r.B, a.Btype, static_cast<int>(a.ldb), a.strideB, r.beta,
        r.D, a.Ctype, static_cast<int>(a.ldc), a.strideC, a.batch_count, a.compute, ZQBLAS_GEMM_DEFAULT);
    if (status != ZQBLAS_STATUS_SUCCESS) {
        ZQBLASLT_LOG(4, "failed to call zqblasLtGemmStridedBatchedEx()\n");
        return status;
    }
    ZQBLASLT_LOG(1, "success to call zqblasLtGemmStridedBatchedEx()\n");
    return launch();
}
