// The exported handle functions.
#include <memory>
#include <new>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "context/handle_stream.h"

namespace {

// The creating functions are called from C: a failed construction is answered
// by its status with the out-handle null, never by an exception, which would
// end the caller's program. The constructor gives back what it allocated.
// Running out of memory, on the device or on the host, is an allocation failure.
zqblasStatus_t create_handle(zqblasLtHandle_t* handle, bool with_mem)
{
    if (handle == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    *handle = nullptr;
    try {
        *handle = std::make_unique<zqblasLtContext>(with_mem).release();
        return ZQBLAS_STATUS_SUCCESS;
    } catch (const std::bad_alloc&) {
        return ZQBLAS_STATUS_ALLOC_FAILED;
    } catch (...) {
        return exception_to_zqblas_status();
    }
}

bool is_valid_math_mode(zqblasMath_t mode)
{
    switch (mode) {
    case ZQBLAS_DEFAULT_MATH:
    case ZQBLAS_TENSOR_OP_MATH:
    case ZQBLAS_PEDANTIC_MATH:
    case ZQBLAS_TF32_TENSOR_OP_MATH:
    case ZQBLAS_MATH_DISALLOW_REDUCED_PRECISION_REDUCTION:
        return true;
    }
    return false;
}

bool is_valid_pointer_mode(zqblasPointerMode_t mode)
{
    return mode == ZQBLAS_POINTER_MODE_HOST || mode == ZQBLAS_POINTER_MODE_DEVICE;
}

// The math and pointer modes are read and set alike: through the accessors of
// the current call, which copied the handle's default when it started.
template <class Mode, class Stored>
zqblasStatus_t get_mode(zqblasLtHandle_t handle, Mode* mode, Stored (zqblasLtContext::*get)() const)
{
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    if (mode == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    *mode = static_cast<Mode>((handle->*get)());
    return ZQBLAS_STATUS_SUCCESS;
}

template <class Mode, class Stored>
zqblasStatus_t set_mode(zqblasLtHandle_t handle, Mode mode, bool (*valid)(Mode),
                        void (zqblasLtContext::*set)(Stored))
{
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    if (!valid(mode))
        return ZQBLAS_STATUS_INVALID_VALUE;
    (handle->*set)(mode);
    return ZQBLAS_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtCreate(zqblasLtHandle_t* handle)
{
    return create_handle(handle, false);
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtDestroy(zqblasLtHandle_t handle)
{
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    std::unique_ptr<zqblasLtContext>{handle}.reset();
    return ZQBLAS_STATUS_SUCCESS;
}

// Like the math mode, the pointer mode set here is the default that each call
// copies when it starts; a call in progress keeps the mode it started with.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtGetPointerMode(zqblasLtHandle_t handle, zqblasPointerMode_t* mode)
{
    return get_mode(handle, mode, &zqblasLtContext::call_pointer_mode);
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtSetPointerMode(zqblasLtHandle_t handle, zqblasPointerMode_t mode)
{
    return set_mode(handle, mode, is_valid_pointer_mode, &zqblasLtContext::set_call_pointer_mode);
}

}  // extern "C"

ZQBLASLT_EXPORT zqblasStatus_t zqblasCreateWithoutMem(zqblasLtHandle_t* handle)
{
    return create_handle(handle, false);
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtCreateWithMem(zqblasLtHandle_t* handle)
{
    return create_handle(handle, true);
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtGetMathMode(zqblasLtHandle_t handle, zqblasMath_t* mode)
{
    return get_mode(handle, mode, &zqblasLtContext::call_math_mode);
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtSetMathMode(zqblasLtHandle_t handle, zqblasMath_t mode)
{
    return set_mode(handle, mode, is_valid_math_mode, &zqblasLtContext::set_call_math_mode);
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtSetStream(zqblasLtHandle_t handle, zqStream_t stream)
{
    return zqblaslt::set_handle_stream(handle, stream);
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtSetWorkspace(zqblasLtHandle_t handle, void* workspace,
                                                    size_t workspaceSizeInBytes)
{
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    if (workspace == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    return handle->set_workspace(workspace, workspaceSizeInBytes);
}

ZQBLASLT_EXPORT void zqblaslt_device_malloc_set_default_memory_size(size_t size)
{
    t_zqblas_device_malloc_default_memory_size = size;
}
