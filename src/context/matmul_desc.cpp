#include "context/matmul_desc.h"

#include <memory>
#include <new>

#include "common/log.h"
#include "common/text_forms.h"
#include "context/attribute_field.h"
#include "context/matmul_desc_fields.h"

namespace {

using Desc = _zqblaslt_impl_matmul_desc;

bool is_accepted_compute_type(zqblasComputeType_t type)
{
    switch (type) {
    case ZQBLAS_COMPUTE_16F:
    case ZQBLAS_COMPUTE_16F_PEDANTIC:
    case ZQBLAS_COMPUTE_32F:
    case ZQBLAS_COMPUTE_32F_PEDANTIC:
    case ZQBLAS_COMPUTE_64F:
    case ZQBLAS_COMPUTE_64F_PEDANTIC:
    case ZQBLAS_COMPUTE_32I:
    case ZQBLAS_COMPUTE_32I_PEDANTIC:
    case ZQBLAS_COMPUTE_32F_FAST_16F:
    case ZQBLAS_COMPUTE_32F_FAST_16BF:
    case ZQBLAS_COMPUTE_32F_FAST_TF32:
        return true;
    }
    return false;
}

bool is_accepted_scale_type(tovaDataType_t type)
{
    switch (type) {
    case R_32F:
    case R_64F:
    case R_16F:
    case C_32F:
    case C_64F:
    case R_32I:
        return true;
    default:
        return false;
    }
}

// Checks the two types alone (not their pairing) and logs a refusal.
zqblasStatus_t check_types(zqblasComputeType_t computeType, tovaDataType_t scaleType)
{
    if (!is_accepted_compute_type(computeType)) {
        ZQBLASLT_LOG(4, "invalid compute type: %d\n", static_cast<int>(computeType));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (!is_accepted_scale_type(scaleType)) {
        ZQBLASLT_LOG(4, "invalid scale type: %d\n", static_cast<int>(scaleType));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    return ZQBLAS_STATUS_SUCCESS;
}

void fill(Desc& desc, zqblasComputeType_t computeType, tovaDataType_t scaleType, uint8_t heap)
{
    desc = Desc{};
    desc.compute_type = computeType;
    desc.scale_type = scaleType;
    desc.heap = heap;
}

}  // namespace

zqblasStatus_t zqblaslt_matmul_desc_create(Desc** matmulDesc, zqblasComputeType_t computeType,
                                           tovaDataType_t scaleType)
{
    ZQBLASLT_LOG(1, "[creat]computeType: %s, scaleType: %s\n", zqblaslt_compute_type_to_string(computeType),
                 tovaDataType_to_string(scaleType));
    if (matmulDesc == nullptr) {
        ZQBLASLT_LOG(4, "invalid matmulDescr pointer: %p\n", static_cast<void*>(matmulDesc));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    *matmulDesc = nullptr;
    if (const auto status = check_types(computeType, scaleType); status != ZQBLAS_STATUS_SUCCESS)
        return status;
    auto desc = std::make_unique<Desc>();
    fill(*desc, computeType, scaleType, 1);
    *matmulDesc = desc.release();
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t zqblaslt_matmul_desc_init(Desc* matmulDesc, zqblasComputeType_t computeType, tovaDataType_t scaleType)
{
    ZQBLASLT_LOG(1, "[init]computeType: %s, scaleType: %s\n", zqblaslt_compute_type_to_string(computeType),
                 tovaDataType_to_string(scaleType));
    if (matmulDesc == nullptr) {
        ZQBLASLT_LOG(4, "invalid matmulDescr pointer: %p\n", static_cast<void*>(matmulDesc));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (const auto status = check_types(computeType, scaleType); status != ZQBLAS_STATUS_SUCCESS)
        return status;
    // The caller's storage may hold anything: begin a fresh record's lifetime in it.
    fill(*new (matmulDesc) Desc, computeType, scaleType, 0);
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t zqblaslt_matmul_desc_destroy(Desc* matmulDesc)
{
    if (matmulDesc == nullptr) {
        ZQBLASLT_LOG(4, "invalid matmulDescr pointer:%p \n", static_cast<void*>(matmulDesc));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    ZQBLASLT_LOG(1, "matmulDesc[destroy].\n");
    if (matmulDesc->heap == 1)
        std::unique_ptr<Desc>{matmulDesc}.reset();
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t zqblaslt_matmul_desc_set_attribute(Desc* matmulDesc, zqblasLtMatmulDescAttributes_t attr,
                                                  const void* buf, size_t sizeInBytes)
{
    if (matmulDesc == nullptr) {
        ZQBLASLT_LOG(4, "invalid matmulDescr pointer: %p\n", static_cast<void*>(matmulDesc));
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    }
    if (const auto status = zqblaslt::check_set_buffer(buf, sizeInBytes); status != ZQBLAS_STATUS_SUCCESS)
        return status;
    const auto* entry = zqblaslt::find_matmul_desc_field(attr);
    if (entry == nullptr) {
        ZQBLASLT_LOG(4, "invalid attribute: %d\n", static_cast<int>(attr));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (sizeInBytes < entry->field.size) {
        ZQBLASLT_LOG(4, entry->set_msg, static_cast<unsigned>(sizeInBytes));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    zqblaslt::store_field(*matmulDesc, entry->field, buf);
    ZQBLASLT_LOG(1, "[set]attr: %s, sizeInBytes: %u\n", entry->name, static_cast<unsigned>(sizeInBytes));
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t zqblaslt_matmul_desc_get_attribute(Desc* matmulDesc, zqblasLtMatmulDescAttributes_t attr, void* buf,
                                                  size_t sizeInBytes, size_t* sizeWritten)
{
    if (matmulDesc == nullptr) {
        ZQBLASLT_LOG(4, "invalid matmulDescr pointer: %p\n", static_cast<void*>(matmulDesc));
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    }
    if (sizeInBytes == 0 && sizeWritten == nullptr) {
        ZQBLASLT_LOG(4, "invalid pointer: sizeWritten can't be nullptr if sizeInBytes is 0");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (sizeInBytes != 0 && buf == nullptr) {
        ZQBLASLT_LOG(4, "invalid pointer: buf can't be nullptr if sizeInBytes isn't 0");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    const auto* entry = zqblaslt::find_matmul_desc_field(attr);
    if (entry == nullptr) {
        ZQBLASLT_LOG(4, "invalid attribute: %d\n", static_cast<int>(attr));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // The size is reported before the size test so that a size query learns it.
    if (sizeWritten != nullptr)
        *sizeWritten = entry->field.size;
    if (sizeInBytes < entry->field.size) {
        ZQBLASLT_LOG(4, entry->get_msg, static_cast<unsigned>(sizeInBytes));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    zqblaslt::load_field(*matmulDesc, entry->field, buf);
    ZQBLASLT_LOG(1, "[get]attr: %s, sizeInBytes: %u\n", entry->name, static_cast<unsigned>(sizeInBytes));
    return ZQBLAS_STATUS_SUCCESS;
}

bool check_compute_type_and_scale_type(zqblasComputeType_t computeType, tovaDataType_t scaleType)
{
    switch (computeType) {
    case ZQBLAS_COMPUTE_16F:
    case ZQBLAS_COMPUTE_16F_PEDANTIC:
        return scaleType == R_16F;
    case ZQBLAS_COMPUTE_32I:
    case ZQBLAS_COMPUTE_32I_PEDANTIC:
        return scaleType == R_32I || scaleType == R_32F;
    case ZQBLAS_COMPUTE_32F:
    case ZQBLAS_COMPUTE_32F_PEDANTIC:
    case ZQBLAS_COMPUTE_32F_FAST_16F:
    case ZQBLAS_COMPUTE_32F_FAST_16BF:
    case ZQBLAS_COMPUTE_32F_FAST_TF32:
        return scaleType == R_32F || scaleType == C_32F;
    case ZQBLAS_COMPUTE_64F:
    case ZQBLAS_COMPUTE_64F_PEDANTIC:
        return scaleType == R_64F || scaleType == C_64F;
    }
    return true;
}
