// The handle: binds the device that was current at creation, its compute
// capability and allocation granularity, the default stream, math and pointer
// modes of its calls, the signal buffer and two workspace slots with their
// ownership. Threads may share a handle: each call copies the defaults into a
// call of its own (zqblasLtCall), and the handle's workspace and signal buffer
// serve one call at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <zqblasLt.h>

// Who owns the workspace slots, and whether the library may grow them.
enum zqblas_device_memory_ownership : int32_t {
    zqblas_managed = 0,  // library memory, grown on demand: the workspace is unlimited
    user_managed = 1,    // library memory of a fixed size
    user_owned = 2,      // the caller's workspace, never freed by the library
};

class zqblasLtCall;

struct zqblasLtContext {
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
        size_t* in_use;  // the counters of the slots the lease came from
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

    // Throws the mapped status (zqblasStatus_t) when a runtime call fails, and
    // ZQBLAS_STATUS_ALLOC_FAILED when the device has no memory left for it;
    // what it allocated before is given back.
    ZQBLASLT_EXPORT explicit zqblasLtContext(bool with_mem);
    ZQBLASLT_EXPORT virtual ~zqblasLtContext();
    zqblasLtContext(const zqblasLtContext&) = delete;
    zqblasLtContext& operator=(const zqblasLtContext&) = delete;

    ZQBLASLT_EXPORT void load_module();
    ZQBLASLT_EXPORT zqblasStatus_t set_workspace(void* ptr, size_t size);
    ZQBLASLT_EXPORT zqblasStatus_t free_existing_device_memory();
    ZQBLASLT_EXPORT zqblasStatus_t set_device_memory_size(size_t size);
    ZQBLASLT_EXPORT std::string getOwnerShip() const;
    static std::string ownership_text(zqblas_device_memory_ownership ownership);
    // True when slot `index` has `bytes` free, after growing it if the ownership allows.
    ZQBLASLT_EXPORT bool device_allocator(size_t bytes, int index);

    // Bytes the GEMM paths may lease: unlimited while the library manages the memory.
    size_t workspace_available() const;

    // The settings of the call that the calling thread is making with this
    // handle; outside a call, the handle's defaults. The setters change only
    // the current call (the defaults outside a call).
    ZQstream_st* call_stream() const;
    int32_t call_pointer_mode() const;
    zqblasMath_t call_math_mode() const;
    void set_call_stream(ZQstream_st* value);
    void set_call_pointer_mode(int32_t value);
    void set_call_math_mode(zqblasMath_t value);

    // The signal buffer, held by the current call until it ends.
    void* call_signal_buffer() const;

    // The defaults that every call copies when it starts. Read and written
    // through the accessors above, which lock `settings_mutex`.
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
    friend class zqblasLtCall;

    // The calling thread's innermost call with this handle, or null.
    zqblasLtCall* current_call() const;

    // The slots that serve the current call's leases: the call's own
    // workspace, else the handle's, held by the call until it ends.
    struct _slots {
        void** memory;
        size_t* size;
        size_t* in_use;
        zqblas_device_memory_ownership ownership;
    };
    _slots lease_slots() const;
    // Makes the current call (if any) the holder of the handle's workspace
    // and signal buffer.
    void hold_resources() const;
    // Locks the handle's workspace for a change of it, unless the calling
    // thread's call already holds it.
    std::unique_lock<std::mutex> lock_resources_for_change() const;

    mutable std::mutex settings_mutex;
    // Serialises the calls that use the handle's workspace or signal buffer;
    // `resources_stream` is the stream of the last call that used them, whose
    // work the next call on another stream waits for.
    mutable std::mutex resources_mutex;
    mutable ZQstream_st* resources_stream = nullptr;
    mutable bool resources_used = false;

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

// One call made with a handle, from its entry to its return: made current for
// the calling thread for its scope, it holds the call's stream, pointer and
// math modes (copied from the handle's defaults) and, for a zqblasLtMatmul with
// a workspace, that workspace. A call made inside another call of the same
// handle on the same thread starts from the outer call's state instead, and
// its changes end with it. A null handle makes no call.
class zqblasLtCall {
public:
    explicit zqblasLtCall(zqblasLtContext* handle);
    ~zqblasLtCall();
    zqblasLtCall(const zqblasLtCall&) = delete;
    zqblasLtCall& operator=(const zqblasLtCall&) = delete;

    // Serves this call's leases from `size` bytes at `ptr` (both non-zero)
    // instead of the handle's workspace; the buffer is not kept after the call.
    void install_workspace(void* ptr, size_t size);

private:
    friend struct zqblasLtContext;

    zqblasLtContext* handle_ = nullptr;
    zqblasLtCall* outer_ = nullptr;  // the thread's call that was current before
    ZQstream_st* stream_ = nullptr;
    int32_t pointer_mode_ = ZQBLAS_POINTER_MODE_HOST;
    zqblasMath_t math_mode_ = ZQBLAS_DEFAULT_MATH;
    bool own_workspace_ = false;
    void* memory_[2] = {nullptr, nullptr};
    size_t size_[2] = {0, 0};
    size_t in_use_[2] = {0, 0};
    std::unique_lock<std::mutex> resources_;
};

// A setting of the current call changed for a scope and put back after it,
// also when an exception leaves the scope.
template <class T, T (zqblasLtContext::*Get)() const, void (zqblasLtContext::*Set)(T)>
class zqblasLtScopedCallSetting {
public:
    zqblasLtScopedCallSetting(zqblasLtContext* handle, T value) : handle_(handle), saved_((handle->*Get)())
    {
        (handle_->*Set)(value);
    }
    ~zqblasLtScopedCallSetting() { (handle_->*Set)(saved_); }
    zqblasLtScopedCallSetting(const zqblasLtScopedCallSetting&) = delete;
    zqblasLtScopedCallSetting& operator=(const zqblasLtScopedCallSetting&) = delete;

private:
    zqblasLtContext* handle_;
    T saved_;
};

// Host pointer mode for a scope: scalars that were copied to the host.
struct zqblasLtHostPointerModeScope
    : zqblasLtScopedCallSetting<int32_t, &zqblasLtContext::call_pointer_mode, &zqblasLtContext::set_call_pointer_mode> {
    explicit zqblasLtHostPointerModeScope(zqblasLtContext* handle)
        : zqblasLtScopedCallSetting(handle, ZQBLAS_POINTER_MODE_HOST)
    {
    }
};

// Math mode 3 (single precision computed as tf32) for a scope.
struct zqblasLtTf32MathModeScope
    : zqblasLtScopedCallSetting<zqblasMath_t, &zqblasLtContext::call_math_mode, &zqblasLtContext::set_call_math_mode> {
    explicit zqblasLtTf32MathModeScope(zqblasLtContext* handle)
        : zqblasLtScopedCallSetting(handle, ZQBLAS_TF32_TENSOR_OP_MATH)
    {
    }
};

// Default workspace size for the next handle with memory that this thread creates.
extern thread_local size_t t_zqblas_device_malloc_default_memory_size;
