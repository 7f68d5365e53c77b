// The one loading path of both selection libraries' built-in tables. Per problem
// type: the kernel list (one shared descriptor per kernel row), stored even when
// empty, then the type's rows, which must name kernels of that list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "kernsel/table_set.h"
#include "kernsel/type_text.h"

namespace Kernsel {

struct TableColumns {
    int kernelParams;
    int problemRow;
    int kernelIndex;
};

// The descriptors of a type's kernel rows, built by makeKernel(name, params).
// A negative count is refused like an impossible allocation, before anything of
// the type exists; a conversion error of a row throws before its descriptor is made.
template <typename TypeKey, typename MakeKernel>
auto loadKernelList(const TypeTable<TypeKey>& table, const TableColumns& columns, MakeKernel makeKernel) {
    const int32_t count = *table.kernelNums;
    if (count < 0) throw std::bad_alloc();
    std::vector<decltype(makeKernel(nullptr, nullptr))> kernels;
    kernels.reserve(static_cast<size_t>(count));
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        const char* name = table.kernelNames[i];
        if (name == nullptr) throw std::runtime_error("Kernsel: built-in table holds a kernel without a name");
        kernels.push_back(makeKernel(name, table.kernelParams + i * columns.kernelParams));
    }
    return kernels;
}

// The number of rows of a type (a count of 0 or less means none). A row that
// names a kernel outside the list refuses the type whole: nothing is ever read
// outside a kernel list.
template <typename TypeKey>
size_t checkedRowCount(const TypeTable<TypeKey>& table, const TableColumns& columns, size_t kernels) {
    const int32_t rows = *table.problemMapNums;
    if (rows <= 0) return 0;
    for (size_t j = 0; j < static_cast<size_t>(rows); ++j) {
        const int32_t index = table.problemMap[j * columns.problemRow + columns.kernelIndex];
        if (index < 0 || static_cast<size_t>(index) >= kernels)
            throw std::runtime_error(concatenate("Kernsel: built-in table row ", j, " names kernel ", index, " of ",
                                                 kernels));
    }
    return static_cast<size_t>(rows);
}

}  // namespace Kernsel
