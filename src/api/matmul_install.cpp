// Installation of a matmul's stream and workspace in its call: both serve the
// call only, so that threads sharing the handle each keep their own.
#include "api/matmul.h"
#include "api/matmul_validation.h"
#include "common/log.h"
#include "context/handle.h"

int zqblaslt_set_stream_and_workspace(zqblasLtContext* handle, void* workspace, size_t workspaceSizeInBytes,
                                      zqStream_t stream, zqblasLtCall& call)
{
    if (zqblasLtSetStream(handle, stream) != ZQBLAS_STATUS_SUCCESS) {
        ZQBLASLT_LOG(4, "failed to set stream for zqblaslt handle.\n");
        return ZQBLAS_STATUS_INTERNAL_ERROR;
    }
    ZQBLASLT_LOG(1, "success to set stream for zqblaslt handle.\n");
    if (workspace == nullptr) {
        ZQBLASLT_LOG(3, "workspace pointer is invalid, use default workspace.\n");
        return zqblaslt::kArgumentsValid;
    }
    if (workspaceSizeInBytes == 0) {
        ZQBLASLT_LOG(3, "workspaceSizeInBytes is invalid, use default workspace.\n");
        return zqblaslt::kArgumentsValid;
    }
    // For this call only: the handle keeps neither the caller's buffer nor
    // lends its own memory to the call.
    call.install_workspace(workspace, workspaceSizeInBytes);
    ZQBLASLT_LOG(1, "success to set workspace for zqblaslt handle.\n");
    return zqblaslt::kArgumentsValid;
}
