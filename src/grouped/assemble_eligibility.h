// Whether a 16-bit grouped request has the one shape the grouped module kernel
// computes (at most 256 single products sharing operations, scalars, leading
// dimensions and m, with only n, or only k under (N, T), varying), and the
// level-2 line that describes such a request.
#pragma once

#include <zqblasLt.h>

#include "grouped/grouped_request.h"

namespace zqblas::gemmGrouped {

// T: the scalar type of alpha and beta (__half or float). Reads the host
// arrays of groupCount entries only (not the pointer arrays); expects
// arguments that passed the driver's checks.
template <class T>
bool module_kernel_eligible(const GroupedArguments& given);

// The fixed parameter list over module_kernel_eligible.
template <class T>
bool canUseAssembleKernel(const zqblasOperation_t* transA, const zqblasOperation_t* transB, const int* m,
                          const int* n, const int* k, const void* alpha, const int* lda, const int* ldb,
                          const void* beta, const int* ldc, int groupCount, const int* groupSize);

// "zqBlasGemmGroupedUseAssembleKernel <text>" at level 2. Instances:
// ZQ_GROUPED_B16_INSTANCES.
template <class TAB, class TC, class TCompute>
void log_module_kernel_request(const GroupedArguments& given);

// The fixed parameter list over log_module_kernel_request.
template <class TAB, class TC, class TCompute>
void zqblas_print_gemm_grouped_batched_assemble_params(const zqblasOperation_t* transA,
                                                       const zqblasOperation_t* transB, const int* m, const int* n,
                                                       const int* k, const void* alpha, const int* lda,
                                                       const int* ldb, const void* beta, const int* ldc,
                                                       int groupCount, const int* groupSize,
                                                       zqblasComputeType_t computeType);

}  // namespace zqblas::gemmGrouped
