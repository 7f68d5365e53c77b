// What became of the epilogue kernels launched on this thread while an
// outcome is being kept: the launchers themselves answer nothing (their
// exported signatures return void), so a caller that must report a launch the
// runtime refused keeps a LaunchOutcome around the launcher's call.
#pragma once

#include <zqblasLt.h>

#include "common/status.h"

namespace zqblaslt::epilogue {

class LaunchOutcome {
public:
    LaunchOutcome() : previous_(current()) { current() = this; }
    ~LaunchOutcome() { current() = previous_; }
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

}  // namespace zqblaslt::epilogue
