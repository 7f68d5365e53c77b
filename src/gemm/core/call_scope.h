// What a GEMM entry sets for the length of one call, restored on every way
// out, exceptions included; and the per-call environment switch.
#pragma once

#include <zqblasLt.h>

#include "common/log.h"
#include "context/handle.h"
#include "context/matmul_scalars.h"

namespace zqblaslt {

using HostPointerModeScope = zqblasLtHostPointerModeScope;
using Tf32MathModeScope = zqblasLtTf32MathModeScope;

// In device pointer mode, copies alpha and beta to the host variables (alpha
// not when k is 0) and points them there; a failing copy is logged and its
// status returned. In host mode nothing happens.
template <class T>
zqblasStatus_t bring_scalars_to_host(zqblasLtContext* handle, const T*& alpha, const T*& beta, T& hostAlpha,
                                     T& hostBeta, int k)
{
    if (handle->call_pointer_mode() != ZQBLAS_POINTER_MODE_DEVICE)
        return ZQBLAS_STATUS_SUCCESS;
    const zqblasStatus_t status = copy_alpha_beta_to_host<T, T>(handle, alpha, beta, hostAlpha, hostBeta, k);
    if (status != ZQBLAS_STATUS_SUCCESS)
        ZQBLASLT_LOG(4, "zqblas error: %d\n", static_cast<int>(status));
    return status;
}

// ENABLE_BLAS_DETERMINISTIC_MODE, read on every call: only the exact text "1" selects.
bool deterministic_mode_requested();

// Devices of compute-capability major 15 and 16.
inline bool is_q200_family(const zqblasLtContext& handle)
{
    return handle.cc_major == 15 || handle.cc_major == 16;
}

}  // namespace zqblaslt
