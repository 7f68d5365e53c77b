// The matmul dispatcher's tests observe its calls of the built services (the
// GemmEx instances, the fused kernels) instead of running them.
#include "support/service_recorder.h"

namespace {

const zqblaslt::BuiltServiceObservation kObserveBuiltServices;

}  // namespace
