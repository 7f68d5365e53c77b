// The two element-wise steps that finish or replace a GEMM: D = beta * C, and
// D = (sum of the split-k partial results) + beta * C. Each starts one built-in
// kernel on the caller's stream over a grid of 32 x 16 element tiles and
// returns the runtime's answer to the launch (0 when it was enqueued).
#pragma once

#include <zqblasLt.h>

#include "common/type_catalog.h"

namespace zqblas {

// D_b = beta * C_b for the `batch` matrices b (grid z). TD and TC are T* (or
// const T* for C) for strided batches, matrix b at base + b * stride + offset,
// or T* const* for arrays of matrix pointers, matrix b at array[b] + offset.
// With beta zero, C is not read. D and C may be the same matrix. `uplo` 0 or 1
// keeps the lower or upper triangle, any other value the whole matrix; with
// `isHermitian` a complex diagonal gets a zero imaginary part.
template <class T, class TD, class TC, class TS, int Variant>
ZQ_CHECKED zqError_t CalcBetaMultiDst(ZQstream_st* stream, TD d, TC c, int m, int n, int ldd, int ldc,
                                      long long offset_d, long long offset_c, long long stride_d, long long stride_c,
                                      TS beta, int batch, zqblasFillMode_t uplo, bool isHermitian);

// D = sum over s < splitk_nums, in order, of reduc[offset_reduc + s * stride_reduc]
// (leading dimension ld_reduc), formed in TR, plus beta * C when beta is not
// zero, converted once to T. D and C may be the same matrix.
template <class T, class TR, class TS, int Variant>
ZQ_CHECKED zqError_t CalcDstReduction(ZQstream_st* stream, T* d, const T* c, const TR* reduc, unsigned int splitk_nums,
                                      int m, int n, int ldd, int ldc, int ld_reduc, long long offset_d,
                                      long long offset_c, long long offset_reduc, long long stride_reduc, TS beta,
                                      zqblasFillMode_t uplo, bool isHermitian);

// The int8 outside framework's finish: dst = sum over s < splitk_nums of the
// float partial results (leading dimension lda_reduc) + bias, clamped to int8
// and truncated toward zero; with `quickreturn` the partial results are not
// read (dst = bias saturated). dst and bias share offset and lda. One instance:
// signed char.
template <class T>
ZQ_CHECKED zqError_t CalcDstReduction_JRT(ZQstream_st* stream, T* dst, float* dst_reduc, const float* bias,
                                          unsigned int splitk_nums, int m, int n, int lda, int lda_reduc,
                                          long long offset, long long offset_reduc, long long stride_reduc,
                                          bool quickreturn);
extern template zqError_t CalcDstReduction_JRT<signed char>(ZQstream_st*, signed char*, float*, const float*,
                                                            unsigned int, int, int, int, int, long long, long long,
                                                            long long, bool);

}  // namespace zqblas

// Declares (ZQ_EXTERN = extern) or instantiates (empty) one entry of the lists
// (gemm/core/beta_scaling_instances.h). Only the generated units see the
// kernels' definitions, so no other unit instantiates them and the lists need
// no extern declarations here: a new entry compiles only its own unit.
#define ZQ_BETA_SCALING_DECLARE(ZQ_EXTERN, T, TD, TC, TS)                                                        \
    ZQ_EXTERN template zqError_t zqblas::CalcBetaMultiDst<T, TD, TC, TS, 0>(                                     \
        ZQstream_st*, TD, TC, int, int, int, int, long long, long long, long long, long long, TS, int,           \
        zqblasFillMode_t, bool);
#define ZQ_SPLITK_REDUCTION_DECLARE(ZQ_EXTERN, T, TR, TS)                                                        \
    ZQ_EXTERN template zqError_t zqblas::CalcDstReduction<T, TR, TS, 0>(                                         \
        ZQstream_st*, T*, const T*, const TR*, unsigned int, int, int, int, int, int, long long, long long,      \
        long long, long long, TS, zqblasFillMode_t, bool);

