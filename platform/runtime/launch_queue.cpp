#include "launch_queue.h"

#include <algorithm>

namespace zqrt {

zqError_t checkLaunchConfig(dim3 grid, dim3 block, size_t dynamicShared) {
    if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0)
        return zqErrorInvalidConfiguration;
    if (uint64_t(block.x) * block.y * block.z > kMaxThreadsPerBlock || dynamicShared > kMaxDynamicShared)
        return zqErrorLaunchOutOfResources;
    return zqSuccess;
}

ArgStorage allocateArgs(size_t bytes, size_t align) {
    align = std::max<size_t>(align, 16);
    const size_t rounded = std::max<size_t>((bytes + align - 1) / align * align, align);
    return ArgStorage(static_cast<std::byte*>(std::aligned_alloc(align, rounded)));
}

}  // namespace zqrt
