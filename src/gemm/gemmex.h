// What the matmul dispatcher calls of the GEMM front and the mixed-precision
// GEMM: the GemmEx template by instance, and the strided-batched GemmEx entry.
#pragma once

#include <zqblasLt.h>

struct zqblasLtContext;
struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

// Mixed-precision GEMM template, non-batched instance <Ti, To, Tc> (input,
// output, compute scalar): D = alpha * op(A) * op(B) + beta * C for batchCount
// strided batches, host scalars, offsets in elements. C may differ from D and
// may be read with ldc 0 and a batch stride of its own (bias broadcast). The
// descriptor is read only by the fp8 instances (scale pointers and modes).
// Returns 0 or a failure status (15 for an unsupported configuration).
// Instances: ZQ_GEMMEX_INSTANCES of common/type_catalog.h.
template <typename Ti, typename To, typename Tc>
zqblasStatus_t gemmex(zqblasLtContext* handle, zqblasOperation_t opA, zqblasOperation_t opB, int m, int n, int k,
                      const Tc* alpha, const Ti* A, long long offsetA, int lda, long long strideA, const Ti* B,
                      long long offsetB, int ldb, long long strideB, const Tc* beta, To* C, long long offsetC,
                      int ldc, long long strideC, To* D, long long offsetD, int ldd, long long strideD,
                      int batchCount, tovaDataType_t Dtype, zqblasComputeType_t computeType,
                      _zqblaslt_impl_matmul_desc* desc);

// Strided-batched GemmEx entry: C = alpha * op(A) * op(B) + beta * C in place,
// host scalars; an unsupported type combination answers 15. `algo` is not read.
zqblasStatus_t gemm_strided_batched_ex(zqblasLtHandle_t handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                       int m, int n, int k, const void* alpha, const void* A, tovaDataType_t Atype,
                                       int lda, long long strideA, const void* B, tovaDataType_t Btype, int ldb,
                                       long long strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc,
                                       long long strideC, int batchCount, zqblasComputeType_t computeType,
                                       zqblasGemmAlgo_t algo);

}  // namespace zqblaslt
