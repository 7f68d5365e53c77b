// zqblasLtMatmul: the exported product. The pointer and type checks run here;
// everything after them is the decision procedure of zqblaslt_matmul_impl.
#include <string>

#include "api/matmul.h"
#include "api/matmul_validation.h"
#include "common/log.h"
#include "common/status.h"
#include "common/text_forms.h"
#include "context/descriptor_text.h"
#include "context/matmul_desc.h"
#include "context/matrix_layout.h"

// Works as a chain of early returns in which each check makes the next one possible, and the first
// failure decides the status. Nothing is computed here, so a call refused by these checks leaves D
// untouched.
zqblasStatus_t zqblaslt_matmul(zqblasLtContext* handle, _zqblaslt_impl_matmul_desc* desc, const void* alpha,
                               const void* A, _zqblaslt_impl_matrix_layout* Adesc, const void* B,
                               _zqblaslt_impl_matrix_layout* Bdesc, const void* beta, const void* C,
                               _zqblaslt_impl_matrix_layout* Cdesc, void* D, _zqblaslt_impl_matrix_layout* Ddesc,
                               const zqblasLtMatmulAlgo_t* algo, void* workspace, size_t workspaceSizeInBytes,
                               zqStream_t stream)
{
    // A null handle has a status of its own, NOT_INITIALIZED; the other null pointers below answer
    // INVALID_VALUE.
    if (handle == nullptr) {
        ZQBLASLT_LOG(4, "invalid handle pointer\n");
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    }
    // Must come before the reads of desc->epilogue and Cdesc->type and before the layouts are
    // dereferenced for the order check.
    if (desc == nullptr || Adesc == nullptr || Bdesc == nullptr || Cdesc == nullptr || Ddesc == nullptr) {
        ZQBLASLT_LOG(4,
                     "invalid matmul_descr or matrix_layout pointer, matmul_descr(%p), matA(%p), matB(%p), "
                     "matC(%p), matD(%p)\n",
                     static_cast<void*>(desc), static_cast<void*>(Adesc), static_cast<void*>(Bdesc),
                     static_cast<void*>(Cdesc), static_cast<void*>(Ddesc));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // Stricter than zqblaslt_matmul_valid_args, which lets A, B and alpha be null when k is 0:
    // here a null A is refused whatever the sizes are.
    if (alpha == nullptr || beta == nullptr || A == nullptr || B == nullptr || C == nullptr || D == nullptr) {
        ZQBLASLT_LOG(4, "invalid scalar or matrix input pointer, alpha(%p), beta(%p), A(%p), B(%p), C(%p), D(%p)\n",
                     alpha, beta, A, B, C, static_cast<const void*>(D));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // Only a null pointer with a nonzero size is refused. Null with size 0 passes, and
    // zqblaslt_set_stream_and_workspace treats that pair as a request for the default workspace;
    // null with size 1024 stops here.
    if (workspace == nullptr && workspaceSizeInBytes != 0) {
        ZQBLASLT_LOG(4, "invalid workspace pointer\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    ZQBLASLT_LOG(2, "epilogue: %d\n", static_cast<int>(desc->epilogue));
    // Tests only that the epilogue has a row in the epilogue table. Whether it has a launcher, and
    // kernels for the data types, is decided later.
    if (!isValidEpilogue(desc->epilogue)) {
        ZQBLASLT_LOG(4, "invalid epilogue\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // Only logged: both cases go on. The generic path later refuses C != D, and
    // check_matmul_layouts demands equal layouts when C == D.
    if (C == D)
        ZQBLASLT_LOG(2, "C == D, this is inplace gemm\n");
    else
        ZQBLASLT_LOG(2, "C != D, this is out-of-place gemm\n");
    // Required out of place too. Later steps rely on it: zqblaslt_matmul_generic, for one, writes
    // D with C's type.
    if (Cdesc->type != Ddesc->type) {
        ZQBLASLT_LOG(4, "invalid matrix datatype, matC->type(%d), matD->type(%d)\n", static_cast<int>(Cdesc->type),
                     static_cast<int>(Ddesc->type));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (const auto status = zqblaslt_check_layout_orders(*Adesc, *Bdesc, *Cdesc, *Ddesc);
        status != ZQBLAS_STATUS_SUCCESS)
        return status;
    // The guard keeps the four layout strings from being built when level 2 is off.
    if (zqblaslt::utils::log_enabled(2)) {
        ZQBLASLT_LOG(2, "matA(%s), matB(%s), matC(%s), matD(%s)\n", zqblaslt_impl_matrix_layout_to_string(*Adesc).c_str(),
                     zqblaslt_impl_matrix_layout_to_string(*Bdesc).c_str(),
                     zqblaslt_impl_matrix_layout_to_string(*Cdesc).c_str(),
                     zqblaslt_impl_matrix_layout_to_string(*Ddesc).c_str());
    }
    // The order changes here: matrices first, then layouts, then alpha and beta. The inputs are
    // all const void*, so the compiler would not notice two of them swapped.
    return zqblaslt_matmul_impl(handle, desc, A, B, C, D, Adesc, Bdesc, Cdesc, Ddesc, alpha, beta, algo, workspace,
                                workspaceSizeInBytes, stream);
}

extern "C" ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmul(zqblasLtHandle_t handle, zqblasLtMatmulDesc_t computeDesc,
                                                         const void* alpha, const void* A,
                                                         zqblasLtMatrixLayout_t Adesc, const void* B,
                                                         zqblasLtMatrixLayout_t Bdesc, const void* beta,
                                                         const void* C, zqblasLtMatrixLayout_t Cdesc, void* D,
                                                         zqblasLtMatrixLayout_t Ddesc,
                                                         const zqblasLtMatmulAlgo_t* algo, void* workspace,
                                                         size_t workspaceSizeInBytes, zqStream_t stream)
{
    using zqblaslt::impl;
    // The impl conversions sit inside the lambda, so they run under guarded as well. Their results
    // are what zqblaslt_matmul checks for null.
    return zqblaslt::guarded([&] {
        return zqblaslt_matmul(handle, impl(computeDesc), alpha, A, impl(Adesc), B, impl(Bdesc), beta, C,
                               impl(Cdesc), D, impl(Ddesc), algo, workspace, workspaceSizeInBytes, stream);
    });
}
