// The shape in which one problem type of a built-in table set reaches a
// selection library: its key and its five constant table objects (kernel count,
// kernel names, kernel parameter rows, row count, problem rows). Generated
// table sources define these as constant-initialised arrays, so the tables cost
// nothing until a library loads them; their problem rows are packed
// (kernsel/packed_rows.h), while a table written by hand gives plain rows.
#pragma once

#include <cstdint>

#include "kernsel/fusion_records.h"
#include "kernsel/gemm_records.h"
#include "kernsel/gemv_records.h"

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

// The widths of a kind's kernel rows and problem rows, and where a problem row
// names its kernel.
struct TableColumns {
    int kernelParams;
    int problemRow;
    int kernelIndex;
};

// GEMM tables, one per problem type in load order. Kernel row: full-kernel
// flag, block size, tile M, N, K, align M, N, K, split-k type, kernel language.
// Problem row: M, N, batch, K, kernel index, swizzle, direction, split count,
// measured throughput (not read).
inline constexpr int kGemmKernelParamColumns = 10;
inline constexpr int kGemmProblemRowColumns = 9;
inline constexpr int kGemmKernelIndexColumn = 4;
using GemmTypeTable = TypeTable<GemmProblem::ProbType>;

// GEMV tables (tuned and grid-point kinds), one per problem type in load order.
// Kernel row: block size, tile M, A vector width, x vector width, split-k type,
// kernel language. Problem row: M, N, batch, kernel index, split count, a value
// nothing reads.
inline constexpr int kGemvKernelParamColumns = 6;
inline constexpr int kGemvProblemRowColumns = 6;
inline constexpr int kGemvKernelIndexColumn = 3;
using GemvTypeTable = TypeTable<KernselGemvProblemType_>;

// Fusion tables of the collectives, one per tuning set in catalogue order.
// Kernel row: normal-mode flag, block size, tile M, N, K, align M, N, K,
// split-k type. Problem row: M, N, batch, K, rank count, kernel index, the four
// tuning settings, a metric nothing reads.
inline constexpr int kFusionKernelParamColumns = 9;
inline constexpr int kFusionProblemRowColumns = 11;
inline constexpr int kFusionKernelIndexColumn = 5;
using FusionTypeTable = TypeTable<zqblaslt::fuse_tune::CommFuseSetKind>;

}  // namespace Kernsel
