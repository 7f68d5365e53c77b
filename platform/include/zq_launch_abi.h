// The device-code protocol between compiled kernels and the runtime: what the
// compiler emits around every built-in kernel. Kernel authors use the launch kit
// (zq_launch.h), which builds on these calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zq_types.h"

struct ZQstream_st;

// Coordinates of one block being run.
struct zqBlockCoord {
    dim3 blockIdx;
    dim3 gridDim;
    dim3 blockDim;
    size_t dynamicSharedBytes;
};

// What the runtime needs to run one registered kernel instance.
// `pack` copies the parameter values (one pointer per parameter, as the host stub
// passes them) into `argsSize` bytes of storage aligned to `argsAlign`; `run_block`
// runs one block with that storage. Kernels whose blocks wait on flags written by
// other blocks or devices set ZQ_KERNEL_WAITS_ON_PEERS: they run where every block
// is guaranteed progress, never on the shared worker pool.
enum : unsigned int {
    ZQ_KERNEL_WAITS_ON_PEERS = 1u,
};

struct zqKernelInfo {
    const char* name;
    size_t argsSize;
    size_t argsAlign;
    void (*pack)(void** args, void* storage);
    void (*run_block)(const void* storage, const zqBlockCoord& coord);
    unsigned int flags;
};

extern "C" {
ZQ_PLATFORM_API void** __zqRegisterFatBinary(const void* bundle);
ZQ_PLATFORM_API void __zqUnregisterFatBinary(void** handle);
// Registers `hostStub` (the instance's host-side address, used as its kernel handle).
ZQ_PLATFORM_API void __zqRegisterFunction(void** handle, const void* hostStub, const char* deviceName,
                                          const zqKernelInfo* info);
ZQ_PLATFORM_API void __zqRegisterVar(void** handle, void* hostVar, const char* name, size_t bytes);

ZQ_PLATFORM_API unsigned int __zqPushCallConfiguration(dim3 grid, dim3 block, size_t sharedBytes,
                                                       ZQstream_st* stream);
ZQ_PLATFORM_API unsigned int __zqPopCallConfiguration(dim3* grid, dim3* block, size_t* sharedBytes,
                                                      ZQstream_st** stream);
ZQ_PLATFORM_API int zqLaunchKernel(const void* hostStub, dim3 grid, dim3 block, void** args,
                                   size_t sharedBytes, ZQstream_st* stream);
}
