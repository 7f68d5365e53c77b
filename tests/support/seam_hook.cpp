/*
 * Keeps one process-wide hook and one observation flag, which the scoped objects exchange on
 * construction and put back on destruction, so nested scopes must end in reverse order.
 */
#include "support/seam_hook.h"

#include <utility>

namespace zqblaslt {

namespace {

SeamHook& installed_hook()
{
    static SeamHook hook;
    return hook;
}

}  // namespace

ScopedSeamHook::ScopedSeamHook(SeamHook hook) : previous_(std::exchange(installed_hook(), std::move(hook))) {}

ScopedSeamHook::~ScopedSeamHook()
{
    installed_hook() = std::move(previous_);
}

namespace {

bool& observing_built_services()
{
    static bool observing = false;
    return observing;
}

}  // namespace

BuiltServiceObservation::BuiltServiceObservation() : previous_(std::exchange(observing_built_services(), true)) {}

BuiltServiceObservation::~BuiltServiceObservation()
{
    observing_built_services() = previous_;
}

bool observe_built_services()
{
    // The flag alone redirects nothing: without a hook, built services keep running.
    return observing_built_services() && static_cast<bool>(installed_hook());
}

zqblasStatus_t report_unbuilt(SeamCall&& call)
{
    const SeamHook& hook = installed_hook();
    // Calling an empty std::function would throw, so it is tested first.
    return hook ? hook(call) : ZQBLAS_STATUS_NOT_SUPPORTED;
}

}  // namespace zqblaslt
