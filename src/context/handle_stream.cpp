#include "context/handle_stream.h"

#include "common/log.h"
#include "context/handle.h"

namespace zqblaslt {

zqblasStatus_t set_handle_stream(zqblasLtContext* handle, zqStream_t stream)
{
    if (handle == nullptr) {
        ZQBLASLT_LOG(2, "The handle pointer is invalid\n");
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    }
    if (stream == handle->call_stream())
        return ZQBLAS_STATUS_SUCCESS;
    int capture = zqStreamCaptureStatusNone;
    if (zqStreamIsCapturing(stream, &capture) == zqSuccess && capture == zqStreamCaptureStatusActive) {
        ZQBLASLT_LOG(2, "The Stream is Capturing.\n");
        if (stream == nullptr)
            return ZQBLAS_STATUS_NOT_INITIALIZED;
        handle->set_call_stream(stream);
        return ZQBLAS_STATUS_SUCCESS;
    }
    ZQBLASLT_LOG(2, "The Stream is not Capturing.\n");
    if (stream != nullptr && zqStreamQuery(stream) == zqErrorInvalidResourceHandle) {
        ZQBLASLT_LOG(2, "The Stream is not Capturing. Hit Error Invalid Resource.\n");
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    }
    handle->set_call_stream(stream);
    return ZQBLAS_STATUS_SUCCESS;
}

}  // namespace zqblaslt
