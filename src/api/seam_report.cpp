// The library's answer to a call of a service that is not built yet. The test
// suites link their own definition (tests/support/seam_hook.cpp) instead.
#include "api/matmul_seam.h"

namespace zqblaslt {

zqblasStatus_t report_unbuilt(SeamCall&&)
{
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

bool observe_built_services()
{
    return false;
}

}  // namespace zqblaslt
