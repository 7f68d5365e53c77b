// Byte-wise access to one field of a descriptor record, for the attribute
// set/get operations: values are copied, never judged, at set time.
#pragma once

#include <cstddef>
#include <cstring>

#include <zqblasLt.h>

#include "common/log.h"

namespace zqblaslt {

// The caller's buffer of an attribute set must be present and non-empty.
inline zqblasStatus_t check_set_buffer(const void* buf, size_t sizeInBytes)
{
    if (buf == nullptr) {
        ZQBLASLT_LOG(4, "invalid buf pointer: %p\n", buf);
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (sizeInBytes == 0) {
        ZQBLASLT_LOG(4, "invalid buf size: %u\n", 0u);
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    return ZQBLAS_STATUS_SUCCESS;
}

struct AttributeField {
    size_t offset;  // of the field within the record
    size_t size;    // bytes set reads and get writes
};

template <typename Record>
void store_field(Record& record, const AttributeField& field, const void* buf)
{
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + field.offset, buf, field.size);
}

template <typename Record>
void load_field(const Record& record, const AttributeField& field, void* buf)
{
    std::memcpy(buf, reinterpret_cast<const unsigned char*>(&record) + field.offset, field.size);
}

}  // namespace zqblaslt

// The (offset, size) of a member, for field tables.
#define ZQBLASLT_FIELD(Record, member) \
    ::zqblaslt::AttributeField { offsetof(Record, member), sizeof(Record::member) }
