// The argument check that every GEMM path runs before any work.
#pragma once

#include <zqblasLt.h>

#include "common/status.h"
#include "common/type_catalog.h"

struct zqblasLtContext;

namespace zqblaslt {

// Checks a product D = alpha * op(A) * op(B) + beta * C of batch_count members.
// Answers 1 for a null handle, 7 for invalid arguments, 0 when there is nothing
// to do (m, n or batch_count 0; alpha and beta zero with C null; beta one with
// k or alpha zero when D is C), kArgumentsValid otherwise. A to D are only compared
// with null and with each other. ldc is tested only when D is C; ldd never. In
// device pointer mode the scalars are not read. Instances: ZQ_GEMM_FRONT_TYPES and
// int32_t (int scalars: exact zero and one).
template <class T>
zqblasStatus_t validateArgs(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb, int m,
                            int n, int k, const T* alpha, const void* A, int lda, const void* B, int ldb,
                            const T* beta, const void* C, int ldc, const void* D, int ldd, int batch_count);

#define ZQ_VALIDATE_ARGS_EXTERN(T)                                                                   \
    extern template zqblasStatus_t validateArgs<T>(zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, \
                                                   int, int, const T*, const void*, int, const void*, int,       \
                                                   const T*, const void*, int, const void*, int, int);
ZQ_GEMM_FRONT_TYPES(ZQ_VALIDATE_ARGS_EXTERN)
ZQ_VALIDATE_ARGS_EXTERN(int32_t)
#undef ZQ_VALIDATE_ARGS_EXTERN

}  // namespace zqblaslt
