// Starting a kernel of the module file by name with a packed argument buffer.
// Every outcome is logged; the status tells the caller whether the kernel was
// enqueued, so that a refused launch is never reported as a computed product.
#pragma once

#include <string>

#include <zq_runtime.h>

#include "common/log.h"
#include "common/status.h"
#include "launch/module_manager.h"
#include "launch/push_args.h"

namespace zqblaslt {

// Launches always name the base module file; when a handle came first, its
// device's file is already loaded and this name is ignored.
inline constexpr const char* kLaunchModuleName = "zqblas_kelp1000.zqfb";

// 0 when the kernel was enqueued; ZQBLAS_STATUS_NOT_SUPPORTED when the module
// has no kernel of that name (or no module is loaded); ZQBLAS_STATUS_ALLOC_FAILED
// when the runtime had no memory for the launch, which the caller may free and
// retry; otherwise the mapped runtime error of the refused launch (an argument
// buffer of the wrong size: 14).
template <typename... Args>
zqblasStatus_t LaunchModuleKernel(const std::string& kernel_name, const dim3& grid, const dim3& block,
                        unsigned int shared_bytes, ZQstream_st* stream, Args... args)
{
    const zqFunction_t function = ModuleManager::GetModule(kLaunchModuleName).GetFunction(kernel_name);
    // The failed lookup is already logged; a null function must not reach the runtime.
    if (function == nullptr)
        return ZQBLAS_STATUS_NOT_SUPPORTED;

    auto packed = PackArgs(args...);
    size_t packed_size = packed.size();
    void* extra[] = {
        ZQ_LAUNCH_PARAM_BUFFER_POINTER, packed.data(),
        ZQ_LAUNCH_PARAM_BUFFER_SIZE,    &packed_size,
        ZQ_LAUNCH_PARAM_END,
    };
    const zqError_t ret = zqModuleLaunchKernel(function, grid.x, grid.y, grid.z, block.x, block.y, block.z,
                                               shared_bytes, stream, nullptr, extra);
    if (ret == zqSuccess)
        ZQBLASLT_LOG(2, "zqModuleLaunchKernel successed, ret = %d\n", static_cast<int>(ret));
    else
        ZQBLASLT_LOG(4, "zqModuleLaunchKernel failed, ret = %d\n", static_cast<int>(ret));
    if (ret == zqErrorMemoryAllocation)
        return ZQBLAS_STATUS_ALLOC_FAILED;
    return get_zqblas_status_for_zq_status(ret);
}

}  // namespace zqblaslt
