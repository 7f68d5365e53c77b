#include "epilogue/epilogue_dispatch.h"

#include <cstdint>

#include "epilogue/launch_outcome.h"
#include "epilogue/launchers.h"

namespace zqblaslt {

namespace {

// Each launcher as the request gives its arguments; only the bias gradients
// answer something of their own.
template <bool Aux, bool Bias>
zqblasStatus_t relu_forward(const EpilogueRequest& r)
{
    ReluFusedForward<Aux, Bias>(r.C, r.m, r.n, r.Ctype, r.ldc, r.strideC, r.batchCount, r.bias, r.biasType,
                                r.biasBatchStride, r.aux, r.auxLd, r.auxBatchStride, r.stream);
    return ZQBLAS_STATUS_SUCCESS;
}

template <bool Aux, bool Bias>
zqblasStatus_t gelu_forward(const EpilogueRequest& r)
{
    GeluFusedForward<Aux, Bias>(r.C, r.m, r.n, r.Ctype, r.ldc, r.strideC, r.batchCount, r.bias, r.biasType,
                                r.biasBatchStride, r.aux, r.auxType, r.auxLd, r.auxBatchStride, r.stream);
    return ZQBLAS_STATUS_SUCCESS;
}

template <bool Bgrad>
zqblasStatus_t relu_backward(const EpilogueRequest& r)
{
    ReluFusedBackward<Bgrad>(r.C, r.m, r.n, r.Ctype, r.ldc, r.strideC, r.batchCount, r.bias, r.biasBatchStride, r.aux,
                             r.auxLd, r.auxBatchStride, r.stream);
    return ZQBLAS_STATUS_SUCCESS;
}

template <bool Bgrad>
zqblasStatus_t gelu_backward(const EpilogueRequest& r)
{
    GeluFusedBackward<Bgrad>(r.C, r.m, r.n, r.Ctype, r.ldc, r.strideC, r.batchCount, r.bias, r.biasBatchStride, r.aux,
                             r.auxLd, r.auxBatchStride, r.stream);
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t bias_forward(const EpilogueRequest& r)
{
    AddBiasForward(r.C, r.m, r.n, r.Ctype, r.ldc, r.strideC, r.batchCount, r.bias, r.biasType, r.biasBatchStride,
                   r.stream);
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t bias_gradient_a(const EpilogueRequest& r)
{
    return bias_gradient_of_a(r.A, r.transa, r.m, r.k, r.Atype, r.lda, r.strideA, r.bias, r.biasType,
                              r.biasBatchStride, r.batchCount, r.stream);
}

zqblasStatus_t bias_gradient_b(const EpilogueRequest& r)
{
    return bias_gradient_of_b(r.B, r.transb, r.k, r.n, r.Btype, r.ldb, r.strideB, r.bias, r.biasType,
                              r.biasBatchStride, r.batchCount, r.stream);
}

struct Launcher {
    uint32_t epilogue;
    zqblasStatus_t (*launch)(const EpilogueRequest&);
};

constexpr Launcher kLaunchers[] = {
    {ZQBLASLT_EPILOGUE_RELU, &relu_forward<false, false>},
    {ZQBLASLT_EPILOGUE_RELU_BIAS, &relu_forward<false, true>},
    {ZQBLASLT_EPILOGUE_RELU_AUX, &relu_forward<true, false>},
    {ZQBLASLT_EPILOGUE_RELU_AUX_BIAS, &relu_forward<true, true>},
    {ZQBLASLT_EPILOGUE_DRELU, &relu_backward<false>},
    {ZQBLASLT_EPILOGUE_DRELU_BGRAD, &relu_backward<true>},
    {ZQBLASLT_EPILOGUE_GELU, &gelu_forward<false, false>},
    {ZQBLASLT_EPILOGUE_GELU_BIAS, &gelu_forward<false, true>},
    {ZQBLASLT_EPILOGUE_GELU_AUX, &gelu_forward<true, false>},
    {ZQBLASLT_EPILOGUE_GELU_AUX_BIAS, &gelu_forward<true, true>},
    {ZQBLASLT_EPILOGUE_DGELU, &gelu_backward<false>},
    {ZQBLASLT_EPILOGUE_DGELU_BGRAD, &gelu_backward<true>},
    {ZQBLASLT_EPILOGUE_BIAS, &bias_forward},
    {ZQBLASLT_EPILOGUE_BGRADA, &bias_gradient_a},
    {ZQBLASLT_EPILOGUE_BGRADB, &bias_gradient_b},
};

const Launcher* launcher_of(zqblasLtEpilogue_t epilogue)
{
    for (const Launcher& l : kLaunchers)
        if (l.epilogue == static_cast<uint32_t>(epilogue))
            return &l;
    return nullptr;
}

}  // namespace

bool epilogue_has_launcher(zqblasLtEpilogue_t epilogue)
{
    return launcher_of(epilogue) != nullptr;
}

zqblasStatus_t run_epilogue(const EpilogueRequest& r)
{
    const Launcher* launcher = launcher_of(r.epilogue);
    if (launcher == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    // A launch that the runtime refused becomes the status.
    epilogue::LaunchOutcome outcome;
    const zqblasStatus_t status = launcher->launch(r);
    return status != ZQBLAS_STATUS_SUCCESS ? status : outcome.status();
}

}  // namespace zqblaslt
