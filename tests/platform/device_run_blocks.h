// Runs a kernel's blocks in ascending order on the calling thread through the
// kernel's zqKernelInfo, as the runtime does, without a stream.
#pragma once

#include <vector>

#include "zq_launch.h"

template <auto Body, class... A>
void run_blocks(dim3 grid, dim3 block, size_t dynamic_shared, A... args) {
    const zqKernelInfo& info = zq::Kernel<Body>::info();
    std::vector<std::max_align_t> storage(info.argsSize / sizeof(std::max_align_t) + 1);
    void* argv[] = {static_cast<void*>(&args)..., nullptr};
    info.pack(argv, storage.data());
    for (unsigned z = 0; z < grid.z; ++z)
        for (unsigned y = 0; y < grid.y; ++y)
            for (unsigned x = 0; x < grid.x; ++x)
                info.run_block(storage.data(), zqBlockCoord{dim3(x, y, z), grid, block, dynamic_shared});
}
