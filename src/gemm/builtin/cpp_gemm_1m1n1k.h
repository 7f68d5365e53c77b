// A GEMM on the built-in unaligned kernels, which accept any alignment: one
// pass through the chooser of the element width, or for small, deep single
// products a split of k whose single-precision partial products go to handle
// workspace and are added up into D with beta * C.
#pragma once

#include <zqblasLt.h>

#include "common/type_catalog.h"
#include "gemm/core/gemm_request.h"
#include "gemm/core/road_instances.h"

struct zqblasLtContext;
struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

// D = alpha * op(A) * op(B) + beta * C for strided batches. The split aims at
// `splitCount` parts when it is 2 or more, else at 208, 104 or 52 parts for
// single products below 157 rows, 129 columns and with k of at least 4096
// (fewer parts the larger m and n); a workspace too small for the partials
// gives one pass with slices of the planned length. Answers 3 when the
// workspace lease fails (nothing enqueued), else the chooser's answer.
// Instances: ZQ_CPP_GEMM_1M1N1K_INSTANCES, strided.
template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t LaunchCppGemm_1m1n1k(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                    int m, int n, int k, const Tc* alpha, TA* A, long long offsetA, int lda,
                                    long long strideA, TA* B, long long offsetB, int ldb, long long strideB,
                                    const Tc* beta, const To* C, long long offsetC, int ldc, long long strideC,
                                    TD* D, long long offsetD, int ldd, long long strideD, int batchCount,
                                    tovaDataType_t dataType, zqblasComputeType_t computeType, int splitCount,
                                    _zqblaslt_impl_matmul_desc* desc);

// The same over one typed request (strided).
template <class Ti, class To, class Tc>
zqblasStatus_t run_cpp_gemm_1m1n1k(const GemmRequest<false, Ti, To, Tc>& request, int splitCount);

// The split target of a single product, before a caller's count of 2 or more.
int cpp_gemm_split_target(int m, int n, int k);

// Whether a product whose operands are not all of even size and leading
// dimension should run on the built-in kernels: A, B or C is unaligned (an odd
// leading dimension, or an odd size along the stored rows), unless A is
// transposed, lda and ldb are even and n and k are multiples of 4.
bool useGemm_1m1n1k(zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k, int lda, int ldb,
                    int ldc);

// The instances: X(Ti, To, Tc), strided.
#define ZQ_CPP_GEMM_1M1N1K_INSTANCES(X) \
    X(float, float, float)              \
    X(__half, __half, __half)           \
    ZQ_MIXED_ROAD_INSTANCES(X)

#define ZQ_CPP_GEMM_1M1N1K_DECLARE(ZQ_EXTERN, Ti, To, Tc)                                                          \
    ZQ_EXTERN template zqblasStatus_t LaunchCppGemm_1m1n1k<false, Ti, To, Tc, const Ti, To>(                        \
        zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const Tc*, const Ti*, long long, int, \
        long long, const Ti*, long long, int, long long, const Tc*, const To*, long long, int, long long, To*,       \
        long long, int, long long, int, tovaDataType_t, zqblasComputeType_t, int, _zqblaslt_impl_matmul_desc*);     \
    ZQ_EXTERN template zqblasStatus_t run_cpp_gemm_1m1n1k<Ti, To, Tc>(const GemmRequest<false, Ti, To, Tc>&, int);
#define ZQ_CPP_GEMM_1M1N1K_EXTERN(Ti, To, Tc) ZQ_CPP_GEMM_1M1N1K_DECLARE(extern, Ti, To, Tc)
ZQ_CPP_GEMM_1M1N1K_INSTANCES(ZQ_CPP_GEMM_1M1N1K_EXTERN)
#undef ZQ_CPP_GEMM_1M1N1K_EXTERN

}  // namespace zqblaslt
