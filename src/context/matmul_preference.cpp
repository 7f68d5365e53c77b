#include "context/matmul_preference.h"

#include <memory>
#include <new>
#include <optional>

#include "common/log.h"
#include "context/attribute_field.h"

namespace {

using Pref = _zqblaslt_impl_matmul_preference;

std::optional<zqblaslt::AttributeField> field_of(uint32_t attr)
{
    switch (attr) {
    case ZQBLASLT_MATMUL_PREF_SEARCH_MODE:
        return ZQBLASLT_FIELD(Pref, search_mode);
    case ZQBLASLT_MATMUL_PREF_MAX_WORKSPACE_BYTES:
        return ZQBLASLT_FIELD(Pref, max_workspace_bytes);
    case ZQBLASLT_MATMUL_PREF_REDUCTION_SCHEME_MASK:
        return ZQBLASLT_FIELD(Pref, reduction_scheme_mask);
    case ZQBLASLT_MATMUL_PREF_MIN_ALIGNMENT_A_BYTES:
        return ZQBLASLT_FIELD(Pref, min_alignment_a_bytes);
    case ZQBLASLT_MATMUL_PREF_MIN_ALIGNMENT_B_BYTES:
        return ZQBLASLT_FIELD(Pref, min_alignment_b_bytes);
    case ZQBLASLT_MATMUL_PREF_MIN_ALIGNMENT_C_BYTES:
        return ZQBLASLT_FIELD(Pref, min_alignment_c_bytes);
    case ZQBLASLT_MATMUL_PREF_MIN_ALIGNMENT_D_BYTES:
        return ZQBLASLT_FIELD(Pref, min_alignment_d_bytes);
    case ZQBLASLT_MATMUL_PREF_MAX_WAVES_COUNT:
        return ZQBLASLT_FIELD(Pref, max_waves_count);
    case ZQBLASLT_MATMUL_PREF_IMPL_MASK:
        return ZQBLASLT_FIELD(Pref, impl_mask);
    default:
        return std::nullopt;
    }
}

void log_null_pointer()
{
    ZQBLASLT_LOG(4, "invalid pointer: %p\n", static_cast<void*>(nullptr));
}

}  // namespace

zqblasStatus_t zqblaslt_matmul_preference_create(Pref** pref)
{
    if (pref == nullptr) {
        log_null_pointer();
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    *pref = nullptr;
    auto record = std::make_unique<Pref>();
    record->heap = 1;
    *pref = record.release();
    ZQBLASLT_LOG(1, "matmulPref[create].\n");
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t zqblaslt_matmul_preference_init(Pref* pref)
{
    if (pref == nullptr) {
        log_null_pointer();
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // The caller's storage may hold anything: begin a fresh record's lifetime in it.
    new (pref) Pref{};
    ZQBLASLT_LOG(1, "perf init.\n");
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t zqblaslt_matmul_preference_destroy(Pref* pref)
{
    if (pref == nullptr) {
        log_null_pointer();
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    ZQBLASLT_LOG(1, "matmulPref[destroy].\n");
    if (pref->heap == 1)
        std::unique_ptr<Pref>{pref}.reset();
    return ZQBLAS_STATUS_SUCCESS;
}

// Unlike the layout and the matmul descriptor, the preference takes and gives
// exactly the field's size.
zqblasStatus_t zqblaslt_matmul_preference_set_attribute(Pref* pref, zqblasLtMatmulPreferenceAttributes_t attr,
                                                        const void* buf, size_t sizeInBytes)
{
    if (pref == nullptr || buf == nullptr) {
        ZQBLASLT_LOG(4, "invalid pointer: data(%p), pref(%p)\n", buf, static_cast<void*>(pref));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (sizeInBytes == 0) {
        ZQBLASLT_LOG(4, "invalid data size: %u\n", 0u);
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    const auto field = field_of(attr);
    if (!field) {
        ZQBLASLT_LOG(4, "invalid attribute: %d\n", static_cast<int>(attr));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (sizeInBytes != field->size) {
        ZQBLASLT_LOG(4, "sizeInBytes doesn't match the internal storage: %u\n", static_cast<unsigned>(sizeInBytes));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    zqblaslt::store_field(*pref, *field, buf);
    ZQBLASLT_LOG(1, "matmulPref[set] attr: %d, sizeInBytes: %u \n", static_cast<int>(attr),
                 static_cast<unsigned>(sizeInBytes));
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t zqblaslt_matmul_preference_get_attribute(Pref* pref, zqblasLtMatmulPreferenceAttributes_t attr,
                                                        void* buf, size_t sizeInBytes, size_t* sizeWritten)
{
    if (pref == nullptr || buf == nullptr) {
        ZQBLASLT_LOG(4, "invalid pointer: data(%p), pref(%p)\n", buf, static_cast<void*>(pref));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (sizeInBytes == 0) {
        ZQBLASLT_LOG(4, "invalid data size: %u\n", 0u);
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    const auto field = field_of(attr);
    if (!field)
        return ZQBLAS_STATUS_INVALID_VALUE;
    if (sizeInBytes != field->size) {
        ZQBLASLT_LOG(4, "sizeInBytes doesn't match the internal storage: %u\n", static_cast<unsigned>(sizeInBytes));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (sizeWritten != nullptr)
        *sizeWritten = field->size;
    zqblaslt::load_field(*pref, *field, buf);
    ZQBLASLT_LOG(1, "matmulPref[get] attr: %d, sizeInBytes: %u \n", static_cast<int>(attr),
                 static_cast<unsigned>(sizeInBytes));
    return ZQBLAS_STATUS_SUCCESS;
}
