/*
 * Compares a byte count with what the handle reports available, equality included.
 */
#include "gemm/core/splitk_workspace.h"

#include "context/handle.h"

namespace zqblaslt {

bool splitk_workspace_fits(const zqblasLtContext& handle, uint64_t bytes)
{
    return bytes <= handle.workspace_available();
}

}  // namespace zqblaslt
