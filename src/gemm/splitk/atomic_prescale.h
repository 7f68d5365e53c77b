// The first step of an atomic split that adds into D itself: D = beta * C,
// after which every slice adds alpha times its partial product into D.
#pragma once

#include <string>

#include <zq_runtime.h>

#include "common/status.h"
#include "gemm/core/beta_scaling.h"
#include "gemm/core/gemm_request.h"
#include "launch/module_kernel_launch.h"

namespace zqblaslt {

// Finds the module kernel `name` into `kernel`, then enqueues D = beta * C on
// `stream`. The kernel is found before D is written, so that a kernel the
// module lacks answers ZQBLAS_STATUS_NOT_SUPPORTED with D (and C, when it is
// D) as they were; a refused scaling answers its mapped runtime error.
template <class Ti, class To, class Tc>
zqblasStatus_t find_kernel_then_scale_d(const GemmRequest<false, Ti, To, Tc>& r, ZQstream_st* stream,
                                        const std::string& name, zqFunction_t& kernel)
{
    kernel = FindModuleKernel(name);
    if (kernel == nullptr)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    return get_zqblas_status_for_zq_status(zqblas::CalcBetaMultiDst<To, To*, const To*, Tc, 0>(
        stream, r.D.data, r.C.data, r.m, r.n, r.D.ld, r.C.ld, r.D.offset, r.C.offset, r.D.stride, r.C.stride,
        *r.beta, 1, ZQBLAS_FILL_MODE_FULL, false));
}

}  // namespace zqblaslt
