// Byte-wise access to one field of a descriptor record, for the attribute
// set/get operations: values are copied, never judged, at set time.
#pragma once

#include <cstddef>
#include <cstring>

namespace zqblaslt {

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
