#include "launch/kernel_launch_manager.h"

#include "common/log.h"
#include "launch/launch_outcome.h"

namespace zqblas::launch {

zqblasStatus_t KernelLaunchManager::launch_cpp_kernel(const LaunchMap& map, KernelDescParams& desc, dim3 grid,
                                                      dim3 block, unsigned int shared_bytes, ZQstream_st* stream,
                                                      KerenlLaunchParams& params)
{
    const auto it = map.find(desc.KernelName);
    if (it == map.end()) {
        ZQBLASLT_LOG(4, "LaunchCppKernel Failed: can not find cpp kernel, kernel name: %s!\n",
                     desc.KernelName.c_str());
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    ZQBLASLT_LOG(1, "LaunchCppKernel: found launch function in launch_map\n");
    // The launcher records what the runtime answered to each of its launches.
    const LaunchOutcome outcome;
    it->second(desc, grid, block, shared_bytes, stream, params);
    return outcome.status();
}

LaunchRegistrar::LaunchRegistrar(LaunchMap& map,
                                 std::initializer_list<std::pair<const char*, LauncherFunction>> entries)
{
    map.reserve(map.size() + entries.size());
    for (const auto& [name, launcher] : entries) {
        // Throwing here would end the host program while it loads the library;
        // the first launcher stays and the mistake is reported.
        if (!map.emplace(name, launcher).second)
            ZQBLASLT_LOG(4, "launcher %s registered twice, the first one is kept\n", name);
    }
}

}  // namespace zqblas::launch
