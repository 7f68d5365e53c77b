// The call of a built-in unaligned GEMM kernel chooser (64 x 64 tiles, vector
// widths chosen from the operands' alignment): b16 for half and bf16 A and B,
// b8 for int8, b32 for single precision. With a slice count below 2 it computes D = alpha * op(A) *
// op(B) + beta * C for every member of the batch (grid z); with 2 or more it
// splits k (batch 1) into that many slices of `kslice`, slice s leaving alpha
// times its partial product, without beta, at element s * strideD of D.
// Answers 0 once the kernel is enqueued.
#pragma once

#include <type_traits>

#include <zqblasLt.h>

namespace zqblaslt {

// A, B point to APtr; C to const CPtr; D to CPtr: the matrices (strided form:
// APtr = const TA, CPtr = TC) or arrays of matrix pointers (Batched). alpha and
// beta point to host values of TCompute.
template <bool Batched, class TA, class TC, class TCompute, class APtr, class CPtr>
zqblasStatus_t unalign_gemm_64x64_auto_kernsel(ZQstream_st* stream, zqblasOperation_t transa,
                                               zqblasOperation_t transb, APtr* A, APtr* B, const CPtr* C, CPtr* D,
                                               int m, int n, int k, int lda, int ldb, int ldc, int ldd,
                                               long long offsetA, long long offsetB, long long offsetC,
                                               long long offsetD, long long strideA, long long strideB,
                                               long long strideC, long long strideD, int batchCount,
                                               zqblasComputeType_t computeType, const TCompute* alpha,
                                               const TCompute* beta, int splitkNum, int kslice);

// The instances the GEMM front calls: X(Batched, TA, TC, TCompute, APtr, CPtr).
#define ZQ_UNALIGNED_CHOOSER_CALLS(X)                                                              \
    X(false, float, float, float, const float, float)                                              \
    X(true, float, float, float, const float* const, float* const)                                 \
    X(false, __half, __half, __half, const __half, __half)                                         \
    X(false, __half, float, float, const __half, float)                                            \
    X(true, __half, __half, __half, const __half* const, __half* const)                            \
    X(false, __half, __half, float, const __half, __half)                                          \
    X(true, __half, __half, float, const __half* const, __half* const)                             \
    X(true, __half, float, float, const __half* const, float* const)                               \
    X(false, __tova_bfloat16, __tova_bfloat16, float, const __tova_bfloat16, __tova_bfloat16)      \
    X(false, __tova_bfloat16, float, float, const __tova_bfloat16, float)                          \
    X(true, __tova_bfloat16, __tova_bfloat16, float, const __tova_bfloat16* const,                 \
      __tova_bfloat16* const)                                                                      \
    X(true, __tova_bfloat16, float, float, const __tova_bfloat16* const, float* const)             \
    X(false, int8_t, int32_t, int32_t, const int8_t, int32_t)                                      \
    X(false, int8_t, float, float, const int8_t, float)                                            \
    X(true, int8_t, int32_t, int32_t, const int8_t* const, int32_t* const)                         \
    X(true, int8_t, float, float, const int8_t* const, float* const)

#define ZQ_UNALIGNED_CHOOSER_DECLARE(ZQ_EXTERN, Batched, TA, TC, TCompute, APtr, CPtr)                         \
    ZQ_EXTERN template zqblasStatus_t unalign_gemm_64x64_auto_kernsel<Batched, TA, TC, TCompute, APtr, CPtr>(  \
        ZQstream_st*, zqblasOperation_t, zqblasOperation_t, APtr*, APtr*, std::add_const_t<CPtr>*, CPtr*, int,  \
        int, int, int, int, int, int, long long, long long, long long, long long, long long, long long,      \
        long long, long long, int, zqblasComputeType_t, const TCompute*, const TCompute*, int, int);
#define ZQ_UNALIGNED_CHOOSER_EXTERN(...) ZQ_UNALIGNED_CHOOSER_DECLARE(extern, __VA_ARGS__)
ZQ_UNALIGNED_CHOOSER_CALLS(ZQ_UNALIGNED_CHOOSER_EXTERN)
#undef ZQ_UNALIGNED_CHOOSER_EXTERN

}  // namespace zqblaslt
