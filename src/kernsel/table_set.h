// The shape in which one problem type of a built-in table set reaches a
// selection library: its key and its five constant table objects (kernel count,
// kernel names, kernel parameter rows, row count, problem rows). Generated
// table sources define these as constant-initialised arrays, so the tables cost
// nothing until a library loads them; their problem rows are packed
// (kernsel/packed_rows.h), while a table written by hand gives plain rows.
#pragma once

#include <cstdint>

namespace Kernsel {

template <typename TypeKey>
struct TypeTable {
    TypeKey type;
    const int32_t* kernelNums;
    const char* const* kernelNames;
    const int32_t* kernelParams;  // kernelNums rows of the kind's kernel columns
    const int32_t* problemMapNums;
    const int32_t* problemMap;  // problemMapNums rows of the kind's row columns, or null when packed
    const uint8_t* packedProblemMap = nullptr;  // the same rows packed
};

}  // namespace Kernsel
