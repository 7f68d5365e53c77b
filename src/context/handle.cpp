#include "context/handle.h"

#include <cstdlib>

#include "common/log.h"
#include "common/status.h"
#include "kernsel/gemm_master_library.h"
#include "kernsel/gemv_master_library.h"
#include "launch/module_manager.h"
#include "launch/module_name.h"

thread_local size_t t_zqblas_device_malloc_default_memory_size = 0;

namespace {

constexpr size_t kSignalBufferBytes = 262144;
constexpr size_t kDefaultDeviceMemoryBytes = 33554432;

// A failing runtime call of the constructor: logged with its tag and call-site
// number, then thrown as the mapped status.
void check(_zqError_t code, const char* tag, int line)
{
    if (code == zqSuccess)
        return;
    zqblaslt::log_runtime_error(code, tag, line);
    throw get_zqblas_status_for_zq_status(code);
}

// A device allocation of the constructor: running out of device memory is an
// allocation failure for the caller of the creating function, not a mapping error.
void check_allocation(_zqError_t code, const char* tag, int line)
{
    if (code == zqErrorMemoryAllocation) {
        zqblaslt::log_runtime_error(code, tag, line);
        throw ZQBLAS_STATUS_ALLOC_FAILED;
    }
    check(code, tag, line);
}

}  // namespace

zqblasLtContext::_zqblas_saved_device_id::_zqblas_saved_device_id(int device) : handle_device(device)
{
    zqGetDevice(&previous_device);
    if (previous_device != handle_device)
        zqSetDevice(handle_device);
}

zqblasLtContext::_zqblas_saved_device_id::~_zqblas_saved_device_id()
{
    if (previous_device != handle_device)
        zqSetDevice(previous_device);
}

zqblasLtContext::zqblasLtContext(bool with_mem) : with_mem(with_mem)
{
    check(zqGetDevice(&device_id), "getActiveDevice", 38);
    check(zqDeviceGetAttribute(&cc_major, zqDevAttrComputeCapabilityMajor, device_id),
          "getActiveComputeCapabilityMajor", 45);
    check(zqDeviceGetAttribute(&cc_minor, zqDevAttrComputeCapabilityMinor, device_id),
          "getActiveComputeCapabilityMinor", 52);
    zqMemAllocationProp prop{};
    prop.type = 1;           // pinned
    prop.location.type = 1;  // device memory
    prop.location.id = device_id;
    check(zqMemGetAllocationGranularity(&page_size, &prop, 0), "getActivePageSize", 63);
    _zqDeviceProp_t properties{};
    zqGetDeviceProperties(&properties, device_id);
    device_property_value = properties.multiProcessorCount;

    ZQBLASLT_LOG(2, "The handle of zqBlas/zqBlasLt is not thread-safe and cannot be shared across threads.\n");
    load_module();

    if (std::getenv("ZQBLASLT_DISABLE_SIGNAL_BUFFER") != nullptr)
        signal_buffer_enabled = false;
    if (std::getenv("ZQBLAS_DISABLE_SIGNAL_BUFFER") != nullptr)
        sibling_signal_buffer_enabled = false;
    // A failure below would otherwise leave the device memory allocated so far
    // without an owner: the destructor does not run for a throwing constructor.
    try {
        if (signal_buffer_enabled)
            allocate_signal_buffer(102, 105);
        if (with_mem) {
            allocate_default_device_memory();
            if (!signal_buffer_enabled && sibling_signal_buffer_enabled)
                allocate_signal_buffer(138, 141);
        }
    } catch (...) {
        release_device_memory();
        free_signal_buffer();
        throw;
    }
}

void zqblasLtContext::allocate_signal_buffer(int malloc_line, int memset_line)
{
    check_allocation(zqMalloc(&signal_buffer, kSignalBufferBytes), "zqblasLtContext", malloc_line);
    ZQBLASLT_LOG(2, "allocated memory for signal buffer\n");
    check(zqMemset(signal_buffer, 0, kSignalBufferBytes), "zqblasLtContext", memset_line);
}

void zqblasLtContext::allocate_default_device_memory()
{
    size_t size = 0;
    if (const char* env = std::getenv("ZQBLAS_DEVICE_MEMORY_SIZE")) {
        // Automatic base: decimal, 0x hexadecimal or leading-0 octal; used as parsed.
        size = std::strtoull(env, nullptr, 0);
        ownership = size != 0 ? user_managed : zqblas_managed;
    } else {
        ownership = zqblas_managed;
        size = kDefaultDeviceMemoryBytes;
        if (t_zqblas_device_malloc_default_memory_size != 0) {
            size = t_zqblas_device_malloc_default_memory_size;
            t_zqblas_device_malloc_default_memory_size = 0;
        }
    }
    device_memory_size[0] = size;
    if (size != 0)
        check_allocation(zqMalloc(&device_memory[0], size), "zqblasLtContext", 131);
}

void zqblasLtContext::load_module()
{
    const std::string module_name = zqblaslt::GetCurrentModuleName(cc_major, cc_minor);
    zqblaslt::ModuleManager::GetModule(module_name.c_str(), /*retry_failed_load=*/true);
    Kernsel::GemmMasterLibrary::GetGemmLibrary(cc_major, cc_minor, page_size);
    Kernsel::GemvMasterLibrary::GetGemvLibrary(cc_major, cc_minor, page_size);
}

void zqblasLtContext::free_signal_buffer() noexcept
{
    if (signal_buffer == nullptr)
        return;
    if (const auto code = zqFree(signal_buffer); code == zqSuccess) {
        ZQBLASLT_LOG(2, "succeed in freeing signal buffer\n");
        signal_buffer = nullptr;
    } else {
        ZQBLASLT_LOG(4, "failed to free signal_buffer in handle destructor: %d\n",
                     static_cast<int>(get_zqblas_status_for_zq_status(code)));
    }
}

// Frees the slots that the library allocated, always synchronously.
void zqblasLtContext::release_device_memory() noexcept
{
    if (ownership == user_owned)
        return;
    static constexpr const char* kFreed[2] = {"succeed in freeing device_memory[0]\n",
                                              "succeed in freeing device_memory[1]\n"};
    static constexpr const char* kFailed[2] = {"failed to free device_memory[0] in handle destructor: %d\n",
                                               "failed to free device_memory[1] in handle destructor: %d\n"};
    for (int slot = 0; slot < 2; ++slot) {
        if (device_memory[slot] == nullptr)
            continue;
        if (const auto code = zqFree(device_memory[slot]); code == zqSuccess) {
            ZQBLASLT_LOG(2, "%s", kFreed[slot]);
            device_memory[slot] = nullptr;
        } else {
            ZQBLASLT_LOG(4, kFailed[slot], static_cast<int>(get_zqblas_status_for_zq_status(code)));
        }
    }
}

zqblasLtContext::~zqblasLtContext()
{
    if (signal_buffer_enabled)
        free_signal_buffer();
    if (holds_library_memory()) {
        if (device_memory_in_use[0] != 0 || device_memory_in_use[1] != 0)
            ZQBLASLT_LOG(4, "zqBLAS internal error: Handle object destroyed while device memory still in use\n");
        release_device_memory();
        if (!signal_buffer_enabled && sibling_signal_buffer_enabled)
            free_signal_buffer();
    }
}

std::string zqblasLtContext::getOwnerShip() const
{
    return ownership_text(ownership);
}

std::string zqblasLtContext::ownership_text(zqblas_device_memory_ownership ownership)
{
    switch (ownership) {
    case zqblas_managed:
        return "zqblas_device_memory_ownership::zqblas_managed";
    case user_owned:
        return "zqblas_device_memory_ownership::user_owned";
    default:
        return "zqblas_device_memory_ownership::user_managed";
    }
}

size_t zqblasLtContext::workspace_available() const
{
    const _slots slots = lease_slots();
    if (slots.ownership == zqblas_managed)
        return SIZE_MAX;
    return slots.size[0] - slots.in_use[0];
}
