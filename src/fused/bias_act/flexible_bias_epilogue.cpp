/*
 * Connects the matmul's generic path to the flexible-bias kernels. An epilogue code maps to an
 * activation number, which both answers whether the epilogue belongs here and selects the launcher
 * instance that unpacks the request.
 */
#include <cstdint>

#include "epilogue/epilogue_dispatch.h"
#include "epilogue/launch_outcome.h"
#include "fused/bias_act/flexible_bias.h"

namespace zqblaslt {

namespace {

// The activation of each flexible-bias epilogue, or -1.
int activation_of(zqblasLtEpilogue_t epilogue)
{
    switch (static_cast<uint32_t>(epilogue)) {
    case ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS: return 0;
    case ZQBLASLT_EPILOGUE_RELU_FLEXIBLE_BIAS: return 1;
    case ZQBLASLT_EPILOGUE_GELU_FLEXIBLE_BIAS: return 2;
    case ZQBLASLT_EPILOGUE_HARDSWISH_FLEXIBLE_BIAS: return 3;
    default: return -1;
    }
}

template <int Act>
void launch(const EpilogueRequest& r)
{
    AddFlexibleBiasActForward<Act>(r.C, r.m, r.n, r.Ctype, r.ldc, r.strideC, r.batchCount, r.bias, r.biasType,
                                   r.biasBatchStride, r.ldbias, r.biasMode, r.coef, r.coefType, r.stream);
}

}  // namespace

bool is_flexible_bias_epilogue(zqblasLtEpilogue_t epilogue)
{
    return activation_of(epilogue) >= 0;
}

zqblasStatus_t run_flexible_bias_epilogue(const EpilogueRequest& r)
{
    // Indexed by the result of activation_of, so entry i must launch activation i.
    static constexpr void (*kLaunch[])(const EpilogueRequest&) = {&launch<0>, &launch<1>, &launch<2>, &launch<3>};
    const int act = activation_of(r.epilogue);
    if (act < 0)
        return ZQBLAS_STATUS_INVALID_VALUE;
    // A launch that the runtime refused becomes the status.
    epilogue::LaunchOutcome outcome;
    // The launcher returns void; its launch code reaches the status through LaunchOutcome::record,
    // so outcome must exist before this call.
    kLaunch[act](r);
    return outcome.status();
}

}  // namespace zqblaslt
