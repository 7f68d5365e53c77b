// The kelp runtime: devices, memory, streams, modules and kernel launch.
// Every function is thread-safe; the current device is per host thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zq_types.h"

enum _zqError_t : int {
    zqSuccess = 0,
    zqErrorInvalidValue = 1,
    zqErrorMemoryAllocation = 2,
    zqErrorInvalidConfiguration = 9,
    zqErrorInvalidDevicePointer = 17,
    zqErrorInvalidMemcpyDirection = 21,
    zqErrorInvalidDeviceFunction = 98,
    zqErrorNoDevice = 100,
    zqErrorInvalidDevice = 101,
    zqErrorInvalidImage = 200,
    zqErrorFileNotFound = 301,
    zqErrorInvalidResourceHandle = 400,
    zqErrorNotFound = 500,
    zqErrorNotReady = 600,
    zqErrorLaunchOutOfResources = 701,
    zqErrorLaunchFailure = 719,
};
typedef _zqError_t zqError_t;

struct ZQstream_st;
typedef ZQstream_st* zqStream_t;

struct ZQmodule_st;
typedef ZQmodule_st* zqModule_t;
struct ZQfunction_st;
typedef ZQfunction_st* zqFunction_t;

// Device attributes the library asks for.
enum zqDeviceAttribute_t : int {
    zqDevAttrComputeCapabilityMajor = 75,
    zqDevAttrComputeCapabilityMinor = 76,
};

struct _zqDeviceProp_t {
    char name[256];
    char archName[256];           // e.g. "kelp1000" or "kelp1000:ecc+"
    size_t totalGlobalMem;
    size_t sharedMemPerBlock;
    int multiProcessorCount;      // compute units
    int major;
    int minor;
    int warpSize;
    int maxThreadsPerBlock;
    int maxThreadsDim[3];
    int maxGridSize[3];
    int clockRate;
};
typedef _zqDeviceProp_t zqDeviceProp_t;

enum zqMemoryType_enum : int {
    zqMemoryTypeUnregistered = 0,
    zqMemoryTypeHost = 1,
    zqMemoryTypeDevice = 2,
    zqMemoryTypeManaged = 3,
    zqMemoryTypeArray = 4,
    zqMemoryTypeUnified = 5,
};

struct zqPointerAttributes {
    zqMemoryType_enum type;
    int device;
    void* devicePointer;
    void* hostPointer;
};

// Allocation properties for zqMemGetAllocationGranularity.
struct zqMemLocation {
    int type;  // 1 = device
    int id;
};
struct zqMemAllocationProp {
    int type;  // 1 = pinned
    int requestedHandleTypes;
    zqMemLocation location;
    void* win32HandleMetaData;
    unsigned long long reserved;
};

// Copy kinds: 0 host->host, 1 host->device, 2 device->host, 3 device->device,
// 4 direction inferred from the pointers.
enum zqMemcpyKind : int {
    zqMemcpyHostToHost = 0,
    zqMemcpyHostToDevice = 1,
    zqMemcpyDeviceToHost = 2,
    zqMemcpyDeviceToDevice = 3,
    zqMemcpyDefault = 4,
};

// Stream capture status reported by zqStreamIsCapturing.
enum zqStreamCaptureStatus : int {
    zqStreamCaptureStatusNone = 0,
    zqStreamCaptureStatusActive = 1,
    zqStreamCaptureStatusInvalidated = 2,
};

// Words of the `extra` list of zqModuleLaunchKernel.
#define ZQ_LAUNCH_PARAM_BUFFER_POINTER ((void*)1)
#define ZQ_LAUNCH_PARAM_BUFFER_SIZE ((void*)2)
#define ZQ_LAUNCH_PARAM_END ((void*)0)

extern "C" {

// Devices
ZQ_PLATFORM_API zqError_t zqGetDeviceCount(int* count);
ZQ_PLATFORM_API zqError_t zqGetDevice(int* device);
ZQ_PLATFORM_API zqError_t zqSetDevice(int device);
ZQ_PLATFORM_API zqError_t zqDeviceGetAttribute(int* value, int attr, int device);
ZQ_PLATFORM_API zqError_t zqGetDeviceProperties(zqDeviceProp_t* prop, int device);
ZQ_PLATFORM_API zqError_t zqMemGetAllocationGranularity(size_t* granularity, const zqMemAllocationProp* prop,
                                                        int option);
ZQ_PLATFORM_API zqError_t zqRuntimeGetVersion(int* version);
ZQ_CHECKED ZQ_PLATFORM_API zqError_t zqDeviceSynchronize(void);
ZQ_PLATFORM_API const char* zqGetErrorString(zqError_t error);

// Memory
ZQ_PLATFORM_API zqError_t zqMalloc(void** ptr, size_t bytes);
ZQ_PLATFORM_API zqError_t zqFree(void* ptr);
ZQ_PLATFORM_API zqError_t zqMallocAsync(void** ptr, size_t bytes, zqStream_t stream);
ZQ_PLATFORM_API zqError_t zqFreeAsync(void* ptr, zqStream_t stream);
ZQ_PLATFORM_API zqError_t zqHostMalloc(void** ptr, size_t bytes);
ZQ_PLATFORM_API zqError_t zqHostFree(void* ptr);
ZQ_CHECKED ZQ_PLATFORM_API zqError_t zqMemset(void* ptr, int value, size_t bytes);
ZQ_CHECKED ZQ_PLATFORM_API zqError_t zqMemsetAsync(void* ptr, int value, size_t bytes, zqStream_t stream);
ZQ_CHECKED ZQ_PLATFORM_API zqError_t zqMemcpy(void* dst, const void* src, size_t bytes, int kind);
ZQ_CHECKED ZQ_PLATFORM_API zqError_t zqMemcpyAsync(void* dst, const void* src, size_t bytes, int kind,
                                                   zqStream_t stream);
ZQ_PLATFORM_API zqError_t zqPointerGetAttributes(zqPointerAttributes* attributes, const void* ptr);

// Streams
ZQ_PLATFORM_API zqError_t zqStreamCreate(zqStream_t* stream);
ZQ_PLATFORM_API zqError_t zqStreamCreateWithFlags(zqStream_t* stream, unsigned int flags);
ZQ_PLATFORM_API zqError_t zqStreamDestroy(zqStream_t stream);
ZQ_CHECKED ZQ_PLATFORM_API zqError_t zqStreamSynchronize(zqStream_t stream);
ZQ_PLATFORM_API zqError_t zqStreamQuery(zqStream_t stream);
ZQ_PLATFORM_API zqError_t zqStreamIsCapturing(zqStream_t stream, int* status);
ZQ_PLATFORM_API zqError_t zqStreamBeginCapture(zqStream_t stream, int mode);
ZQ_PLATFORM_API zqError_t zqStreamEndCapture(zqStream_t stream, void** graph);

// Modules
ZQ_PLATFORM_API zqError_t zqModuleLoad(zqModule_t* module, const char* path);
ZQ_PLATFORM_API zqError_t zqModuleUnload(zqModule_t module);
ZQ_PLATFORM_API zqError_t zqModuleGetFunction(zqFunction_t* function, zqModule_t module, const char* name);
ZQ_CHECKED ZQ_PLATFORM_API zqError_t zqModuleLaunchKernel(zqFunction_t f, unsigned int gridX, unsigned int gridY,
                                                          unsigned int gridZ, unsigned int blockX, unsigned int blockY,
                                                          unsigned int blockZ, unsigned int sharedBytes,
                                                          zqStream_t stream, void** kernelParams, void** extra);

// Batched peer copies: each record's bytes land before its flag word is written.
ZQ_CHECKED ZQ_PLATFORM_API zqError_t zqExtBatchCopyFlagAndWait(void* records, int64_t count, unsigned int flags,
                                                               int64_t waitCount, zqStream_t stream);

}  // extern "C"

// The device-code protocol (registration, launch configuration, launch) is in zq_launch_abi.h.
#include "zq_launch_abi.h"
