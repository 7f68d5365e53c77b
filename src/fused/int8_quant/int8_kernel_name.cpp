#include "fused/int8_quant/int8_kernel_name.h"

#include <utility>

#include <zq_int8_quant_kernel_name.h>

#include "gemm/names/kernel_names.h"

std::string SelectExtI8GemmOptKernel(std::string base, bool is_batched, bool beta_is_zero, bool ext_flag,
                                     tovaDataType_t Atype, tovaDataType_t Ctype, zqblasComputeType_t compute_type,
                                     zqblasLtSplitkType splitk_type, zqblasLtBiasMode_t bias_mode,
                                     zqblasLtActType_t act_type, zqblasLtQuantMode_t quant_mode)
{
    return zqname::Int8QuantKernelName{zqblaslt::ExtGemmNameFields(std::move(base), is_batched, beta_is_zero,
                                                                   ext_flag, Atype, Ctype, compute_type, splitk_type,
                                                                   bias_mode, act_type),
                                       static_cast<int>(quant_mode) == 1}
        .compose();
}
