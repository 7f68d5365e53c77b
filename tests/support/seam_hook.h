// Observation of the services that are not built yet: each reports the
// arguments it received to the installed hook, whose answer becomes its status
// (launchers ignore it). Without a hook a service answers 15, as in the library.
#pragma once

#include <functional>

#include "api/matmul_seam.h"

namespace zqblaslt {

using SeamHook = std::function<zqblasStatus_t(const SeamCall&)>;

// Installs `hook` for its lifetime and restores the previous one afterwards.
// Process-wide and unsynchronised: one test at a time.
class ScopedSeamHook {
public:
    explicit ScopedSeamHook(SeamHook hook);
    ~ScopedSeamHook();
    ScopedSeamHook(const ScopedSeamHook&) = delete;
    ScopedSeamHook& operator=(const ScopedSeamHook&) = delete;

private:
    SeamHook previous_;
};

// While one of these lives (a suite may hold one at namespace scope), the calls
// into built services that their callers make (the GemmEx template's rows) are
// reported like unbuilt ones whenever a hook is installed: the dispatchers'
// tests see which instance is called with which arguments.
class BuiltServiceObservation {
public:
    BuiltServiceObservation();
    ~BuiltServiceObservation();
    BuiltServiceObservation(const BuiltServiceObservation&) = delete;
    BuiltServiceObservation& operator=(const BuiltServiceObservation&) = delete;

private:
    bool previous_;
};

}  // namespace zqblaslt
