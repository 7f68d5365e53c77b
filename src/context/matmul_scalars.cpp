#include "context/matmul_scalars.h"

#include "common/compute_types.h"
#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"

namespace {

// The scalar type that a compute type and scale type select, or none.
enum class Scalar { none, f32, i32, f16, c32, f64, c64 };

Scalar scalar_of(zqblasComputeType_t compute, tovaDataType_t scale)
{
    if (is_int_compute(compute))
        return scale == R_32F ? Scalar::f32 : scale == R_32I ? Scalar::i32 : Scalar::none;
    if (is_half_compute(compute))
        return Scalar::f16;
    if (is_any_single_compute(compute))
        return scale == C_32F ? Scalar::c32 : scale == R_32F ? Scalar::f32 : Scalar::none;
    if (is_double_compute(compute))
        return scale == C_64F ? Scalar::c64 : scale == R_64F ? Scalar::f64 : Scalar::none;
    return Scalar::none;
}

// One scalar device-to-host on the handle's stream; logs a failure with `line`.
template <typename U>
zqblasStatus_t copy_scalar(zqblasLtContext* handle, const void* src, U& dst, int line)
{
    const auto err = zqMemcpyAsync(&dst, src, sizeof(U), zqMemcpyDeviceToHost, handle->call_stream());
    if (err != zqSuccess) {
        zqblaslt::log_runtime_error(err, "copy_alpha_beta_to_host", line);
        return get_zqblas_status_for_zq_status(err);
    }
    return ZQBLAS_STATUS_SUCCESS;
}

template <typename T>
zqblasStatus_t copy_as(zqblasLtContext* handle, const void*& alpha, const void*& beta, T& hostAlpha, T& hostBeta,
                       int k)
{
    const T* a = static_cast<const T*>(alpha);
    const T* b = static_cast<const T*>(beta);
    const zqblasStatus_t status = copy_alpha_beta_to_host(handle, a, b, hostAlpha, hostBeta, k);
    alpha = a;
    beta = b;
    return status;
}

}  // namespace

bool IsValueZero(const void* ptr, zqblasComputeType_t computeType, tovaDataType_t scaleType)
{
    switch (scalar_of(computeType, scaleType)) {
    case Scalar::f32:
        return *static_cast<const float*>(ptr) == 0.0f;
    case Scalar::i32:
        return *static_cast<const int32_t*>(ptr) == 0;
    case Scalar::f16:
        return (static_cast<const __half*>(ptr)->bits & 0x7FFFu) == 0;
    case Scalar::c32: {
        const auto* v = static_cast<const float2*>(ptr);
        return v->x == 0.0f && v->y == 0.0f;
    }
    case Scalar::f64:
        return *static_cast<const double*>(ptr) == 0.0;
    case Scalar::c64: {
        const auto* v = static_cast<const double2*>(ptr);
        return v->x == 0.0 && v->y == 0.0;
    }
    case Scalar::none:
        break;
    }
    ZQBLASLT_LOG(4, "Can not recognize what data type the ptr points to\n");
    return false;
}

template <typename T, typename U>
zqblasStatus_t copy_alpha_beta_to_host(zqblasLtContext* handle, const T*& alpha, const T*& beta, U& hostAlpha,
                                       U& hostBeta, int k)
{
    static_assert(sizeof(T) == sizeof(U));
    if (alpha != nullptr) {
        if (k != 0) {
            if (const auto status = copy_scalar(handle, alpha, hostAlpha, 171); status != ZQBLAS_STATUS_SUCCESS)
                return status;
        } else {
            hostAlpha = U{};
        }
        alpha = reinterpret_cast<const T*>(&hostAlpha);
    }
    if (beta != nullptr) {
        if (const auto status = copy_scalar(handle, beta, hostBeta, 179); status != ZQBLAS_STATUS_SUCCESS)
            return status;
        beta = reinterpret_cast<const T*>(&hostBeta);
    }
    return ZQBLAS_STATUS_SUCCESS;
}

template zqblasStatus_t copy_alpha_beta_to_host<__half, __half>(zqblasLtContext*, const __half*&, const __half*&,
                                                                __half&, __half&, int);
template zqblasStatus_t copy_alpha_beta_to_host<float, float>(zqblasLtContext*, const float*&, const float*&, float&,
                                                              float&, int);
template zqblasStatus_t copy_alpha_beta_to_host<double, double>(zqblasLtContext*, const double*&, const double*&,
                                                                double&, double&, int);
template zqblasStatus_t copy_alpha_beta_to_host<float2, float2>(zqblasLtContext*, const float2*&, const float2*&,
                                                                float2&, float2&, int);
template zqblasStatus_t copy_alpha_beta_to_host<double2, double2>(zqblasLtContext*, const double2*&,
                                                                  const double2*&, double2&, double2&, int);
template zqblasStatus_t copy_alpha_beta_to_host<int, int>(zqblasLtContext*, const int*&, const int*&, int&, int&,
                                                          int);

zqblasStatus_t copy_alpha_beta_to_host_lt(zqblasLtContext* handle, const void*& alpha, const void*& beta,
                                          ScaleAnyType& hostAlpha, ScaleAnyType& hostBeta, int k,
                                          zqblasComputeType_t computeType, tovaDataType_t scaleType)
{
    switch (scalar_of(computeType, scaleType)) {
    case Scalar::f32:
        return copy_as(handle, alpha, beta, hostAlpha.f, hostBeta.f, k);
    case Scalar::i32:
        return copy_as(handle, alpha, beta, hostAlpha.i, hostBeta.i, k);
    case Scalar::f16:
        return copy_as(handle, alpha, beta, hostAlpha.h, hostBeta.h, k);
    case Scalar::c32:
        return copy_as(handle, alpha, beta, hostAlpha.c, hostBeta.c, k);
    case Scalar::f64:
        return copy_as(handle, alpha, beta, hostAlpha.d, hostBeta.d, k);
    case Scalar::c64:
        return copy_as(handle, alpha, beta, hostAlpha.z, hostBeta.z, k);
    case Scalar::none:
        break;
    }
    ZQBLASLT_LOG(4, "Can not recognize the compute_type or scale_type.\n");
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}
