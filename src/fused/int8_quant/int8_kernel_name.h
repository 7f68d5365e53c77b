// The complete module-kernel names of the fused int8 GEMMs with quantisation.
#pragma once

#include <string>

#include <zqblasLt.h>

// How alpha is given to a fused int8 kernel: 1 a vector (one value per row),
// 0 one value.
typedef enum {
    ZQBLASLT_QUANT_MODE_SCALAR = 0,
    ZQBLASLT_QUANT_MODE_ALPHA_VECTOR = 1,
} zqblasLtQuantMode_t;

// "zqblas__" + base + "_" + tags of A, C and the compute type, the batching
// form, beta and split-k digits, the flag digit, the bias and activation
// pieces and "_alpha_vec" for quant mode 1. A type without a tag throws
// std::runtime_error.
std::string SelectExtI8GemmOptKernel(std::string base, bool is_batched, bool beta_is_zero, bool ext_flag,
                                     tovaDataType_t Atype, tovaDataType_t Ctype, zqblasComputeType_t compute_type,
                                     zqblasLtSplitkType splitk_type, zqblasLtBiasMode_t bias_mode,
                                     zqblasLtActType_t act_type, zqblasLtQuantMode_t quant_mode);
