// Checks of a matmul request that read the descriptor and the four layouts:
// sizes, batch settings, strides, epilogue operands and flexible-bias settings.
// They return zqblaslt::kArgumentsValid to go on, 0 when there is nothing to
// do, or a failure status.
#pragma once

#include <cstdint>

#include <zqblasLt.h>

#include "common/status.h"

struct _zqblaslt_impl_matmul_desc;
struct _zqblaslt_impl_matrix_layout;

// The epilogue's operands as the paths use them.
struct MatmulEpilogueArgs {
    const void* bias = nullptr;  // null for epilogues without a bias
    tovaDataType_t bias_type = R_32F;
    void* aux = nullptr;  // only the GELU epilogues with an auxiliary matrix take it
    tovaDataType_t aux_type = R_32F;
    int64_t aux_ld = 0;
    int64_t aux_batch_stride = 0;
    bool gradient = false;  // the DGELU and bias-gradient epilogues
};

// Sizes, types and batch settings of the product, from the layouts.
struct MatmulArgs {
    int64_t m = 0, n = 0, k = 0;
    tovaDataType_t Atype = R_32F, Btype = R_32F, Ctype = R_32F, Dtype = R_32F;
    int64_t lda = 0, ldb = 0, ldc = 0, ldd = 0;
    int64_t strideA = 0, strideB = 0, strideC = 0, strideD = 0;
    int32_t batch_count = 0;
    zqblasComputeType_t compute = ZQBLAS_COMPUTE_32F;
    MatmulEpilogueArgs epilogue;
};

// Settings of the flexible-bias epilogues; the defaults apply to every other epilogue.
struct FlexibleBiasArgs {
    int64_t ldbias = 0;
    zqblasLtBiasMode_t mode = ZQBLASLT_BIAS_MODE_NONE;
    const void* coef = nullptr;  // null: the launcher uses 1
    tovaDataType_t coef_type = R_32F;
    float out_scale = 1.0f;
};

// The 26 epilogues that the library knows.
bool isValidEpilogue(zqblasLtEpilogue_t epilogue);

int zqblaslt_matmul_valid_args(const _zqblaslt_impl_matmul_desc& desc, const void* A, const void* B, const void* C,
                               const void* D, const _zqblaslt_impl_matrix_layout& Adesc,
                               const _zqblaslt_impl_matrix_layout& Bdesc, const _zqblaslt_impl_matrix_layout& Cdesc,
                               const _zqblaslt_impl_matrix_layout& Ddesc, const void* alpha, const void* beta,
                               MatmulArgs& args);

int zqblaslt_epilogue_valid_args(zqblasLtEpilogue_t epilogue, int64_t m, int64_t n, tovaDataType_t Dtype,
                                 tovaDataType_t descBiasType, void* descAux, tovaDataType_t descAuxType,
                                 int64_t descAuxLd, int64_t descAuxBatchStride, const void* descBias,
                                 MatmulEpilogueArgs& args);

// Called only for epilogues with bit 0x40000.
int zqblaslt_matmul_get_flexible_bias_args(const _zqblaslt_impl_matmul_desc& desc, FlexibleBiasArgs& args);

// Whether the buffers that the epilogue's launcher reads or writes are given:
// the effective bias for the epilogues that add one (the flexible ones only
// with a bias mode) or write a gradient into it, and the descriptor's
// auxiliary pointer for the ReLU epilogues that keep a bit mask.
bool epilogue_operands_present(zqblasLtEpilogue_t epilogue, const void* bias, const void* descAux,
                               zqblasLtBiasMode_t biasMode);

// Whether the generic path's launcher for `epilogue` runs as asked: it has
// kernels for the types it dispatches on (C's, or A's or B's for the bias
// gradients, and the effective bias and auxiliary types where it takes them),
// and a ReLU bit mask's layout (aux ld from `args`, `auxBatchStride` as set)
// gives every word to one thread. Logs why at level 4 when not.
bool epilogue_launch_supported(zqblasLtEpilogue_t epilogue, const MatmulArgs& args, int64_t auxBatchStride);

// The paths compute column-major operands only: any other order of the four
// layouts is logged and answers ZQBLAS_STATUS_NOT_SUPPORTED, else success.
zqblasStatus_t zqblaslt_check_layout_orders(const _zqblaslt_impl_matrix_layout& Adesc,
                                            const _zqblaslt_impl_matrix_layout& Bdesc,
                                            const _zqblaslt_impl_matrix_layout& Cdesc,
                                            const _zqblaslt_impl_matrix_layout& Ddesc);
