// The interface between the runtime and a module file (zqblas_kelp*.zqfb).
//
// A module file is a shared object that exports two C functions:
//   zqModuleAbiVersion()        -> ZQ_MODULE_ABI_VERSION
//   zqModuleResolveKernel(name) -> the kernel serving that exact name, or null
// zqModuleGetFunction asks the resolver once per name and module and caches the
// answer, so a resolver may parse names (build a kernel description from the
// name's fields) as long as what it returns lives as long as the module.
//
// A launch copies the packed argument bytes, checks their count (`argsSize`, or
// `acceptsSize` for kernels with several argument forms) and queues the kernel
// on the stream. A kernel runs in one of two ways:
//   run_launch  once per launch (in stream order, inside the shared worker
//               pool's arena, also for a one-block grid): the kernel sees the
//               whole launch and may fan work out on the pool itself with nested
//               parallel loops, which then use the pool's workers
//               (ZQ_PLATFORM_THREADS) and never another stream's blocks. A
//               run_launch kernel flagged ZQ_KERNEL_WAITS_ON_PEERS (version 3)
//               runs on its stream's own thread outside the arena instead, so
//               that while it waits for peers it holds no pool slot they need;
//               it enters the pool only for its heavy work, through
//               zqModuleLaunch::enterPool;
//   run_block   once per block, in ascending block order, on the shared worker
//               pool; kernels flagged ZQ_KERNEL_WAITS_ON_PEERS run their blocks
//               serially on the stream's own thread instead.
// When both are set, run_launch is used. Arguments are packed back to back
// without padding: kernels read them with memcpy, never through a cast pointer.
// A kernel that cannot finish throws (std::bad_alloc when out of memory): the
// runtime records the failure on its stream, which answers it to the caller.
#pragma once

#include <cstddef>

#include "zq_launch_abi.h"

#define ZQ_MODULE_ABI_VERSION 3u

// What a launch-level entry sees of its launch besides the argument bytes.
struct zqModuleLaunch {
    dim3 gridDim;
    dim3 blockDim;
    size_t sharedBytes;
    ZQstream_st* stream;  // as the caller passed it (null: the default stream)
    // Version 3: runs fn(context) inside the shared pool's arena, isolated like
    // a grid, and returns when it is done. A kernel already in the arena gets a
    // direct call.
    void (*enterPool)(void (*fn)(void* context), void* context);
};

struct zqModuleKernel {
    const char* name;                  // the full kernel name, for diagnostics
    size_t argsSize;                   // exact packed byte count, when acceptsSize is null
    bool (*acceptsSize)(size_t bytes); // optional: several argument forms
    void (*run_block)(const zqModuleKernel& self, const void* args, size_t argsSize, const zqBlockCoord& coord);
    unsigned int flags;                // ZQ_KERNEL_WAITS_ON_PEERS
    const void* data;                  // the kernel's own description, e.g. parsed from its name
    // Version 2, optional: the launch-level entry (see above).
    void (*run_launch)(const zqModuleKernel& self, const void* args, size_t argsSize, const zqModuleLaunch& launch);
};

extern "C" {
typedef unsigned int (*zqModuleAbiVersionFn)(void);
typedef const zqModuleKernel* (*zqModuleResolveKernelFn)(const char* name);
}

#define ZQ_MODULE_ABI_VERSION_SYMBOL "zqModuleAbiVersion"
#define ZQ_MODULE_RESOLVE_SYMBOL "zqModuleResolveKernel"
