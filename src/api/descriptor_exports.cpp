// The exported C functions of the matrix layout, matmul descriptor and matmul
// preference: each answers a null first argument itself, then calls the
// internal operation; the guarded ones turn an escaping exception into a status.
#include "common/status.h"
#include "context/handle.h"
#include "context/matmul_desc.h"
#include "context/matmul_preference.h"
#include "context/matrix_layout.h"
#include "transform/matrix_transform.h"

using zqblaslt::guarded;
using zqblaslt::impl;

namespace {

// Public handle <-> internal record for the out-pointers of the create functions.
template <typename Record, typename Handle>
Record** out_record(Handle* out)
{
    // The cast only reinterprets the address, so the pointer that a create operation stores
    // through it lands directly in the caller's handle variable. That holds as long as Handle is
    // itself a pointer type with the same representation as Record*. Record cannot be deduced from
    // the argument, which is why callers spell it out and leave Handle to deduction.
    return reinterpret_cast<Record**>(out);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- matrix layout
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixLayoutCreate(zqblasLtMatrixLayout_t* matLayout, tovaDataType_t type,
                                                          uint64_t rows, uint64_t cols, int64_t ld)
{
    // The test is on the address of the caller's variable, not on a handle, because the create
    // operation delivers its result through that address. It comes before the cast and the guard,
    // so a null address never reaches the internal operation. The type, rows, cols and ld values
    // are passed on untested.
    if (matLayout == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    return guarded([&] {
        return zqblaslt_impl_matrix_layout_create(out_record<_zqblaslt_impl_matrix_layout>(matLayout), type, rows,
                                                  cols, ld);
    });
}

// Init takes the handle itself rather than its address, so it works on a record the caller already
// has and gives back nothing but the status.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixLayoutInit(zqblasLtMatrixLayout_t matLayout, tovaDataType_t type,
                                                        uint64_t rows, uint64_t cols, int64_t ld)
{
    if (matLayout == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    // This call is not wrapped in guarded, so the internal init has to report failure through its
    // status: an exception would not be converted here. The same holds for the descriptor and
    // preference init functions below.
    return zqblaslt_impl_matrix_layout_init(impl(matLayout), type, rows, cols, ld);
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixLayoutDestroy(zqblasLtMatrixLayout_t matLayout)
{
    // A null handle is an error here, not a no-op as with free, so cleanup code that may hold a
    // handle it never created gets ZQBLAS_STATUS_INVALID_VALUE back.
    if (matLayout == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    // The handle came by value, so this function cannot reset the caller's variable: it keeps its
    // old value after the call.
    return guarded([&] { return zqblaslt_impl_matrix_layout_destory(impl(matLayout)); });
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixLayoutSetAttribute(zqblasLtMatrixLayout_t matLayout,
                                                                zqblasLtMatrixLayoutAttribute_t attr,
                                                                const void* buf, size_t sizeInBytes)
{
    if (matLayout == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    // The attribute, buffer and size go on unexamined. Which size fits which attribute is left to
    // the internal operation, so a new attribute needs no change in this function.
    return guarded([&] { return zqblaslt_impl_matrix_layout_set_attribute(impl(matLayout), attr, buf, sizeInBytes); });
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixLayoutGetAttribute(zqblasLtMatrixLayout_t matLayout,
                                                                zqblasLtMatrixLayoutAttribute_t attr, void* buf,
                                                                size_t sizeInBytes, size_t* sizeWritten)
{
    if (matLayout == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    return guarded([&] {
        // Only the layout handle is answered here; buf and sizeWritten are forwarded as given,
        // null ones included.
        return zqblaslt_impl_matrix_layout_get_attribute(impl(matLayout), attr, buf, sizeInBytes, sizeWritten);
    });
}

// ---------------------------------------------------------------- matmul descriptor
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulDescCreate(zqblasLtMatmulDesc_t* matmulDesc,
                                                        zqblasComputeType_t computeType, tovaDataType_t scaleType)
{
    if (matmulDesc == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    return guarded([&] {
        // The record type named here has to be the one that impl() yields for the same handle type
        // in the functions below. Otherwise create and the later calls would disagree about what
        // the handle points to.
        return zqblaslt_matmul_desc_create(out_record<_zqblaslt_impl_matmul_desc>(matmulDesc), computeType,
                                           scaleType);
    });
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulDescInit(zqblasLtMatmulDesc_t matmulDesc,
                                                      zqblasComputeType_t computeType, tovaDataType_t scaleType)
{
    if (matmulDesc == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    return zqblaslt_matmul_desc_init(impl(matmulDesc), computeType, scaleType);
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulDescDestroy(zqblasLtMatmulDesc_t matmulDesc)
{
    if (matmulDesc == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    return guarded([&] { return zqblaslt_matmul_desc_destroy(impl(matmulDesc)); });
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulDescSetAttribute(zqblasLtMatmulDesc_t matmulDesc,
                                                              zqblasLtMatmulDescAttributes_t attr, const void* buf,
                                                              size_t sizeInBytes)
{
    if (matmulDesc == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    return guarded([&] { return zqblaslt_matmul_desc_set_attribute(impl(matmulDesc), attr, buf, sizeInBytes); });
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulDescGetAttribute(zqblasLtMatmulDesc_t matmulDesc,
                                                              zqblasLtMatmulDescAttributes_t attr, void* buf,
                                                              size_t sizeInBytes, size_t* sizeWritten)
{
    if (matmulDesc == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    return guarded([&] {
        // The attribute's value and its size leave through the two out-pointers, and the return
        // value carries nothing but the status. A caller should therefore look at the status
        // before it reads either of them.
        return zqblaslt_matmul_desc_get_attribute(impl(matmulDesc), attr, buf, sizeInBytes, sizeWritten);
    });
}

// ---------------------------------------------------------------- matmul preference
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulPreferenceCreate(zqblasLtMatmulPreference_t* pref)
{
    if (pref == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    // This create takes no settings, unlike the layout's and the descriptor's, so the starting
    // values come from the internal operation alone and the caller changes them afterwards through
    // the attribute setter.
    return guarded([&] { return zqblaslt_matmul_preference_create(out_record<_zqblaslt_impl_matmul_preference>(pref)); });
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulPreferenceInit(zqblasLtMatmulPreference_t pref)
{
    if (pref == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    return zqblaslt_matmul_preference_init(impl(pref));
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulPreferenceDestroy(zqblasLtMatmulPreference_t pref)
{
    if (pref == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    return guarded([&] { return zqblaslt_matmul_preference_destroy(impl(pref)); });
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulPreferenceSetAttribute(zqblasLtMatmulPreference_t pref,
                                                                    zqblasLtMatmulPreferenceAttributes_t attr,
                                                                    const void* buf, size_t sizeInBytes)
{
    if (pref == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    return guarded([&] { return zqblaslt_matmul_preference_set_attribute(impl(pref), attr, buf, sizeInBytes); });
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulPreferenceGetAttribute(zqblasLtMatmulPreference_t pref,
                                                                    zqblasLtMatmulPreferenceAttributes_t attr,
                                                                    void* buf, size_t sizeInBytes,
                                                                    size_t* sizeWritten)
{
    if (pref == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    return guarded([&] {
        return zqblaslt_matmul_preference_get_attribute(impl(pref), attr, buf, sizeInBytes, sizeWritten);
    });
}

// ---------------------------------------------------------------- transform
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixTransform(zqblasLtHandle_t handle,
                                                       zqblasLtMatrixTransformDesc_t transformDesc,
                                                       const void* alpha, const void* A,
                                                       zqblasLtMatrixLayout_t Adesc, const void* beta,
                                                       const void* B, zqblasLtMatrixLayout_t Bdesc, void* C,
                                                       zqblasLtMatrixLayout_t Cdesc, zqStream_t stream)
{
    // This function makes no null test of its own: the handle, the transform descriptor and the
    // three layouts enter the guarded body as the caller gave them.
    return guarded([&] {
        // The call is opened inside the guard, so an exception thrown while opening it also
        // becomes a status. It has to be a named local: an unnamed temporary would be destroyed at
        // the end of this statement, before the transform below runs.
        const zqblasLtCall call(handle);
        return zqblaslt_matrix_transform(handle, impl(transformDesc), alpha, A, impl(Adesc), beta, B, impl(Bdesc), C,
                                         impl(Cdesc), stream);
    });
}

}  // extern "C"
