// The grouped GEMM entries: handle and pointer-mode tests, the parameter log
// line and the choice of driver instance. The exported functions (api) build
// the request's arguments once, call these and convert what escapes them.
#pragma once

#include <zqblasLt.h>

#include "grouped/grouped_request.h"

struct zqblasLtContext;

namespace zqblas {

// zqblasLtSgemmGroupedBatched and zqblasLtDgemmGroupedBatched (T float or
// double): 1, 15 in device pointer mode, the log line, then the request is
// checked (7) once and run on the <T, T, T> driver with the compute type of
// the handle's math mode; `given.computeType` is not read.
template <class T>
zqblasStatus_t run_typed_grouped(zqblasLtContext* handle, const GroupedArguments& given);

// The fixed parameter list of the typed entries over run_typed_grouped.
template <class T>
zqblasStatus_t zqblas_gemm_grouped_batched_impl(zqblasLtContext* handle, const zqblasOperation_t* transa,
                                                const zqblasOperation_t* transb, const int* m, const int* n,
                                                const int* k, const T* alpha, const T* const* A, const int* lda,
                                                const T* const* B, const int* ldb, const T* beta, T* const* C,
                                                const int* ldc, int groupCount, const int* groupSize);

// The run-time element types of zqblasLtGemmGroupedBatchedEx.
struct GroupedExTypes {
    tovaDataType_t A = R_32F;
    tovaDataType_t B = R_32F;
    tovaDataType_t C = R_32F;
};

// zqblasLtGemmGroupedBatchedEx: 1, 15 in device pointer mode, the log line,
// then the instance of the grouped rows by types and compute type (15 with a
// level-4 message where none serves).
zqblasStatus_t run_grouped_ex(zqblasLtContext* handle, const GroupedArguments& given, const GroupedExTypes& types);

// zqblaslt_for_zqblas_gemm_grouped_batched: 15 in device pointer mode, as the
// other grouped entries answer; then the instance by three type characters
// (the sibling letters of the grouped rows), anything else 15 without a
// message.
zqblasStatus_t run_sibling_grouped(zqblasLtContext* handle, const GroupedArguments& given, char typeAB, char typeC,
                                   char typeCompute);

}  // namespace zqblas
