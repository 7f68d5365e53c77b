#include "gemm/core/splitk_workspace.h"

#include "context/handle.h"

namespace zqblaslt {

bool splitk_workspace_fits(const zqblasLtContext& handle, uint64_t bytes)
{
    return handle.ownership == zqblas_managed ||
           bytes <= handle.device_memory_size[0] - handle.device_memory_in_use[0];
}

}  // namespace zqblaslt
