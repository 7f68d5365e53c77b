// Host scalars of the matmul path: the test whether beta is zero, and the copy
// of device-resident alpha and beta to the host.
#pragma once

#include <cstdint>

#include <zqblasLt.h>

// Holds one scalar of any supported type: the target of a host copy.
union ScaleAnyType {
    __half h;
    float f;
    double d;
    int32_t i;
    float2 c;
    double2 z;
};
static_assert(sizeof(ScaleAnyType) == 16);

// Whether the host scalar at `ptr`, read as the type that the compute type and
// scale type name, is zero. An unknown pair is logged and answers false.
bool IsValueZero(const void* ptr, zqblasComputeType_t computeType, tovaDataType_t scaleType);

// Copies device alpha and beta (each when non-null) to the host on the handle's
// stream and repoints them at the copies; with k 0 alpha becomes zero without a
// copy. Returns 0, or the mapped status of a failing copy (that pointer keeps
// pointing at device memory). Instances: __half, float, double, float2, double2, int.
template <typename T, typename U>
zqblasStatus_t copy_alpha_beta_to_host(zqblasLtContext* handle, const T*& alpha, const T*& beta, U& hostAlpha,
                                       U& hostBeta, int k);

// The member of the copy family that the compute type and scale type name; an
// unknown pair is logged and answers 15.
zqblasStatus_t copy_alpha_beta_to_host_lt(zqblasLtContext* handle, const void*& alpha, const void*& beta,
                                          ScaleAnyType& hostAlpha, ScaleAnyType& hostBeta, int k,
                                          zqblasComputeType_t computeType, tovaDataType_t scaleType);
