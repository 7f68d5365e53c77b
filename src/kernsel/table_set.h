// The shape in which one problem type of a built-in table set reaches a
// selection library: its key and its five constant table objects (kernel count,
// kernel names, kernel parameter rows, row count, problem rows). Generated
// table sources define these as constant-initialised arrays, so the tables cost
// nothing until a library loads them.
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
    const int32_t* problemMap;  // problemMapNums rows of the kind's row columns
};

}  // namespace Kernsel
