// What became of the built-in kernels launched on this thread while an outcome
// is kept. The launchers of the launch maps answer nothing (their exported
// signatures return void), so the lookup that runs one keeps a LaunchOutcome
// around the call, the launchers record each launch's result into it, and a
// refused launch becomes the status of the request instead of a silent no-op.
// An outcome hands its refusal on to the one kept around it when it ends, so
// that void entries built on such lookups (the unaligned choosers) can be
// answered by an outcome their own caller keeps.
#pragma once

#include <zqblasLt.h>

#include "common/status.h"

namespace zqblas::launch {

class LaunchOutcome {
public:
    LaunchOutcome() : previous_(current()) { current() = this; }
    ~LaunchOutcome()
    {
        current() = previous_;
        if (previous_ != nullptr && previous_->code_ == 0)
            previous_->code_ = code_;
    }
    LaunchOutcome(const LaunchOutcome&) = delete;
    LaunchOutcome& operator=(const LaunchOutcome&) = delete;

    // Keeps the first refusal (a non-zero runtime code) in the innermost
    // outcome of this thread; without one it is dropped.
    static void record(int code)
    {
        LaunchOutcome* outcome = current();
        if (code != 0 && outcome != nullptr && outcome->code_ == 0)
            outcome->code_ = code;
    }

    // 0, or the mapped status of the first refused launch.
    zqblasStatus_t status() const
    {
        return code_ == 0 ? ZQBLAS_STATUS_SUCCESS : get_zqblas_status_for_zq_status(static_cast<_zqError_t>(code_));
    }

private:
    static LaunchOutcome*& current()
    {
        thread_local LaunchOutcome* outcome = nullptr;
        return outcome;
    }

    LaunchOutcome* previous_;
    int code_ = 0;
};

}  // namespace zqblas::launch
