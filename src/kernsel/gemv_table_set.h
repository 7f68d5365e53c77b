// The shape in which built-in GEMV tables (tuned and grid-point kinds) reach the
// selection library: per problem type, its five constant table objects.
#pragma once

#include <cstdint>

#include "kernsel/gemv_records.h"

namespace Kernsel {

// Columns of a kernel row: block size, tile M, A vector width, x vector width,
// split-k type, kernel language.
inline constexpr int kGemvKernelParamColumns = 6;
// Columns of a problem row: M, N, batch, kernel index, split count, throughput (not read).
inline constexpr int kGemvProblemRowColumns = 6;

struct GemvTypeTable {
    KernselGemvProblemType_ type;
    const int32_t* kernelNums;
    const char* const* kernelNames;
    const int32_t* kernelParams;  // kernelNums rows of kGemvKernelParamColumns
    const int32_t* problemMapNums;
    const int32_t* problemMap;  // problemMapNums rows of kGemvProblemRowColumns
};

}  // namespace Kernsel
