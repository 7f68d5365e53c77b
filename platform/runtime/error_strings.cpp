// Texts of the runtime's error codes.
#include "zq_runtime.h"

// Maps each code to a string literal, so the result lives as long as the process and the caller
// must not free or change it. It touches no platform state, so the call works before any
// configuration is read.
extern "C" const char* zqGetErrorString(zqError_t error) {
    switch (error) {
        case zqSuccess: return "no error";
        case zqErrorInvalidValue: return "invalid argument";
        case zqErrorMemoryAllocation: return "out of memory";
        case zqErrorInvalidConfiguration: return "invalid configuration argument";
        case zqErrorInvalidDevicePointer: return "invalid device pointer";
        case zqErrorInvalidMemcpyDirection: return "invalid copy direction";
        case zqErrorInvalidDeviceFunction: return "invalid device function";
        case zqErrorNoDevice: return "no kelp device is available";
        case zqErrorInvalidDevice: return "invalid device ordinal";
        case zqErrorInvalidImage: return "device kernel image is invalid";
        case zqErrorFileNotFound: return "file not found";
        case zqErrorInvalidResourceHandle: return "invalid resource handle";
        case zqErrorNotFound: return "named symbol not found";
        case zqErrorNotReady: return "device not ready";
        case zqErrorLaunchOutOfResources: return "too many resources requested for launch";
        case zqErrorLaunchFailure: return "unspecified launch failure";
    }
    // Reached by any value without a case above, so the result is never null and can be printed
    // unchecked.
    return "unrecognized error code";
}
