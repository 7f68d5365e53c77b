// What a GEMM entry sets on the handle for the length of one call, restored on
// every way out, exceptions included; and the per-call environment switch.
#pragma once

#include <zqblasLt.h>

#include "common/log.h"
#include "context/handle.h"
#include "context/matmul_scalars.h"

namespace zqblaslt {

// A handle field set to a value for a scope and put back afterwards.
template <class T>
class ScopedValue {
public:
    ScopedValue(T& field, T value) : field_(field), saved_(field) { field_ = value; }
    ~ScopedValue() { field_ = saved_; }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& field_;
    T saved_;
};

// Host pointer mode for the call.
struct HostPointerModeScope : ScopedValue<int32_t> {
    explicit HostPointerModeScope(zqblasLtContext* handle)
        : ScopedValue(handle->pointer_mode, ZQBLAS_POINTER_MODE_HOST)
    {
    }
};

// Math mode 3 (single precision computed as tf32) for the call.
struct Tf32MathModeScope : ScopedValue<zqblasMath_t> {
    explicit Tf32MathModeScope(zqblasLtContext* handle)
        : ScopedValue(handle->math_mode, ZQBLAS_TF32_TENSOR_OP_MATH)
    {
    }
};

// In device pointer mode, copies alpha and beta to the host variables (alpha
// not when k is 0) and points them there; a failing copy is logged and its
// status returned. In host mode nothing happens.
template <class T>
zqblasStatus_t bring_scalars_to_host(zqblasLtContext* handle, const T*& alpha, const T*& beta, T& hostAlpha,
                                     T& hostBeta, int k)
{
    if (handle->pointer_mode != ZQBLAS_POINTER_MODE_DEVICE)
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
