/*
 * Reads GEMV scalars back from device memory: the exported template checks the pointer mode, then
 * runs one helper per scalar, which redirects the caller's pointer to the caller's own host
 * variable.
 */
#include "gemv/drivers/gemv_scalars.h"

#include <zq_types.h>

#include "common/status.h"
#include "context/handle.h"

namespace zqblaslt {

namespace {

// One scalar device-to-host; a copy into pageable host memory is complete when
// the call returns. `line` tells the alpha copy from the beta copy in the log.
template <typename T>
zqblasStatus_t copy_to_host(zqblasLtContext* handle, const T*& scalar, T& host, int line)
{
    // A null scalar counts as success and stays null, so callers still have to test for it.
    if (scalar == nullptr) return ZQBLAS_STATUS_SUCCESS;
    const zqError_t err = zqMemcpyAsync(&host, scalar, sizeof(T), zqMemcpyDeviceToHost, handle->call_stream());
    if (err != zqSuccess) {
        log_runtime_error(err, "copy_alpha_beta_to_host_if_on_device_gemv", line);
        return get_zqblas_status_for_zq_status(err);
    }
    // Redirected only after a successful copy; the host variable must outlive every use of this
    // pointer.
    scalar = &host;
    return ZQBLAS_STATUS_SUCCESS;
}

}  // namespace

template <typename Ta, typename Tb>
zqblasStatus_t copy_alpha_beta_to_host_if_on_device_gemv(zqblasLtContext* handle, const Ta*& alpha, const Tb*& beta,
                                                         Ta& hostAlpha, Tb& hostBeta)
{
    // Here the host variables stay unwritten, so values must be read through alpha and beta.
    if (handle->call_pointer_mode() != ZQBLAS_POINTER_MODE_DEVICE) return ZQBLAS_STATUS_SUCCESS;
    if (const zqblasStatus_t status = copy_to_host(handle, alpha, hostAlpha, 1106); status != ZQBLAS_STATUS_SUCCESS)
        return status;
    // If this copy fails, alpha already points to the host while beta does not.
    return copy_to_host(handle, beta, hostBeta, 1113);
}

// The template body is visible only here, so another type pair needs its own instantiation.
template zqblasStatus_t copy_alpha_beta_to_host_if_on_device_gemv<float, float>(zqblasLtContext*, const float*&,
                                                                                const float*&, float&, float&);
template zqblasStatus_t copy_alpha_beta_to_host_if_on_device_gemv<__half, __half>(zqblasLtContext*, const __half*&,
                                                                                  const __half*&, __half&, __half&);

}  // namespace zqblaslt
