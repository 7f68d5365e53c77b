// Installing, freeing and resizing the handle's workspace slots.
#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"

namespace {

constexpr size_t kRecommendedWorkspaceBytes = 33554432;

size_t align128(size_t bytes)
{
    return (bytes + 127) / 128 * 128;
}

}  // namespace

zqblasStatus_t zqblasLtContext::set_workspace(void* ptr, size_t size)
{
    return zqblaslt::guarded([&] {
        const auto resources = lock_resources_for_change();
        _zqblas_saved_device_id guard(device_id);
        ZQBLASLT_LOG(2, "set_workspace is called ! user allocated size: %dB = %fMB\n", static_cast<int>(size),
                     static_cast<double>(static_cast<float>(size) / 1048576.0f));
        const bool installs = ptr != nullptr && size != 0;
        if (installs && holds_library_memory()) {
            if (const auto status = free_existing_device_memory(); status != ZQBLAS_STATUS_SUCCESS) {
                ZQBLASLT_LOG(4, "failed to free existing device memory, status: %d\n", static_cast<int>(status));
                return status;
            }
        }
        if (installs) {
            ownership = user_owned;
            device_memory_size[0] = size;
            device_memory[0] = ptr;
        }
        if (size < kRecommendedWorkspaceBytes)
            ZQBLASLT_LOG(3,
                         "For optimal performance in most problem sizes, it is recommended to set the workspace "
                         "size to %dMB.\n",
                         32);
        return ZQBLAS_STATUS_SUCCESS;
    });
}

zqblasStatus_t zqblasLtContext::free_existing_device_memory()
{
    if (device_memory_in_use[0] != 0 || device_memory_in_use[1] != 0) {
        ZQBLASLT_LOG(4, "device_memory is in use\n");
        return ZQBLAS_STATUS_INTERNAL_ERROR;
    }
    if (ownership != user_owned) {
        if (device_memory[0] == nullptr) {
            ZQBLASLT_LOG(4, "device_memory is nullptr and not user owned\n");
            return ZQBLAS_STATUS_INTERNAL_ERROR;
        }
        // Call-site numbers of the log line: slot 0 sync/stream-ordered, slot 1 sync/stream-ordered.
        static constexpr int kLines[2][2] = {{323, 325}, {329, 331}};
        ZQstream_st* const stream = call_stream();
        for (int slot = 0; slot < 2; ++slot) {
            if (device_memory[slot] == nullptr)
                continue;
            const auto code = stream != nullptr ? zqFreeAsync(device_memory[slot], stream) : zqFree(device_memory[slot]);
            if (code != zqSuccess) {
                zqblaslt::log_runtime_error(code, "free_existing_device_memory", kLines[slot][stream != nullptr]);
                return get_zqblas_status_for_zq_status(code);
            }
            // A freed slot must not be freed again by a later attempt or the
            // destructor, nor serve a lease from its old base.
            device_memory[slot] = nullptr;
            device_memory_size[slot] = 0;
        }
    }
    device_memory[0] = device_memory[1] = nullptr;
    device_memory_size[0] = device_memory_size[1] = 0;
    ownership = zqblas_managed;
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t zqblasLtContext::set_device_memory_size(size_t size)
{
    return zqblaslt::guarded([&] {
        const auto resources = lock_resources_for_change();
        _zqblas_saved_device_id guard(device_id);
        ZQstream_st* const stream = call_stream();
        if (holds_library_memory()) {
            if (const auto status = free_existing_device_memory(); status != ZQBLAS_STATUS_SUCCESS)
                return status;
        }
        if (size == 0)
            return ZQBLAS_STATUS_SUCCESS;
        const size_t aligned = align128(size);
        const auto code = stream != nullptr ? zqMallocAsync(&device_memory[0], aligned, stream)
                                            : zqMalloc(&device_memory[0], aligned);
        if (code != zqSuccess) {
            device_memory[0] = nullptr;
            return get_zqblas_status_for_zq_status(code);
        }
        device_memory_size[0] = aligned;
        ownership = user_managed;
        return ZQBLAS_STATUS_SUCCESS;
    });
}
