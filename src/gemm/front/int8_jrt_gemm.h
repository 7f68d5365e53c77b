// The int8 GEMM of an outside inference framework: C = saturate(alpha *
// op(A) * op(B) + bias) in int8 on one module kernel, with alpha and the float
// bias matrix in device memory (the handle must be in device pointer mode).
#pragma once

#include <zqblasLt.h>

struct zqblasLtContext;

namespace zqblaslt {

// `variant` 0 takes alpha[0], any other value one alpha per row. k = 0 stores
// bias saturated to int8 with a built-in kernel. 15 when the module has no
// kernel of the chosen name.
zqblasStatus_t gemm_ex_internal_int8_jrt(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                         int m, int n, int k, const float* alpha, const signed char* A, int lda,
                                         const signed char* B, int ldb, signed char* C, int ldc, int variant,
                                         const float* bias);

}  // namespace zqblaslt
