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

#include "kernsel/packed_rows.h"
#include "kernsel/table_set.h"
#include "kernsel/type_text.h"

namespace Kernsel {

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

// The packed rows of a type, checked against its row count and row width.
template <typename TypeKey>
PackedRows packedRows(const TypeTable<TypeKey>& table, int columns) {
    const PackedRows packed(table.packedProblemMap);
    if (packed.rows() != static_cast<size_t>(*table.problemMapNums) || packed.columns() != static_cast<size_t>(columns))
        throw std::runtime_error(concatenate("Kernsel: built-in table packs ", packed.rows(), " rows of ",
                                             packed.columns(), " columns, not ", *table.problemMapNums, " of ",
                                             columns));
    return packed;
}

// A type's rows, row-major, whether the table holds them plain or packed.
template <typename TypeKey>
std::vector<int32_t> tableRows(const TypeTable<TypeKey>& table, int columns) {
    const int32_t rows = *table.problemMapNums;
    if (rows <= 0) return {};
    if (table.problemMap == nullptr) return packedRows(table, columns).unpack();
    return {table.problemMap, table.problemMap + static_cast<size_t>(rows) * static_cast<size_t>(columns)};
}

// The number of rows of a type (a count of 0 or less means none). A row that
// names a kernel outside the list refuses the type whole: nothing is ever read
// outside a kernel list. Of packed rows only the kernel column is unpacked here.
template <typename TypeKey>
size_t checkedRowCount(const TypeTable<TypeKey>& table, const TableColumns& columns, size_t kernels) {
    const int32_t rows = *table.problemMapNums;
    if (rows <= 0) return 0;
    std::vector<int32_t> packedIndexes;
    const int32_t* indexes = nullptr;
    size_t stride = 1;
    if (table.problemMap == nullptr) {
        packedIndexes = packedRows(table, columns.problemRow).column(static_cast<size_t>(columns.kernelIndex));
        indexes = packedIndexes.data();
    } else {
        indexes = table.problemMap + columns.kernelIndex;
        stride = static_cast<size_t>(columns.problemRow);
    }
    for (size_t j = 0; j < static_cast<size_t>(rows); ++j) {
        const int32_t index = indexes[j * stride];
        if (index < 0 || static_cast<size_t>(index) >= kernels)
            throw std::runtime_error(concatenate("Kernsel: built-in table row ", j, " names kernel ", index, " of ",
                                                 kernels));
    }
    return static_cast<size_t>(rows);
}

}  // namespace Kernsel
