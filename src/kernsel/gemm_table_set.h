// The shape in which built-in GEMM tables reach the selection library: per
// problem type, its key and its five constant table objects. A platform's table
// source lists one entry per problem type, in load order.
#pragma once

#include <cstdint>

#include "kernsel/gemm_records.h"

namespace Kernsel {

// Columns of a kernel row: full-kernel flag, block size, tile M, N, K,
// align M, N, K, split-k type, kernel language.
inline constexpr int kGemmKernelParamColumns = 10;
// Columns of a problem row: M, N, batch, K, kernel index, swizzle, direction,
// split count, measured throughput (not read).
inline constexpr int kGemmProblemRowColumns = 9;

struct GemmTypeTable {
    GemmProblem::ProbType type;
    const int32_t* kernelNums;
    const char* const* kernelNames;
    const int32_t* kernelParams;  // kernelNums rows of kGemmKernelParamColumns
    const int32_t* problemMapNums;
    const int32_t* problemMap;  // problemMapNums rows of kGemmProblemRowColumns
};

}  // namespace Kernsel
