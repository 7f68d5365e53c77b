// The matmul dispatcher's tests observe its calls of the GemmEx template as
// they observe the services not built yet.
#include "support/seam_hook.h"

namespace {

const zqblaslt::BuiltServiceObservation kObserveGemmEx;

}  // namespace
