/*
 * Looks an epilogue up in the table and runs its launcher, answering the launcher's own failure
 * first and otherwise the outcome recorded during the launch.
 */
#include "epilogue/epilogue_dispatch.h"

#include "epilogue/epilogue_table.h"
#include "epilogue/launch_outcome.h"

namespace zqblaslt {

bool epilogue_has_launcher(zqblasLtEpilogue_t epilogue)
{
    const epilogue::EpilogueInfo* info = epilogue::epilogue_info(epilogue);
    return info != nullptr && info->launch != nullptr;
}

zqblasStatus_t run_epilogue(const EpilogueRequest& r)
{
    if (!epilogue_has_launcher(r.epilogue))
        return ZQBLAS_STATUS_INVALID_VALUE;
    // A launch that the runtime refused becomes the status.
    epilogue::LaunchOutcome outcome;
    // The lookup can't give null here: the check above has found a row with a launcher.
    const zqblasStatus_t status = epilogue::epilogue_info(r.epilogue)->launch(r);
    return status != ZQBLAS_STATUS_SUCCESS ? status : outcome.status();
}

}  // namespace zqblaslt
