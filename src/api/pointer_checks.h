// Examination of a GEMM's operand pointers for the trace log: the kind of
// memory each lies in and whether its whole extent can be reached. Findings go
// to the log only; nothing here changes a request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <zqblasLt.h>

struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt::debug {

// Elements spanned by batchCount matrices of rows x cols with leading dimension
// ld, stride elements apart.
ZQBLASLT_EXPORT uint64_t strided_batched_matrix_size(int rows, int cols, int ld, int64_t stride, int batchCount);

ZQBLASLT_EXPORT std::string MemoryType2Str(int memoryType);

// Logs the memory type that the runtime reports for ptr.
ZQBLASLT_EXPORT void PrintMemoryType(const void* ptr, const std::string& name);

// Probes size bytes at ptr by copying them onto themselves; logs the outcome.
ZQBLASLT_EXPORT void ValidateMemoryAccess(const void* ptr, size_t size, const std::string& name);

ZQBLASLT_EXPORT void CheckInputPointersOfGemmEx(zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
                                                int k, const void* A, tovaDataType_t Atype, int lda, const void* B,
                                                tovaDataType_t Btype, int ldb, const void* C, tovaDataType_t Ctype,
                                                int ldc, int64_t strideA, int64_t strideB, int64_t strideC,
                                                int batchCount, const _zqblaslt_impl_matmul_desc& desc);

}  // namespace zqblaslt::debug
