// The launch of a built-in GEMM kernel that a selection named: through the
// launch map of the device family, with the launch parameters of its record.
#pragma once

#include <zqblasLt.h>

#include "gemm/core/selector_geometry.h"
#include "launch/gemm_launch_params.h"
#include "launch/kernel_launch_manager.h"

namespace zqblaslt {

// Block (blockSize, 1, 1), no dynamic shared memory; the status is the launch map's.
ZQ_CHECKED inline zqblasStatus_t launch_builtin(bool q200, const SelectedKernel& kernel, bool batched,
                                                tovaDataType_t abType, tovaDataType_t cType,
                                                zqblasComputeType_t computeType, const dim3& grid, ZQstream_st* stream,
                                                zqblas::launch::GemmLaunchParams& params)
{
    using zqblas::launch::KernelLaunchManager;
    zqblas::launch::GemmKernelDescParams desc(kernel.name(), batched, abType, cType, computeType, kernel.splitkType,
                                              ZQBLASLT_EPILOGUE_DEFAULT);
    return KernelLaunchManager::launch_cpp_kernel(
        q200 ? KernelLaunchManager::q200_cpp_gemm_launch_map : KernelLaunchManager::q100_cpp_gemm_launch_map, desc,
        grid, dim3(static_cast<unsigned>(kernel.blockSize), 1, 1), 0, stream, params);
}

}  // namespace zqblaslt
