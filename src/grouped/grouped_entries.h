// The grouped GEMM entries: handle and pointer-mode tests, the parameter log
// line and the choice of driver instance. The exported functions (api) call
// these and convert what escapes them.
#pragma once

#include <zqblasLt.h>

struct zqblasLtContext;

namespace zqblas {

// zqblasLtSgemmGroupedBatched and zqblasLtDgemmGroupedBatched (T float or double).
template <class T>
zqblasStatus_t zqblas_gemm_grouped_batched_impl(zqblasLtContext* handle, const zqblasOperation_t* transa,
                                                const zqblasOperation_t* transb, const int* m, const int* n,
                                                const int* k, const T* alpha, const T* const* A, const int* lda,
                                                const T* const* B, const int* ldb, const T* beta, T* const* C,
                                                const int* ldc, int groupCount, const int* groupSize);

// zqblasLtGemmGroupedBatchedEx.
zqblasStatus_t zqblas_gemm_grouped_batched_ex(zqblasLtContext* handle, const zqblasOperation_t* transa,
                                              const zqblasOperation_t* transb, const int* m, const int* n,
                                              const int* k, const void* alpha, const void* const* A,
                                              tovaDataType_t Atype, const int* lda, const void* const* B,
                                              tovaDataType_t Btype, const int* ldb, const void* beta, void* const* C,
                                              tovaDataType_t Ctype, const int* ldc, int groupCount,
                                              const int* groupSize, zqblasComputeType_t computeType);

// zqblaslt_for_zqblas_gemm_grouped_batched: 15 in device pointer mode, as the
// other grouped entries answer; then the instance by three type characters
// (HHH HHS HSS TTS TSS SSS DDD), anything else 15 without a message.
zqblasStatus_t zqblas_sibling_gemm_grouped_batched(zqblasLtContext* handle, const zqblasOperation_t* transa,
                                                   const zqblasOperation_t* transb, const int* m, const int* n,
                                                   const int* k, const void* alpha, const void* const* A,
                                                   const int* lda, const void* const* B, const int* ldb,
                                                   const void* beta, void* const* C, const int* ldc, int groupCount,
                                                   const int* groupSize, zqblasComputeType_t computeType,
                                                   char typeAB, char typeC, char typeCompute);

}  // namespace zqblas
