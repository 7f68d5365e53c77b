// What became of the epilogue kernels launched on this thread while an
// outcome is being kept: the launchers themselves answer nothing (their
// exported signatures return void), so a caller that must report a launch the
// runtime refused keeps a LaunchOutcome around the launcher's call. It is the
// launch maps' outcome, so one kept around both sees the refusals of both.
#pragma once

#include "launch/launch_outcome.h"

namespace zqblaslt::epilogue {

using LaunchOutcome = zqblas::launch::LaunchOutcome;

}  // namespace zqblaslt::epilogue
