// The grouped batched GEMM: groupCount groups of groupSize[g] products
// C = alpha[g] * op(A) * op(B) + beta[g] * C sharing the group's operations,
// sizes, leading dimensions and scalars. The per-group arrays and the scalars
// are read on the host; A, B and C hold one device-accessible matrix pointer
// per product, group after group, and are never read on the host.
#pragma once

#include <zqblasLt.h>

struct zqblasLtContext;

namespace zqblas {

// The driver: checks the request, then runs 16-bit requests of the uniform
// single-product shape as one module kernel and everything else one batched
// GEMM per group. Instances: ZQ_GROUPED_GEMM_INSTANCES (grouped/grouped_instances.h),
// alpha and beta of type TCompute. Returns 0, 1 (null handle), 7 (invalid
// arguments, group sizes adding up beyond the 32-bit range), or the first
// failing status of a per-group GEMM.
template <class TAB, class TC, class TCompute>
zqblasStatus_t zqblaslt_gemm_grouped_batched_template(zqblasLtContext* handle, const zqblasOperation_t* transA,
                                                      const zqblasOperation_t* transB, const int* m, const int* n,
                                                      const int* k, const void* alpha, const void* const* A,
                                                      const int* lda, const void* const* B, const int* ldb,
                                                      const void* beta, void* const* C, const int* ldc,
                                                      int groupCount, const int* groupSize,
                                                      zqblasComputeType_t computeType);

// The request's argument checks in their fixed order, 0 or 7: null arrays (A,
// B and C last), a negative group count, then group by group sizes, group
// size, operations and leading dimensions (the first failing group decides),
// and group sizes adding up beyond the 32-bit range.
zqblasStatus_t check_grouped_arguments(const zqblasOperation_t* transA, const zqblasOperation_t* transB,
                                       const int* m, const int* n, const int* k, const void* alpha, const int* lda,
                                       const int* ldb, const void* beta, const int* ldc, int groupCount,
                                       const int* groupSize, const void* const* A, const void* const* B,
                                       void* const* C);

// The per-group road: one batched GEMM per group, in group order on the
// handle's stream, a group of size 0 included. Every group runs; the answer is
// the first failing group's status, 0 when all succeeded. Expects arguments
// that passed the driver's checks.
template <class TAB, class TC, class TCompute>
zqblasStatus_t zqblasMultiStreamGemmGroupedBatched(zqblasLtContext* handle, const zqblasOperation_t* transA,
                                                   const zqblasOperation_t* transB, const int* m, const int* n,
                                                   const int* k, const void* alpha, const void* const* A,
                                                   const int* lda, const void* const* B, const int* ldb,
                                                   const void* beta, void* const* C, const int* ldc, int groupCount,
                                                   const int* groupSize, zqblasComputeType_t computeType);

// Whether every group meets the vector alignments of a 16-bit product (sizes
// and leading dimensions by operation pair; ldc only for a 16-bit C). Nothing
// in the library asks it. Instances: the ZQ_GROUPED_B16_INSTANCES pairs.
template <class TAB, class TC>
bool zqblasUseMultiStreamGemmGroupedBatched(const zqblasOperation_t* transA, const zqblasOperation_t* transB,
                                            const int* m, const int* n, const int* k, const int* lda, const int* ldb,
                                            const int* ldc, int groupCount);

}  // namespace zqblas
