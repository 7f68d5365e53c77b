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
// `acceptsSize` for kernels with several argument forms), and runs `run_block`
// once per block, in ascending block order, on the shared worker pool; kernels
// flagged ZQ_KERNEL_WAITS_ON_PEERS run their blocks serially on the stream's
// own thread instead. Arguments are packed back to back without padding:
// kernels read them with memcpy, never through a cast pointer.
#pragma once

#include <cstddef>

#include "zq_launch_abi.h"

#define ZQ_MODULE_ABI_VERSION 1u

struct zqModuleKernel {
    const char* name;                  // for diagnostics
    size_t argsSize;                   // exact packed byte count, when acceptsSize is null
    bool (*acceptsSize)(size_t bytes); // optional: several argument forms
    void (*run_block)(const zqModuleKernel& self, const void* args, size_t argsSize, const zqBlockCoord& coord);
    unsigned int flags;                // ZQ_KERNEL_WAITS_ON_PEERS
    const void* data;                  // the kernel's own description, e.g. parsed from its name
};

extern "C" {
typedef unsigned int (*zqModuleAbiVersionFn)(void);
typedef const zqModuleKernel* (*zqModuleResolveKernelFn)(const char* name);
}

#define ZQ_MODULE_ABI_VERSION_SYMBOL "zqModuleAbiVersion"
#define ZQ_MODULE_RESOLVE_SYMBOL "zqModuleResolveKernel"
