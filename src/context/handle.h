// The handle: binds the device that was current at creation, its compute
// capability and allocation granularity, the stream of all work, the math and
// pointer modes, the signal buffer and two workspace slots with their ownership.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zqblasLt.h>

// Who owns the workspace slots, and whether the library may grow them.
enum zqblas_device_memory_ownership : int32_t {
    zqblas_managed = 0,  // library memory, grown on demand: the workspace is unlimited
    user_managed = 1,    // library memory of a fixed size
    user_owned = 2,      // the caller's workspace, never freed by the library
};

struct ZQBLASLT_EXPORT zqblasLtContext {
    // Makes the handle's device current for a scope and restores the caller's
    // device after it. Runtime errors of both switches are ignored.
    struct _zqblas_saved_device_id {
        int handle_device;
        int previous_device = -1;
        explicit _zqblas_saved_device_id(int device);
        ~_zqblas_saved_device_id();
        _zqblas_saved_device_id(const _zqblas_saved_device_id&) = delete;
        _zqblas_saved_device_id& operator=(const _zqblas_saved_device_id&) = delete;
    };

    // A workspace lease: bytes carved off the top of slot 0 (else slot 1) in
    // 128-byte shares, given back on destruction. Leases of a slot form a stack
    // and must end in the reverse order of their creation. Use `pointers[0]`
    // only when `success` is set.
    struct ZQBLASLT_EXPORT _device_malloc {
        zqblasLtContext* handle;
        size_t prev_in_use[2];
        size_t size[2];
        bool success;
        std::vector<void*> pointers;

        _device_malloc(zqblasLtContext* handle, size_t bytes);
        ~_device_malloc();
        _device_malloc(const _device_malloc&) = delete;
        _device_malloc& operator=(const _device_malloc&) = delete;

        std::vector<void*> allocate_pointers(size_t bytes);
    };

    // A caller's workspace installed for the length of one call: leases are
    // served from it (and only from it) while the object lives, and its end
    // gives the handle back the slots, counters and ownership it had. The
    // handle's own memory is neither freed nor used meanwhile, and the caller's
    // buffer is never kept beyond the call, so that a later call cannot run on
    // a buffer its owner has freed since.
    class _call_workspace {
    public:
        explicit _call_workspace(zqblasLtContext& handle) : handle_(handle) {}
        ~_call_workspace();
        _call_workspace(const _call_workspace&) = delete;
        _call_workspace& operator=(const _call_workspace&) = delete;

        // Installs `size` bytes at `ptr` (both non-zero) as a user_owned slot 0.
        void install(void* ptr, size_t size);

    private:
        zqblasLtContext& handle_;
        bool installed_ = false;
        void* memory_[2] = {nullptr, nullptr};
        size_t size_[2] = {0, 0};
        size_t in_use_[2] = {0, 0};
        zqblas_device_memory_ownership ownership_ = user_owned;
    };

    // Throws the mapped status (zqblasStatus_t) when a runtime call fails, and
    // ZQBLAS_STATUS_ALLOC_FAILED when the device has no memory left for it;
    // what it allocated before is given back.
    explicit zqblasLtContext(bool with_mem);
    virtual ~zqblasLtContext();
    zqblasLtContext(const zqblasLtContext&) = delete;
    zqblasLtContext& operator=(const zqblasLtContext&) = delete;

    void load_module();
    zqblasStatus_t set_workspace(void* ptr, size_t size);
    zqblasStatus_t free_existing_device_memory();
    zqblasStatus_t set_device_memory_size(size_t size);
    std::string getOwnerShip() const;
    // True when slot `index` has `bytes` free, after growing it if the ownership allows.
    bool device_allocator(size_t bytes, int index);

    // Bytes the GEMM paths may lease: unlimited while the library manages the memory.
    size_t workspace_available() const;

    int32_t pointer_mode = ZQBLAS_POINTER_MODE_HOST;
    zqblasMath_t math_mode = ZQBLAS_DEFAULT_MATH;
    ZQstream_st* stream = nullptr;
    void* signal_buffer = nullptr;
    bool signal_buffer_enabled = true;
    bool sibling_signal_buffer_enabled = true;
    bool with_mem;
    void* device_memory[2] = {nullptr, nullptr};
    size_t device_memory_size[2] = {0, 0};
    size_t device_memory_in_use[2] = {0, 0};
    bool is_size_query = false;
    // A handle without memory has no workspace of its own until one is installed.
    zqblas_device_memory_ownership ownership = user_owned;
    int device_id = 0;
    int cc_major = 0;
    int cc_minor = 0;
    size_t page_size = 0;
    int device_property_value = 0;  // compute units of the device

private:
    void allocate_signal_buffer(int malloc_line, int memset_line);
    void allocate_default_device_memory();
    void release_device_memory() noexcept;
    void free_signal_buffer() noexcept;
    // Whether the slots are this handle's to free before replacing them: always
    // for a handle with memory; for one without, only once the library has
    // allocated memory into them (a memory size or growth), which would
    // otherwise be lost.
    bool holds_library_memory() const
    {
        return with_mem || (ownership != user_owned && (device_memory[0] != nullptr || device_memory[1] != nullptr));
    }
};

// Default workspace size for the next handle with memory that this thread creates.
extern thread_local size_t t_zqblas_device_malloc_default_memory_size;
