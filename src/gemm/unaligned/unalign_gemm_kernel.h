// The built-in unaligned GEMM kernel template: D = alpha * op(A) * op(B) +
// beta * C on 64 x 64 tiles of D, one tile per block of 256 threads, for any
// size, leading dimension and alignment that the instance's vector widths allow.
//
// An instance is named by its template arguments; its only kernel parameter is
// its argument record `Arguments`, passed by value. The instance's entry
// `Launch` hands the record to the block routine shared by every instance
// (unaligned_block.h), so an instance costs a few small functions.
#pragma once

#include <zqblasLt.h>
#include <zq_device_block.h>
#include <zq_types.h>

#include "common/type_catalog.h"
#include "gemm/unaligned/unaligned_block.h"
#include "gemm/unaligned/unaligned_record.h"

namespace cpp_gemm::unalign_gemm {

// The model tags of the instances: unaligned kernels, block-scaled kernels.
struct ZQBLASLT_EXPORT Q100 {};
struct Q200 {};

// The operations on A and B, each ZQBLAS_OP_N or ZQBLAS_OP_T.
template <zqblasOperation_t OpA, zqblasOperation_t OpB>
struct ZQBLASLT_EXPORT TransConfig {
    static constexpr zqblasOperation_t opA = OpA;
    static constexpr zqblasOperation_t opB = OpB;
};

// A compile-time triple: the block tile (64, 64, K tile) or the vector widths
// (Vm, Vn, Vk).
template <int M, int N, int K>
struct ZQBLASLT_EXPORT GemmConfig {
    static constexpr int m = M;
    static constexpr int n = N;
    static constexpr int k = K;
};

// The block-scaling modes of A and B: ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F
// (one factor per row or column and 128 values of k) or, for A,
// ZQBLASLT_MATMUL_MATRIX_SCALE_BLK128x128_32F (one per 128 x 128 block).
template <zqblasLtMatmulMatrixScale_t A, zqblasLtMatmulMatrixScale_t B>
struct ScaleConfig {
    static constexpr zqblasLtMatmulMatrixScale_t a = A;
    static constexpr zqblasLtMatmulMatrixScale_t b = B;
};

// Batched false: A, B, C, D point at the matrices (APtr = const TA, CPtr = TC).
// Batched true: they point at device arrays of one matrix pointer per batch
// entry (APtr = const TA* const or TA* const, CPtr = TC* const).
template <bool Batched, class TA, class TC, class TCompute, class APtr, class CPtr, class Model, class Trans,
          class Tile, class Widths>
class ZQBLASLT_EXPORT unalign_gemm_kernel {
public:
    struct Arguments : RecordFields<APtr*, APtr*, const CPtr*, CPtr*, TCompute> {
        Arguments() = default;
        ZQBLASLT_EXPORT Arguments(APtr* A_, APtr* B_, const CPtr* C_, CPtr* D_, int m_, int n_, int k_, int lda_,
                                  int ldb_, int ldc_, int ldd_, long long offsetA_, long long offsetB_,
                                  long long offsetC_, long long offsetD_, long long strideA_, long long strideB_,
                                  long long strideC_, long long strideD_, zqblasComputeType_t computeType_,
                                  zqblasLtSplitkType splitkType_, int kslice_, int swizzleLogTile_, int swapBidxy_,
                                  TCompute alpha_, TCompute beta_)
            : RecordFields<APtr*, APtr*, const CPtr*, CPtr*, TCompute>{
                  A_,        B_,        C_,        D_,        m_,           n_,          k_,      lda_,
                  ldb_,      ldc_,      ldd_,      offsetA_,  offsetB_,     offsetC_,    offsetD_, strideA_,
                  strideB_,  strideC_,  strideD_,  computeType_, splitkType_, kslice_, swizzleLogTile_,
                  swapBidxy_, alpha_,   beta_} {}
    };

    ZQBLASLT_EXPORT unalign_gemm_kernel() {}
};

// The block-scaled fp8 kernel: D = alpha * S + beta * C with S the product of
// op(A) and op(B) in which the partial product of every 128 values of k is
// scaled by a factor of A and one of B. Strided operands only. The record is
// the unaligned kernel's followed by the two arrays of scale factors (176 bytes).
template <class TA, class TB, class TC, class TD, class Model, class Trans, class Tile, class Scale, class Widths>
class scale_gemm_kernel {
public:
    struct Arguments : RecordFields<const TA*, const TB*, const TC*, TD*, float> {
        const float* scaleA;
        const float* scaleB;
    };
};

template <class Kernel>
struct KernelTraits;

template <bool Batched, class TA, class TC, class TCompute, class APtr, class CPtr, class Model, class Trans,
          class Tile, class Widths>
struct KernelTraits<unalign_gemm_kernel<Batched, TA, TC, TCompute, APtr, CPtr, Model, Trans, Tile, Widths>> {
    static constexpr zqblas::unaligned::InstanceTraits value{
        zqblaslt::types::code_of<TA>, zqblaslt::types::code_of<TC>, zqblaslt::types::code_of<TCompute>,
        Batched,                      Trans::opA,                   Trans::opB,
        Tile::k,                      Widths::m};
};

template <class TA, class TB, class TC, class TD, class Model, class Trans, class Tile, class Scale, class Widths>
struct KernelTraits<scale_gemm_kernel<TA, TB, TC, TD, Model, Trans, Tile, Scale, Widths>> {
    static constexpr zqblas::unaligned::InstanceTraits value{
        zqblaslt::types::code_of<TA>, zqblaslt::types::code_of<TC>, R_32F, false, Trans::opA, Trans::opB, Tile::k,
        Widths::m, Scale::a, Scale::b};
};


// The kernel entry of an instance.
template <class Kernel>
void Launch(zq::Block& block, typename Kernel::Arguments args) {
    zqblas::unaligned::run_block(block, KernelTraits<Kernel>::value, &args);
}

}  // namespace cpp_gemm::unalign_gemm
