// Workspace leases and the growth of library-managed workspace slots.
#include "common/log.h"
#include "context/handle.h"

namespace {

size_t align128(size_t bytes)
{
    return (bytes + 127) / 128 * 128;
}

}  // namespace

zqblasLtContext::_device_malloc::_device_malloc(zqblasLtContext* handle, size_t bytes)
    : handle(handle), in_use(handle->lease_slots().in_use), prev_in_use{in_use[0], in_use[1]}, size{0, 0}, success(false)
{
    pointers = allocate_pointers(bytes);
}

std::vector<void*> zqblasLtContext::_device_malloc::allocate_pointers(size_t bytes)
{
    const size_t share = align128(bytes);
    size[0] = share;
    success = handle->device_allocator(share, 0);
    if (share == 0)
        return {nullptr};
    for (int slot = 0; slot < 2; ++slot) {
        if (slot == 1) {
            size[0] = 0;
            size[1] = share;
            success = handle->device_allocator(share, 1);
        }
        if (success) {
            const _slots slots = handle->lease_slots();
            void* ptr = static_cast<char*>(slots.memory[slot]) + slots.in_use[slot];
            slots.in_use[slot] += share;
            return {ptr};
        }
    }
    return {nullptr};
}

zqblasLtContext::_device_malloc::~_device_malloc()
{
    if (!success)
        return;
    for (int slot = 0; slot < 2; ++slot) {
        if (size[slot] == 0)
            continue;
        in_use[slot] -= size[slot];
        if (in_use[slot] != prev_in_use[slot])
            ZQBLASLT_LOG(4, "zqBLASLt internal error: device_malloc() RAII object not destroyed in LIFO order.\n"
                            "Objects returned by device_malloc() must be 0-sized, unsuccessfully allocated,\n"
                            "or destroyed in the reverse order that they are created.\n"
                            "device_malloc() objects cannot be assigned to unless they are 0-sized\n"
                            "or they were unsuccessfully allocated previously.\n");
    }
}

bool zqblasLtContext::device_allocator(size_t bytes, int index)
{
    const _slots slots = lease_slots();
    const size_t free_bytes = slots.size[index] - slots.in_use[index];
    if (zqblaslt::utils::log_enabled(2)) {
        const std::string owner = ownership_text(slots.ownership);
        ZQBLASLT_LOG(2,
                     "own_ship: %s, zqblas internal size needed: %.2fKB, already assigned device_memory_size: "
                     "%.2fKB, device_memory_in_use: %.2fKB with mem_index:%d\n",
                     owner.c_str(), static_cast<double>(static_cast<float>(bytes) / 1024.0f),
                     static_cast<double>(static_cast<float>(slots.size[index]) / 1024.0f),
                     static_cast<double>(static_cast<float>(slots.in_use[index]) / 1024.0f), index);
    }
    if (free_bytes >= bytes)
        return true;
    // Only the handle's own library-managed slots grow.
    if (slots.ownership != zqblas_managed)
        return false;
    if (device_memory_in_use[index] != 0) {
        ZQBLASLT_LOG(2, "zqBLAS internal error: Cannot reallocate device memory_%d while it is already in use\n",
                     index);
        return false;
    }
    // Grow by the request plus the old size, so that the next larger request
    // rarely needs another reallocation. With a stream, stay in stream order.
    _zqblas_saved_device_id guard(device_id);
    ZQstream_st* const stream = call_stream();
    const size_t new_size = bytes + device_memory_size[index];
    device_memory_size[index] = 0;
    if (device_memory[index] != nullptr) {
        const auto code = stream != nullptr ? zqFreeAsync(device_memory[index], stream) : zqFree(device_memory[index]);
        if (code != zqSuccess)
            return false;
    }
    const auto code = stream != nullptr ? zqMallocAsync(&device_memory[index], new_size, stream)
                                        : zqMalloc(&device_memory[index], new_size);
    if (code != zqSuccess) {
        device_memory[index] = nullptr;
        return false;
    }
    device_memory_size[index] = new_size;
    return true;
}
