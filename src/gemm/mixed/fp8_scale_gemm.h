// The block-scaled fp8 module kernels of devices of compute-capability major
// 16: one launch of the 1D1D or 2D1D kernel (chosen by the descriptor's scale
// modes) over 256 x 128 tiles of D, with the descriptor's scale, bias and bias
// stride pointers in the 176-byte fp8 record.
#pragma once

#include <zqblasLt.h>

#include "common/type_catalog.h"
#include "gemm/core/gemm_request.h"

struct zqblasLtContext;
struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

// The base name of the scale-mode pair: A 5 (128 x 128 blocks) or A 4 (rows),
// both with B 4; null for any other pair.
const char* scale_gemm_base_name(const _zqblaslt_impl_matmul_desc& desc);

// D = alpha * S + beta * C for A (transposed) and B of fp8, To float or bf16.
// Grid z is batchCount: the members of an unfolded batch are found through the
// strides. Answers 0 once enqueued; 15 for a null descriptor, a scale-mode pair
// without a kernel, or a module without the kernel.
template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t LaunchScaleGemmQ200(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                   int m, int n, int k, const Tc* alpha, TA* A, long long offsetA, int lda,
                                   long long strideA, TA* B, long long offsetB, int ldb, long long strideB,
                                   const Tc* beta, const To* C, long long offsetC, int ldc, long long strideC, TD* D,
                                   long long offsetD, int ldd, long long strideD, int batchCount,
                                   tovaDataType_t Ctype, zqblasComputeType_t computeType,
                                   _zqblaslt_impl_matmul_desc* matmulDesc);

// The same over one typed request.
template <class To>
zqblasStatus_t run_scale_gemm(const GemmRequest<false, __tova_fp8_e4m3, To, float>& request);

#define ZQ_SCALE_GEMM_DECLARE(ZQ_EXTERN, To)                                                                       \
    ZQ_EXTERN template zqblasStatus_t                                                                              \
    LaunchScaleGemmQ200<false, __tova_fp8_e4m3, To, float, const __tova_fp8_e4m3, To>(                             \
        zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const float*,                       \
        const __tova_fp8_e4m3*, long long, int, long long, const __tova_fp8_e4m3*, long long, int, long long,       \
        const float*, const To*, long long, int, long long, To*, long long, int, long long, int, tovaDataType_t,   \
        zqblasComputeType_t, _zqblaslt_impl_matmul_desc*);                                                        \
    ZQ_EXTERN template zqblasStatus_t run_scale_gemm<To>(const GemmRequest<false, __tova_fp8_e4m3, To, float>&);
ZQ_SCALE_GEMM_DECLARE(extern, float)
ZQ_SCALE_GEMM_DECLARE(extern, __tova_bfloat16)

}  // namespace zqblaslt
