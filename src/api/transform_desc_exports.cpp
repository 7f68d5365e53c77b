// The transform descriptor's exported functions. They answer 0 or
// ZQBLAS_STATUS_INVALID_VALUE and log nothing.
#include "context/transform_desc.h"

#include <array>
#include <memory>
#include <new>

#include "common/status.h"
#include "context/attribute_field.h"

namespace {

using Desc = _zqblaslt_matrix_transform_desc;

// Indexed by the attribute identifier; every field is 4 bytes wide.
constexpr std::array<zqblaslt::AttributeField, 4> kFields = {
    ZQBLASLT_FIELD(Desc, scale_type),
    ZQBLASLT_FIELD(Desc, pointer_mode),
    ZQBLASLT_FIELD(Desc, transa),
    ZQBLASLT_FIELD(Desc, transb),
};
constexpr size_t kFieldSize = 4;

}  // namespace

extern "C" {

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixTransformDescCreate(zqblasLtMatrixTransformDesc_t* transformDesc,
                                                                 tovaDataType_t scaleType)
{
    if (transformDesc == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    // An allocation failure must not leave a C function: it becomes the status
    // that the other descriptor families give for it.
    return zqblaslt::guarded([&] {
        auto desc = std::make_unique<Desc>();
        desc->scale_type = scaleType;
        desc->heap = 1;
        *transformDesc = reinterpret_cast<zqblasLtMatrixTransformDesc_t>(desc.release());
        return ZQBLAS_STATUS_SUCCESS;
    });
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixTransformDescInit(zqblasLtMatrixTransformDesc_t transformDesc,
                                                               tovaDataType_t scaleType)
{
    if (transformDesc == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    Desc* desc = new (transformDesc) Desc{};
    desc->scale_type = scaleType;
    return ZQBLAS_STATUS_SUCCESS;
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixTransformDescDestroy(zqblasLtMatrixTransformDesc_t transformDesc)
{
    if (transformDesc == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    Desc* desc = zqblaslt::impl(transformDesc);
    if (desc->heap == 1)
        std::unique_ptr<Desc>{desc}.reset();
    return ZQBLAS_STATUS_SUCCESS;
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixTransformDescSetAttribute(
    zqblasLtMatrixTransformDesc_t transformDesc, zqblasLtMatrixTransformDescAttributes_t attr, const void* buf,
    size_t sizeInBytes)
{
    if (transformDesc == nullptr || buf == nullptr || sizeInBytes != kFieldSize || attr >= kFields.size())
        return ZQBLAS_STATUS_INVALID_VALUE;
    zqblaslt::store_field(*zqblaslt::impl(transformDesc), kFields[attr], buf);
    return ZQBLAS_STATUS_SUCCESS;
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatrixTransformDescGetAttribute(
    zqblasLtMatrixTransformDesc_t transformDesc, zqblasLtMatrixTransformDescAttributes_t attr, void* buf,
    size_t sizeInBytes, size_t* sizeWritten)
{
    if (transformDesc == nullptr || sizeInBytes != kFieldSize || buf == nullptr || sizeWritten == nullptr ||
        attr >= kFields.size())
        return ZQBLAS_STATUS_INVALID_VALUE;
    zqblaslt::load_field(*zqblaslt::impl(transformDesc), kFields[attr], buf);
    *sizeWritten = kFieldSize;
    return ZQBLAS_STATUS_SUCCESS;
}

}  // extern "C"
