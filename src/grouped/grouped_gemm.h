// The grouped batched GEMM: groupCount groups of groupSize[g] products
// C = alpha[g] * op(A) * op(B) + beta[g] * C sharing the group's operations,
// sizes, leading dimensions and scalars. The per-group arrays and the scalars
// are read on the host; A, B and C hold one device-accessible matrix pointer
// per product, group after group, and are never read on the host.
#pragma once

#include <zqblasLt.h>

#include "grouped/grouped_request.h"

struct zqblasLtContext;

namespace zqblas {

// The driver over the caller's arguments: 1 for a null handle, 0 at once for a
// size query, then the request is read and checked (7) once and run.
template <class TAB, class TC, class TCompute>
zqblasStatus_t run_grouped_template(zqblasLtContext* handle, const GroupedArguments& given);

// A request that passed the checks: 0 for no groups, else 16-bit requests of
// the uniform single-product shape as one module kernel when a candidate fits,
// everything else (and what the module road declines) group by group.
template <class TAB, class TC, class TCompute>
zqblasStatus_t run_checked_grouped(zqblasLtContext* handle, const GroupedRequest& request);

// The driver's fixed parameter list over run_grouped_template. Instances:
// ZQ_GROUPED_GEMM_INSTANCES (grouped/grouped_instances.h), alpha and beta of
// type TCompute. Returns 0, 1 (null handle), 7 (invalid arguments, group sizes
// adding up beyond the 32-bit range), or the first failing status of a
// per-group GEMM.
template <class TAB, class TC, class TCompute>
zqblasStatus_t zqblaslt_gemm_grouped_batched_template(zqblasLtContext* handle, const zqblasOperation_t* transA,
                                                      const zqblasOperation_t* transB, const int* m, const int* n,
                                                      const int* k, const void* alpha, const void* const* A,
                                                      const int* lda, const void* const* B, const int* ldb,
                                                      const void* beta, void* const* C, const int* ldc,
                                                      int groupCount, const int* groupSize,
                                                      zqblasComputeType_t computeType);

// The per-group road (fixed parameter list over the request's reading, no
// checks): one batched GEMM per group, in group order on the handle's stream, a
// group of size 0 included. Every group runs; the answer is the first failing
// group's status, 0 when all succeeded. Expects arguments that passed the
// driver's checks.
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
