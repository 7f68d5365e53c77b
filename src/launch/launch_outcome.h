// What became of the built-in kernels launched on this thread while an outcome
// is kept. The launchers of the launch maps answer nothing (their exported
// signatures return void), so the lookup that runs one keeps a LaunchOutcome
// around the call, the launchers record each launch's result into it, and a
// refused launch becomes the status of the request instead of a silent no-op.
// An outcome hands its refusal on to the one kept around it when it ends, so
// that void entries built on such lookups (the unaligned choosers) can be
// answered by an outcome their own caller keeps. An outcome only keeps what it
// is told: a launcher that starts more than one kernel looks at each launch's
// code itself and launches nothing after one that failed, or that answered an
// earlier failure of its stream.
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
        if (previous_ != nullptr && previous_->status_ == ZQBLAS_STATUS_SUCCESS)
            previous_->status_ = status_;
    }
    LaunchOutcome(const LaunchOutcome&) = delete;
    LaunchOutcome& operator=(const LaunchOutcome&) = delete;

    // Keeps the first refusal (a non-zero runtime code, as its mapped status)
    // in the innermost outcome of this thread; without one it is dropped.
    static void record(int code)
    {
        if (code != 0)
            record_status(get_zqblas_status_for_zq_status(static_cast<_zqError_t>(code)));
    }

    // The same for a failure that is a status already (a launcher the map
    // does not hold).
    static void record_status(zqblasStatus_t status)
    {
        LaunchOutcome* outcome = current();
        if (status != ZQBLAS_STATUS_SUCCESS && outcome != nullptr && outcome->status_ == ZQBLAS_STATUS_SUCCESS)
            outcome->status_ = status;
    }

    // 0, or the status of the first failure kept.
    [[nodiscard]] zqblasStatus_t status() const { return status_; }

private:
    static LaunchOutcome*& current()
    {
        thread_local LaunchOutcome* outcome = nullptr;
        return outcome;
    }

    LaunchOutcome* previous_;
    zqblasStatus_t status_ = ZQBLAS_STATUS_SUCCESS;
};

}  // namespace zqblas::launch
