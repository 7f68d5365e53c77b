// Validation and enqueueing of kernel launches (built-in and module kernels).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "grid_runner.h"
#include "stream.h"

namespace zqrt {

inline constexpr unsigned kMaxThreadsPerBlock = 1024;
inline constexpr size_t kMaxDynamicShared = 65536;

// zqErrorInvalidConfiguration for an empty grid or block, zqErrorLaunchOutOfResources
// for a block or dynamic shared memory beyond the device's limits.
zqError_t checkLaunchConfig(dim3 grid, dim3 block, size_t dynamicShared);

struct AlignedFree {
    void operator()(std::byte* p) const { std::free(p); }
};
using ArgStorage = std::unique_ptr<std::byte, AlignedFree>;
// At least one byte, aligned to `align` (at least 16); nullptr when out of memory.
ArgStorage allocateArgs(size_t bytes, size_t align);

// Enqueues the grid on `stream`; `body(const zqBlockCoord&)` runs once per block,
// on a thread marked as running the stream's work.
template <class Body>
zqError_t enqueueGrid(ZQstream_st& stream, dim3 grid, dim3 block, size_t dynamicShared, bool serial, Body body) {
    struct Run {
        const ZQstream_st* stream;
        Body body;
    };
    return stream.enqueue(Task([=, run = Run{&stream, std::move(body)}]() mutable {
        runGrid(grid, block, dynamicShared, serial,
                [](void* ctx, const zqBlockCoord& c) {
                    Run& r = *static_cast<Run*>(ctx);
                    const RunningOn running(r.stream);
                    r.body(c);
                },
                &run);
    }));
}

}  // namespace zqrt
