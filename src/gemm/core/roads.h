// The roads of the GEMM dispatch: the Q200-family path (gemm/q200), the
// deterministic full-tile path (gemm/deterministic), the optimised full-kernel
// paths and the tf32 high-level split-k step (gemm/optimised) and the split-k
// database (gemm/splitk). Operands are (pointer, offset, leading dimension,
// stride) unless a road says otherwise; scalars point at host values.
// Instances: ZQ_KERNEL_SELECTOR_INSTANCES of gemm/core/road_instances.h, both forms.
#pragma once

#include <zqblasLt.h>

#include "common/type_catalog.h"
#include "gemm/core/gemm_request.h"

struct zqblasLtContext;
struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

// What an optional road answers: whether it took the product, and then its status.
struct GemmKernelStatus {
    bool handled = false;
    zqblasStatus_t status = ZQBLAS_STATUS_SUCCESS;
};

// The dispatch of devices of compute-capability major 15 and 16: the Q200 kernel
// database, else the kernel selector. `type` is the A type code.
template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t KernelCompletenessForQ200(zqblasLtContext* handle, zqblasOperation_t transa,
                                         zqblasOperation_t transb, int m, int n, int k, const Tc* alpha, TA* A,
                                         long long offsetA, int lda, long long strideA, TA* B, long long offsetB,
                                         int ldb, long long strideB, const Tc* beta, const TD* C, long long offsetC,
                                         int ldc, long long strideC, TD* D, long long offsetD, int ldd,
                                         long long strideD, int batchCount, tovaDataType_t type,
                                         zqblasComputeType_t computeType, _zqblaslt_impl_matmul_desc* desc);

// The same over one typed request: Ctype is the `type` passed on.
template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t run_q200_road(const GemmRequest<Batched, Ti, To, Tc>& request);

// The deterministic full-tile kernel, in place into C.
template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t DeterministicComputeWithFullKernel(zqblasLtContext* handle, zqblasOperation_t transa,
                                                  zqblasOperation_t transb, int m, int n, int k, const Tc* alpha,
                                                  TA* A, long long offsetA, int lda, long long strideA, TA* B,
                                                  long long offsetB, int ldb, long long strideB, const Tc* beta,
                                                  TD* C, long long offsetC, int ldc, long long strideC,
                                                  int batchCount, tovaDataType_t Ctype,
                                                  zqblasComputeType_t computeType);

// The same over one typed request, in place into D (its C is not read).
template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t run_deterministic(const GemmRequest<Batched, Ti, To, Tc>& request);

// The kernel selector's hand-off on Q200-family devices for a solution of block
// size 0. `type` is the A type code.
template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t LaunchGemm1m1n1kQ200(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                    int m, int n, int k, const Tc* alpha, TA* A, long long offsetA, int lda,
                                    long long strideA, TA* B, long long offsetB, int ldb, long long strideB,
                                    const Tc* beta, const TD* C, long long offsetC, int ldc, long long strideC,
                                    TD* D, long long offsetD, int ldd, long long strideD, int batchCount,
                                    tovaDataType_t type, zqblasComputeType_t computeType,
                                    _zqblaslt_impl_matmul_desc* desc);

// The same over one typed request.
template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t run_q200_fallback(const GemmRequest<Batched, Ti, To, Tc>& request);

// The optional roads of the dispatcher (operands as (pointer, leading dimension,
// stride, offset) here): the optimised single-precision and double-complex
// full-kernel paths, the two tf32 single-batch paths, the tf32 high-level
// split-k database with its built-in 1m1n1k launch, and the split-k database
// with its executors (a hit runs when splitk_workspace_fits the workspace that
// splitk_database_workspace gives for it, gemm/core/splitk_workspace.h).
template <bool Batched, class T, class TA, class TD>
GemmKernelStatus DealWithFP32FullKernelOpt(zqblasLtContext* handle, zqblasOperation_t transa,
                                           zqblasOperation_t transb, int m, int n, int k, const T* alpha, TA* A,
                                           int lda, long long strideA, long long offsetA, TA* B, int ldb,
                                           long long strideB, long long offsetB, const T* beta, TD* C, int ldc,
                                           long long strideC, long long offsetC, int batchCount);
template <bool Batched, class T, class TA, class TD>
GemmKernelStatus DealWithFP64ComplexKernelOpt(zqblasLtContext* handle, zqblasOperation_t transa,
                                              zqblasOperation_t transb, int m, int n, int k, const T* alpha, TA* A,
                                              int lda, long long strideA, long long offsetA, TA* B, int ldb,
                                              long long strideB, long long offsetB, const T* beta, TD* C, int ldc,
                                              long long strideC, long long offsetC, int batchCount);
GemmKernelStatus DealTF32WithGemvHighLevelNN(zqblasLtContext* handle, zqblasOperation_t transa,
                                             zqblasOperation_t transb, int m, int n, int k, float alpha,
                                             const float* A, int lda, const float* B, float beta, float* C);
GemmKernelStatus zqblasGemm_tf32_splitk_opt_full_kernel(zqblasLtContext* handle, zqblasOperation_t transa,
                                                        zqblasOperation_t transb, int m, int n, int k,
                                                        const float* alpha, const float* A, int lda,
                                                        long long strideA, long long offsetA, const float* B, int ldb,
                                                        long long strideB, long long offsetB, const float* beta,
                                                        float* C, int ldc, long long strideC, long long offsetC,
                                                        int batchCount);
// In place on the request's D.
GemmKernelStatus Tf32HighLevelSplitkRoad(const GemmRequest<false, float, float, float>& request);
template <class T>
GemmKernelStatus SplitkDatabaseRoad(const GemmRequest<false, T, T, T>& request);

}  // namespace zqblaslt
