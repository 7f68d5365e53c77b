/*
 * Creates, initialises, destroys and edits the record behind a matrix layout handle. Both ways of
 * making a record go through one fill step, which also stores whether the record came from the
 * heap; destruction relies on that mark alone. Attribute reads and writes share a table of fields
 * indexed by the attribute identifier, so one pair of functions serves the eight attributes. The
 * heap mark has no entry in that table, so setting an attribute by identifier cannot select it.
 */
#include "context/matrix_layout.h"

#include <array>
#include <memory>
#include <new>

#include "common/log.h"
#include "common/text_forms.h"
#include "context/attribute_field.h"
#include "context/descriptor_text.h"

namespace {

using Layout = _zqblaslt_impl_matrix_layout;

// Indexed by the attribute identifier.
constexpr std::array<zqblaslt::AttributeField, 8> kFields = {
    ZQBLASLT_FIELD(Layout, type),
    ZQBLASLT_FIELD(Layout, order),
    ZQBLASLT_FIELD(Layout, rows),
    ZQBLASLT_FIELD(Layout, cols),
    ZQBLASLT_FIELD(Layout, ld),
    ZQBLASLT_FIELD(Layout, batch_count),
    ZQBLASLT_FIELD(Layout, strided_batch_offset),
    ZQBLASLT_FIELD(Layout, plane_offset),
};

// Resets the whole record to its defaults before storing the arguments, so batch count 1, zero
// strides and column order hold until an attribute call changes them. `heap` must be 1 only for a
// record that create allocated, because destroying the layout deletes on that value.
void fill(Layout& layout, tovaDataType_t type, uint64_t rows, uint64_t cols, int64_t ld, uint8_t heap)
{
    layout = Layout{};
    layout.type = type;
    layout.rows = rows;
    layout.cols = cols;
    layout.ld = ld;
    layout.heap = heap;
}

}  // namespace

zqblasStatus_t zqblaslt_impl_matrix_layout_create(Layout** matLayout, tovaDataType_t type, uint64_t rows,
                                                  uint64_t cols, int64_t ld)
{
    if (matLayout == nullptr) {
        ZQBLASLT_LOG(4, "invalid matDescr pointer: %p\n", static_cast<void*>(matLayout));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    *matLayout = nullptr;
    // The unique_ptr owns the record until release() hands it to the caller. If the allocation
    // throws, the caller's pointer has already been set to null.
    auto layout = std::make_unique<Layout>();
    fill(*layout, type, rows, cols, ld, 1);
    *matLayout = layout.release();
    ZQBLASLT_LOG(1, "matLayout[create] type: %s, rows:%lu, cols: %lu, ld: %lld\n", tovaDataType_to_string(type),
                 static_cast<unsigned long>(rows), static_cast<unsigned long>(cols), static_cast<long long>(ld));
    return ZQBLAS_STATUS_SUCCESS;
}

// Ownership of the storage stays with the caller: heap 0 makes a later destroy leave it alone.
// Calling this on a record from create would overwrite its mark, and destroy would then no longer
// free it.
zqblasStatus_t zqblaslt_impl_matrix_layout_init(Layout* matLayout, tovaDataType_t type, uint64_t rows,
                                                uint64_t cols, int64_t ld)
{
    if (matLayout == nullptr) {
        ZQBLASLT_LOG(4, "invalid matDescr pointer: %p\n", static_cast<void*>(matLayout));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // The caller's storage may hold anything: begin a fresh record's lifetime in it.
    fill(*new (matLayout) Layout, type, rows, cols, ld, 0);
    ZQBLASLT_LOG(1, "matLayout[init] type: %s, rows:%lu, cols: %lu, ld: %lld\n", tovaDataType_to_string(type),
                 static_cast<unsigned long>(rows), static_cast<unsigned long>(cols), static_cast<long long>(ld));
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t zqblaslt_impl_matrix_layout_destory(Layout* matLayout)
{
    if (matLayout == nullptr) {
        ZQBLASLT_LOG(4, "matDescr: %p\n", static_cast<void*>(matLayout));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    ZQBLASLT_LOG(1, "matLayout[destory]\n");
    // Takes back the pointer that create released and deletes it. A record set up by init skips
    // this and still answers success.
    if (matLayout->heap == 1)
        std::unique_ptr<Layout>{matLayout}.reset();
    return ZQBLAS_STATUS_SUCCESS;
}

// A null layout answers NOT_INITIALIZED here and in the getter, whereas create, init and destroy
// answer INVALID_VALUE for a null pointer. The record changes only after every check has passed.
zqblasStatus_t zqblaslt_impl_matrix_layout_set_attribute(Layout* matLayout, zqblasLtMatrixLayoutAttribute_t attr,
                                                         const void* buf, size_t sizeInBytes)
{
    if (matLayout == nullptr) {
        ZQBLASLT_LOG(4, "invalid matLayout pointer: %p\n", static_cast<void*>(matLayout));
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    }
    if (const auto status = zqblaslt::check_set_buffer(buf, sizeInBytes); status != ZQBLAS_STATUS_SUCCESS)
        return status;
    if (attr >= kFields.size()) {
        ZQBLASLT_LOG(4, "invalid attribute: %u\n", static_cast<unsigned>(attr));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    const auto& field = kFields[attr];
    // A buffer larger than the field is accepted, a smaller one refused: for rows, a uint64_t, 4
    // bytes fail while 8 or 16 pass.
    if (sizeInBytes < field.size) {
        ZQBLASLT_LOG(4, "invalid buf size: %u\n", static_cast<unsigned>(sizeInBytes));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    zqblaslt::store_field(*matLayout, field, buf);
    ZQBLASLT_LOG(1, "[set]attr: %s, sizeInBytes: %u \n", zqblaslt_matrix_layout_attributes_to_string(attr),
                 static_cast<unsigned>(sizeInBytes));
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t zqblaslt_impl_matrix_layout_get_attribute(Layout* matLayout, zqblasLtMatrixLayoutAttribute_t attr,
                                                         void* buf, size_t sizeInBytes, size_t* sizeWritten)
{
    if (matLayout == nullptr) {
        ZQBLASLT_LOG(4, "invalid matLayout pointer: %p\n", static_cast<void*>(matLayout));
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    }
    // A call with size 0 is a size query, which is pointless without somewhere to put the answer;
    // buf may then be null.
    if (sizeInBytes == 0 && sizeWritten == nullptr) {
        ZQBLASLT_LOG(4, "invalid pointer: sizeWritten can't be nullptr if sizeInBytes is 0\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (sizeInBytes != 0 && buf == nullptr) {
        ZQBLASLT_LOG(4, "invalid pointer: buf can't be nullptr if sizeInBytes isn't 0\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (attr >= kFields.size()) {
        ZQBLASLT_LOG(4, "invalid attribute: %d\n", static_cast<int>(attr));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    const auto& field = kFields[attr];
    // The size is reported before the size test so that a size query learns it.
    if (sizeWritten != nullptr)
        *sizeWritten = field.size;
    // A size query also ends here: asking for rows with size 0 stores 8 in sizeWritten, then 0 < 8
    // answers INVALID_VALUE. Callers must therefore read sizeWritten despite that status.
    if (sizeInBytes < field.size) {
        ZQBLASLT_LOG(4, "invalid buf size: %u\n", static_cast<unsigned>(sizeInBytes));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    zqblaslt::load_field(*matLayout, field, buf);
    ZQBLASLT_LOG(1, "[get]attr: %s, sizeInBytes: %u \n", zqblaslt_matrix_layout_attributes_to_string(attr),
                 static_cast<unsigned>(sizeInBytes));
    return ZQBLAS_STATUS_SUCCESS;
}
