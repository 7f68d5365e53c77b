// The layout of the built-in GEMM tables: one TypeTable per problem type, in load order.
#pragma once

#include "kernsel/gemm_records.h"
#include "kernsel/table_set.h"

namespace Kernsel {

// Columns of a kernel row: full-kernel flag, block size, tile M, N, K,
// align M, N, K, split-k type, kernel language.
inline constexpr int kGemmKernelParamColumns = 10;
// Columns of a problem row: M, N, batch, K, kernel index, swizzle, direction,
// split count, measured throughput (not read).
inline constexpr int kGemmProblemRowColumns = 9;
inline constexpr int kGemmKernelIndexColumn = 4;

using GemmTypeTable = TypeTable<GemmProblem::ProbType>;

}  // namespace Kernsel
