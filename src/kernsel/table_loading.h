// The one loading path of both selection libraries' built-in tables: per
// problem type one shared descriptor per kernel, then one solution per row
// under its size (a later row with the same size replaces an earlier one).
//
// The size maps are deliberately not reserved: a map grown row by row with the
// default bucket policy visits its rows in the order the tables were tuned
// with, and the nearest-neighbour searches break ties by that order.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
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

// makeKernel(name, params) builds a descriptor; storeRow(sizeMap, row, kernel)
// stores a row's solution. A malformed table (negative count, unnamed kernel,
// a row naming a kernel outside the list) throws std::runtime_error before
// anything of its type is stored.
template <typename TypeKey, typename KernelMap, typename ProblemMap, typename MakeKernel, typename StoreRow>
void loadTypeTables(std::span<const TypeTable<TypeKey>> tables, const TableColumns& columns, KernelMap& kernelMap,
                    ProblemMap& problemMap, MakeKernel makeKernel, StoreRow storeRow) {
    for (const TypeTable<TypeKey>& table : tables) {
        const int32_t count = *table.kernelNums;
        const int32_t rows = *table.problemMapNums;
        if (count < 0 || rows < 0)
            throw std::runtime_error(concatenate("Kernsel: built-in table counts ", count, " kernels and ", rows,
                                                 " rows"));
        typename KernelMap::mapped_type kernels;
        kernels.reserve(static_cast<size_t>(count));
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
            const char* name = table.kernelNames[i];
            if (name == nullptr) throw std::runtime_error("Kernsel: built-in table holds a kernel without a name");
            kernels.push_back(makeKernel(name, table.kernelParams + i * columns.kernelParams));
        }
        auto rowAt = [&](size_t j) { return table.problemMap + j * columns.problemRow; };
        for (size_t j = 0; j < static_cast<size_t>(rows); ++j) {
            const int32_t index = rowAt(j)[columns.kernelIndex];
            if (index < 0 || index >= count)
                throw std::runtime_error(concatenate("Kernsel: built-in table row ", j, " names kernel ", index,
                                                     " of ", count));
        }

        const auto& stored = kernelMap[table.type] = std::move(kernels);
        if (rows == 0) continue;
        auto& sizes = problemMap[table.type];
        for (size_t j = 0; j < static_cast<size_t>(rows); ++j) {
            const int32_t* row = rowAt(j);
            storeRow(sizes, row, stored[static_cast<size_t>(row[columns.kernelIndex])]);
        }
    }
}

}  // namespace Kernsel
