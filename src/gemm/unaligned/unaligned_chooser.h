// The choosers of the built-in unaligned GEMM kernels: from the problem's
// sizes, leading dimensions, k slices and (strided form) operand alignment they
// take the widest vector widths the rule of unaligned_widths.h allows, name the
// kernel and launch it by name through the launch map. They return nothing:
// a name the map does not hold is logged by the lookup and kept, as a refused
// launch is, by the LaunchOutcome their caller keeps; a type combination
// without an instance launches nothing.
//
// The 16-bit, 32-bit and 8-bit choosers take one parameter list:
//   zqblas::b16_unalign_gemm_64x64_auto_kernsel<Batched, TA, TC, TCompute, APtr, CPtr>(
//       stream, transa, transb, A, B, C, D, m, n, k, lda, ldb, ldc, ldd,
//       offsetA, offsetB, offsetC, offsetD, strideA, strideB, strideC, strideD,
//       batchCount, computeType, alpha, beta, splitkNum, kslice);
//
// A, B are pointers to APtr, C to const CPtr, D to CPtr: the matrices (strided
// form, APtr = const TA, CPtr = TC) or device arrays of one matrix pointer per
// batch entry (Batched, APtr = const TA* const or TA* const, CPtr = TC* const).
// alpha and beta are host pointers to TCompute, read by the launch adapter
// during the call. splitkNum >= 2 splits k into that many slices of kslice
// values (the last takes the rest): grid z then counts slices, the kernel
// writes alpha times each slice's product into its own slab of D, and the
// caller adds the slabs and beta * C afterwards. The block-scaled fp8 chooser
// (zqblas::b8ScaleGemm_64x64) takes the same list for strided operands, then
// the scale modes and scale arrays of A and B.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include <zqblasLt.h>
#include <zq_runtime.h>

#include "common/type_catalog.h"
#include "context/matmul_desc.h"
#include "gemm/core/gemm_request.h"
#include "gemm/unaligned/unaligned_widths.h"
#include "launch/gemm_launch_params.h"
#include "launch/launch_outcome.h"

namespace zqblas::unaligned {

// A chooser's arguments: the launch parameters it fills (every field as the
// caller gave it; k-slice length in Kslice, block order 0, scale arrays for the
// block-scaled chooser only) and what it decides with.
struct ChooserCall {
    ZQstream_st* stream;
    zqblasOperation_t transa, transb;
    int batchCount;
    zqblasComputeType_t computeType;
    int splitkNum;
    launch::GemmLaunchParams params;
};

// What a chooser instance fixes: the family's rule and name grammar, and the
// descriptor's batched flag and element types. Block-scaled families take the
// rule's TN row whatever the operations, name their kernels by the scale tag
// (empty for a pair of scale modes without kernels) and launch through the
// launch map of scaled kernels.
struct ChooserFamily {
    WidthRule rule;
    const char* prefix;  // "b16"
    int ktile;
    bool batched;
    tovaDataType_t ab_type, c_type;
    bool scaled = false;
    const char* scale_tag = nullptr;  // "1D1D" or "2D1D"
};

// The launch a call makes: the kernel name (empty when the operations match no
// transposition), the grid and the split-k type of the descriptor.
struct LaunchPlan {
    std::string name;
    dim3 grid;
    zqblasLtSplitkType splitk;
};

LaunchPlan plan_launch(const ChooserCall& call, const ChooserFamily& family);

// Plans the call, builds the descriptor and launch parameters and launches by
// name through the launch map of unaligned GEMM kernels; a miss or a refused
// launch goes to the caller's LaunchOutcome.
void run_chooser(const ChooserCall& call, const ChooserFamily& family);

// The 16-bit family (half or bf16 A and B): cap 8; A and B tested in the
// strided form, C and D too when they are 16-bit.
ChooserFamily b16_family(tovaDataType_t ab_type, tovaDataType_t c_type, bool batched);
// The 32-bit family (single precision): cap 4, no operand test.
ChooserFamily b32_family(bool batched);
// The 8-bit family (int8 A and B, int32 or float output): cap 16; A and B
// tested in the strided form.
ChooserFamily b8_family(tovaDataType_t c_type, bool batched);
// Block-scaled fp8 (TN, bf16 or float output): cap 16, A and B tested as 8-bit
// operands, bf16 C and D as 16-bit ones; scale modes (4, 4) or (5, 4).
ChooserFamily fp8_scale_family(tovaDataType_t c_type, zqblasLtMatmulMatrixScale_t mode_a,
                               zqblasLtMatmulMatrixScale_t mode_b);

// The operands of a chooser call as the caller gave them (D a constant
// pointer: the pointer-array form's array is constant).
struct ChooserOperands {
    const void *A, *B, *C, *D;
    int m, n, k;
    int lda, ldb, ldc, ldd;
    long long offsetA, offsetB, offsetC, offsetD;
    long long strideA, strideB, strideC, strideD;
    const void *alpha, *beta;
    int kslice;
};

// The launch parameters of a chooser call, every value as the caller gave it.
inline launch::GemmLaunchParams chooser_params(const ChooserOperands& o) {
    launch::GemmLaunchParams p;
    p.A = o.A, p.B = o.B, p.C = o.C;
    p.D = const_cast<void*>(o.D);  // the pointer-array form's array is constant
    p.M = o.m, p.N = o.n, p.K = o.k;
    p.Lda = o.lda, p.Ldb = o.ldb, p.Ldc = o.ldc, p.Ldd = o.ldd;
    p.OffsetA = o.offsetA, p.OffsetB = o.offsetB, p.OffsetC = o.offsetC, p.OffsetD = o.offsetD;
    p.StrideA = o.strideA, p.StrideB = o.strideB, p.StrideC = o.strideC, p.StrideD = o.strideD;
    p.Kslice = o.kslice;
    p.Alpha = o.alpha, p.Beta = o.beta;
    return p;
}

template <class Family, bool Batched, class TA, class TC, class TCompute, class APtr, class CPtr>
void unalign_gemm_auto_kernsel(ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, APtr* A,
                               APtr* B, const CPtr* C, CPtr* D, int m, int n, int k, int lda, int ldb, int ldc,
                               int ldd, long long offsetA, long long offsetB, long long offsetC, long long offsetD,
                               long long strideA, long long strideB, long long strideC, long long strideD,
                               int batchCount, zqblasComputeType_t computeType, const TCompute* alpha,
                               const TCompute* beta, int splitkNum, int kslice) {
    const ChooserOperands operands{.A = A, .B = B, .C = C, .D = D, .m = m, .n = n, .k = k,
                                   .lda = lda, .ldb = ldb, .ldc = ldc, .ldd = ldd,
                                   .offsetA = offsetA, .offsetB = offsetB, .offsetC = offsetC, .offsetD = offsetD,
                                   .strideA = strideA, .strideB = strideB, .strideC = strideC, .strideD = strideD,
                                   .alpha = alpha, .beta = beta, .kslice = kslice};
    const ChooserCall call{stream, transa, transb, batchCount, computeType, splitkNum, chooser_params(operands)};
    run_chooser(call, Family::template chooser<Batched, TA, TC>());
}

struct B16Chooser {
    template <bool Batched, class TA, class TC>
    static ChooserFamily chooser() {
        return b16_family(zqblaslt::types::code_of<TA>, zqblaslt::types::code_of<TC>, Batched);
    }
};
struct B32Chooser {
    template <bool Batched, class TA, class TC>
    static ChooserFamily chooser() {
        return b32_family(Batched);
    }
};
struct B8Chooser {
    template <bool Batched, class TA, class TC>
    static ChooserFamily chooser() {
        return b8_family(zqblaslt::types::code_of<TC>, Batched);
    }
};

// The family of A's type: b16 for half and bf16, b8 for int8, b32 for single precision.
template <class TA>
using ChooserOf = std::conditional_t<std::is_same_v<TA, __half> || std::is_same_v<TA, __tova_bfloat16>, B16Chooser,
                                     std::conditional_t<std::is_same_v<TA, int8_t>, B8Chooser, B32Chooser>>;

}  // namespace zqblas::unaligned

namespace zqblas {

// The 16-bit chooser: half or bf16 A and B, 64 x 64 x 128 tiles.
template <bool Batched, class TA, class TC, class TCompute, class APtr, class CPtr>
inline constexpr auto b16_unalign_gemm_64x64_auto_kernsel =
    &unaligned::unalign_gemm_auto_kernsel<unaligned::B16Chooser, Batched, TA, TC, TCompute, APtr, CPtr>;

// The 32-bit chooser: single precision (tf32 when the compute type is
// ZQBLAS_COMPUTE_32F_FAST_TF32), 64 x 64 x 64 tiles.
template <bool Batched, class TA, class TC, class TCompute, class APtr, class CPtr>
inline constexpr auto b32_unalign_gemm_64x64_auto_kernsel =
    &unaligned::unalign_gemm_auto_kernsel<unaligned::B32Chooser, Batched, TA, TC, TCompute, APtr, CPtr>;

// The 8-bit chooser: int8 A and B, int32 or float C and D, 64 x 64 x 256 tiles.
template <bool Batched, class TA, class TC, class TCompute, class APtr, class CPtr>
inline constexpr auto b8_unalign_gemm_64x64_auto_kernsel =
    &unaligned::unalign_gemm_auto_kernsel<unaligned::B8Chooser, Batched, TA, TC, TCompute, APtr, CPtr>;

// The block-scaled fp8 chooser: fp8 A (transposed) and B, bf16 or float C and
// D, float alpha and beta; the scale modes pick the kernels, the scale arrays
// (device memory) go to the kernel untouched.
template <class TA, class TB, class TC, class TD>
void b8ScaleGemm_64x64(ZQstream_st* stream, zqblasOperation_t transa, zqblasOperation_t transb, const TA* A,
                       const TB* B, const TC* C, TD* D, int m, int n, int k, int lda, int ldb, int ldc, int ldd,
                       long long offsetA, long long offsetB, long long offsetC, long long offsetD, long long strideA,
                       long long strideB, long long strideC, long long strideD, int batchCount,
                       zqblasComputeType_t computeType, const float* alpha, const float* beta, int splitkNum,
                       int kslice, zqblasLtMatmulMatrixScale_t scaleModeA, const void* scaleA,
                       zqblasLtMatmulMatrixScale_t scaleModeB, const void* scaleB) {
    const unaligned::ChooserOperands operands{.A = A, .B = B, .C = C, .D = D, .m = m, .n = n, .k = k,
                                              .lda = lda, .ldb = ldb, .ldc = ldc, .ldd = ldd,
                                              .offsetA = offsetA, .offsetB = offsetB, .offsetC = offsetC,
                                              .offsetD = offsetD, .strideA = strideA, .strideB = strideB,
                                              .strideC = strideC, .strideD = strideD,
                                              .alpha = alpha, .beta = beta, .kslice = kslice};
    unaligned::ChooserCall call{
        stream, transa, transb, batchCount, computeType, splitkNum, unaligned::chooser_params(operands)};
    call.params.ScaleA = scaleA, call.params.ScaleB = scaleB;
    unaligned::run_chooser(call,
                           unaligned::fp8_scale_family(zqblaslt::types::code_of<TC>, scaleModeA, scaleModeB));
}

// The block-scaled fp8 chooser over one request (strided, float scalars) on
// `stream`, with its descriptor's scale modes and arrays: one pass, k not
// split. Without a descriptor nothing can be computed: 15, nothing launched.
template <class To>
zqblasStatus_t block_scaled_fp8_chooser(ZQstream_st* stream,
                                        const zqblaslt::GemmRequest<false, __tova_fp8_e4m3, To, float>& r)
{
    if (r.desc == nullptr)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    const launch::LaunchOutcome outcome;
    b8ScaleGemm_64x64<__tova_fp8_e4m3, __tova_fp8_e4m3, To, To>(
        stream, r.transa, r.transb, r.A.data, r.B.data, r.C.data, r.D.data, r.m, r.n, r.k, r.A.ld,
        r.B.ld, r.C.ld, r.D.ld, r.A.offset, r.B.offset, r.C.offset, r.D.offset, r.A.stride, r.B.stride, r.C.stride,
        r.D.stride, r.batchCount, r.compute, r.alpha, r.beta, 1, 0, r.desc->A_scale_mode, r.desc->scaleA,
        r.desc->B_scale_mode, r.desc->scaleB);
    return outcome.status();
}

}  // namespace zqblas
