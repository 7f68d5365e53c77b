// Starting a kernel of the module file by name with a packed argument buffer.
// A launch returns nothing: its outcome reaches the log only.
#pragma once

#include <string>
#include <vector>

#include <zq_runtime.h>

#include "common/log.h"
#include "launch/module_manager.h"
#include "launch/push_args.h"

namespace zqblaslt {

// Launches always name the base module file; when a handle came first, its
// device's file is already loaded and this name is ignored.
inline constexpr const char* kLaunchModuleName = "zqblas_kelp1000.zqfb";

template <typename... Args>
void LaunchModuleKernel(const std::string& kernel_name, const dim3& grid, const dim3& block,
                        unsigned int shared_bytes, ZQstream_st* stream, Args... args)
{
    const zqFunction_t function = ModuleManager::GetModule(kLaunchModuleName).GetFunction(kernel_name);
    // The failed lookup is already logged; a null function must not reach the runtime.
    if (function == nullptr)
        return;

    std::vector<char> packed;
    PushArgs(packed, args...);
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
}

}  // namespace zqblaslt
