// The matmul descriptor's attribute table: for each identifier the field it
// reaches, its text and the messages of a too-small buffer.
#pragma once

#include <cstdint>

#include "context/attribute_field.h"

namespace zqblaslt {

struct MatmulDescField {
    uint32_t id;
    AttributeField field;
    const char* name;     // identifier text for log lines
    const char* set_msg;  // printf format with the buffer size, set too small
    const char* get_msg;  // the same for get
};

// Null for an identifier that names no field.
const MatmulDescField* find_matmul_desc_field(uint32_t id);

}  // namespace zqblaslt
