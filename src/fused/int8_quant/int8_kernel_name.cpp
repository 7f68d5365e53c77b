#include "fused/int8_quant/int8_kernel_name.h"

#include "kernsel/type_text.h"

std::string SelectExtI8GemmOptKernel(std::string base, bool is_batched, bool beta_is_zero, bool ext_flag,
                                     tovaDataType_t Atype, tovaDataType_t Ctype, zqblasComputeType_t compute_type,
                                     zqblasLtSplitkType splitk_type, zqblasLtBiasMode_t bias_mode,
                                     zqblasLtActType_t act_type, zqblasLtQuantMode_t quant_mode)
{
    std::string tail = Kernsel::DataType2Str(Atype);
    tail += "_" + Kernsel::DataType2Str(Ctype);
    tail += "_" + Kernsel::ComputeType2Str(compute_type);

    const auto splitk = static_cast<unsigned>(splitk_type);
    tail += is_batched && splitk == 0 ? "_b" : "_sb";
    // Only no split-k and the fused form apply beta themselves.
    tail += (splitk == 0 || splitk == 3) && !beta_is_zero ? "_1" : "_0";
    tail += "_";
    tail += splitk <= 3 ? static_cast<char>('0' + splitk) : '0';
    tail += ext_flag ? "_1" : "_0";

    static constexpr const char* kBias[] = {"_no_bias", "_scale_bias", "_vector_bias", "_matrix_bias"};
    const auto mode = static_cast<unsigned>(bias_mode);
    tail += mode < 4 ? kBias[mode] : "_unknown_bias";
    static constexpr const char* kAct[] = {"_no_act", "_relu", "_gelu", "_hardswish"};
    const auto act = static_cast<unsigned>(act_type);
    tail += act < 4 ? kAct[act] : "_unknown_act";
    if (static_cast<int>(quant_mode) == 1)
        tail += "_alpha_vec";
    return "zqblas__" + std::move(base) + "_" + tail;
}
