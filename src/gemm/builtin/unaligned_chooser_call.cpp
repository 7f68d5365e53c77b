/*
 * Picks one of three built-in choosers from A's element type at compile time and hands it the
 * whole argument list unchanged. Strided and pointer-array forms share this one path, because the
 * pointer types are template parameters.
 */
#include "gemm/builtin/unaligned_chooser_call.h"

#include <type_traits>

#include "gemm/unaligned/unaligned_chooser.h"

namespace zqblaslt {

template <bool Batched, class TA, class TC, class TCompute, class APtr, class CPtr>
zqblasStatus_t unalign_gemm_64x64_auto_kernsel(ZQstream_st* stream, zqblasOperation_t transa,
                                               zqblasOperation_t transb, APtr* A, APtr* B, const CPtr* C, CPtr* D,
                                               int m, int n, int k, int lda, int ldb, int ldc, int ldd,
                                               long long offsetA, long long offsetB, long long offsetC,
                                               long long offsetD, long long strideA, long long strideB,
                                               long long strideC, long long strideD, int batchCount,
                                               zqblasComputeType_t computeType, const TCompute* alpha,
                                               const TCompute* beta, int splitkNum, int kslice)
{
    // The choosers report nothing: a kernel they cannot name or launch is
    // logged where it fails, as on the device.
    constexpr bool sixteen = std::is_same_v<TA, __half> || std::is_same_v<TA, __tova_bfloat16>;
    // The three candidates must have the same signature, or the conditional would have no common
    // pointer type. Single precision is the fallthrough, so a new element type would land on the
    // b32 chooser unless it gets a branch of its own.
    constexpr auto chooser =
        sixteen ? zqblas::b16_unalign_gemm_64x64_auto_kernsel<Batched, TA, TC, TCompute, APtr, CPtr>
        : std::is_same_v<TA, int8_t>
            ? zqblas::b8_unalign_gemm_64x64_auto_kernsel<Batched, TA, TC, TCompute, APtr, CPtr>
            : zqblas::b32_unalign_gemm_64x64_auto_kernsel<Batched, TA, TC, TCompute, APtr, CPtr>;
    // A and B share one pointer type, and the slice count and length come last; a count below 2
    // means no split.
    chooser(stream, transa, transb, A, B, C, D, m, n, k, lda, ldb, ldc, ldd, offsetA, offsetB, offsetC, offsetD,
            strideA, strideB, strideC, strideD, batchCount, computeType, alpha, beta, splitkNum, kslice);
    // This status is constant and does not depend on the launch's outcome.
    return ZQBLAS_STATUS_SUCCESS;
}

// Variadic, so that the six arguments of a list entry pass through whole behind the empty one that
// selects definition over extern declaration.
#define ZQ_UNALIGNED_CHOOSER_INSTANCE(...) ZQ_UNALIGNED_CHOOSER_DECLARE(, __VA_ARGS__)
ZQ_UNALIGNED_CHOOSER_CALLS(ZQ_UNALIGNED_CHOOSER_INSTANCE)
#undef ZQ_UNALIGNED_CHOOSER_INSTANCE

}  // namespace zqblaslt
