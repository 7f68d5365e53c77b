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

// The kernel of that name in the module file, or null when the module has none
// (or no module is loaded; the lookup logs it at level 4). A road that writes
// a caller's buffer before it launches a module kernel finds the kernel first,
// so that a kernel the module lacks leaves the caller's buffers as they were.
inline zqFunction_t FindModuleKernel(const std::string& kernel_name)
{
    return ModuleManager::GetModule(kLaunchModuleName).GetFunction(kernel_name);
}

// Launches a kernel found beforehand by FindModuleKernel. 0 when the kernel
// was enqueued; ZQBLAS_STATUS_NOT_SUPPORTED for a null kernel (the failed
// lookup is already logged; it never reaches the runtime);
// ZQBLAS_STATUS_ALLOC_FAILED when the runtime had no memory for the launch,
// which the caller may free and retry; otherwise the mapped runtime error of
// the refused launch (an argument buffer of the wrong size: 14).
template <typename... Args>
ZQ_CHECKED zqblasStatus_t LaunchModuleKernel(zqFunction_t function, const dim3& grid, const dim3& block,
                                             unsigned int shared_bytes, ZQstream_st* stream, Args... args)
{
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

// Finds the kernel by name and launches it; the statuses are those above, 15
// also when the module has no kernel of that name (or no module is loaded).
template <typename... Args>
ZQ_CHECKED zqblasStatus_t LaunchModuleKernel(const std::string& kernel_name, const dim3& grid, const dim3& block,
                                             unsigned int shared_bytes, ZQstream_st* stream, Args... args)
{
    return LaunchModuleKernel(FindModuleKernel(kernel_name), grid, block, shared_bytes, stream, args...);
}

}  // namespace zqblaslt
