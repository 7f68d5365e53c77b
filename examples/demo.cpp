// The demo: what a user of the library sees on this machine.
#include <cstdio>
#include <exception>

#include <zqblasLt.h>

// The handle's record and the module-file rule are internal; the demo peeks at
// them to show which module file and workspace ownership the handle received.
#include "../src/api/handle.h"
#include "../src/launch/module_name.h"

namespace {

int print_devices()
{
    int count = 0;
    if (zqGetDeviceCount(&count) != zqSuccess || count < 1) {
        std::fprintf(stderr, "no kelp device\n");
        return 1;
    }
    for (int d = 0; d < count; ++d) {
        zqDeviceProp_t prop{};
        if (zqGetDeviceProperties(&prop, d) != zqSuccess) {
            std::fprintf(stderr, "device %d: properties unavailable\n", d);
            return 1;
        }
        std::printf("device %d: %s (arch %s), compute capability %d.%d, %d compute units\n", d, prop.name,
                    prop.archName, prop.major, prop.minor, prop.multiProcessorCount);
    }
    return 0;
}

void print_library()
{
    int major = 0, minor = 0, patch = 0;
    zqblasLtGetProperty(ZQBLASLT_MAJOR_VERSION, &major);
    zqblasLtGetProperty(ZQBLASLT_MINOR_VERSION, &minor);
    zqblasLtGetProperty(ZQBLASLT_PATCH_LEVEL, &patch);
    std::printf("zqblasLt version %zu (%d.%d.%d), runtime version %lld\n", zqblasLtGetVersion(), major, minor, patch,
                static_cast<long long>(zqblasLtGetTovartVersion()));
}

int print_handle(bool with_mem)
{
    zqblasLtHandle_t handle = nullptr;
    zqblasStatus_t status = ZQBLAS_STATUS_SUCCESS;
    try {
        status = with_mem ? zqblasLtCreateWithMem(&handle) : zqblasLtCreate(&handle);
    } catch (zqblasStatus_t thrown) {  // handle construction reports runtime failures this way
        status = thrown;
    }
    if (status != ZQBLAS_STATUS_SUCCESS) {
        std::fprintf(stderr, "creating a handle failed: %s\n", zqblasLtGetStatusName(status));
        return 1;
    }
    std::printf("handle %s memory: device %d (compute capability %d.%d), module file %s, ownership %s, "
                "workspace %zu bytes\n",
                with_mem ? "with" : "without", handle->device_id, handle->cc_major, handle->cc_minor,
                zqblaslt::GetCurrentModuleName(handle->cc_major, handle->cc_minor).c_str(),
                handle->getOwnerShip().c_str(), handle->device_memory_size[0]);
    zqblasLtDestroy(handle);
    return 0;
}

}  // namespace

int main()
{
    if (print_devices() != 0)
        return 1;
    print_library();
    return print_handle(false) != 0 || print_handle(true) != 0 ? 1 : 0;
}
