// The layout of the built-in GEMV tables (tuned and grid-point kinds): one
// TypeTable per problem type, in load order.
#pragma once

#include "kernsel/gemv_records.h"
#include "kernsel/table_set.h"

namespace Kernsel {

// Columns of a kernel row: block size, tile M, A vector width, x vector width,
// split-k type, kernel language.
inline constexpr int kGemvKernelParamColumns = 6;
// Columns of a problem row: M, N, batch, kernel index, split count, a value nothing reads.
inline constexpr int kGemvProblemRowColumns = 6;
inline constexpr int kGemvKernelIndexColumn = 3;

using GemvTypeTable = TypeTable<KernselGemvProblemType_>;

}  // namespace Kernsel
