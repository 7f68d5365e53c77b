// A launch-level module kernel that proves the launch-level entry end to end:
// it runs once per launch, sees the launch's geometry and runs inside the
// shared pool's arena.
//
// Layout (16 bytes): 0 double* out, 8 int64 tag.
// Each launch adds 1 to out[0] and writes out[1..3] = grid x, y, z,
// out[4] = block x, out[5] = the concurrency of the arena it runs in,
// out[6] = the sum of 0..999 computed by a parallel loop on that arena,
// out[7] = tag.
#include <atomic>
#include <cstdint>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "kernel_registry.h"
#include "packed_args.h"

namespace {

using zqmod::readArg;

void runLaunch(const zqModuleKernel&, const void* args, size_t, const zqModuleLaunch& launch) {
    auto* out = readArg<double*>(args, 0);
    out[0] += 1;
    out[1] = launch.gridDim.x;
    out[2] = launch.gridDim.y;
    out[3] = launch.gridDim.z;
    out[4] = launch.blockDim.x;
    out[5] = tbb::this_task_arena::max_concurrency();
    std::atomic<int64_t> sum{0};
    tbb::parallel_for(0, 1000, [&](int i) { sum += i; });
    out[6] = double(sum.load());
    out[7] = double(readArg<int64_t>(args, 8));
}

const zqModuleKernel kLaunchSelfTest{"zqblas__platform_selftest_launch16", 16, nullptr, nullptr, 0, nullptr,
                                     &runLaunch};
const zqmod::ExactKernel kRegistered{kLaunchSelfTest};

}  // namespace
