#include "kernsel/type_text.h"

#include <stdexcept>

namespace Kernsel {

std::string DataType2Str(tovaDataType_t type) {
    switch (type) {
        case R_32F: return "fp32";
        case R_64F: return "fp64";
        case R_16F: return "fp16";
        case R_8I: return "i8";
        case C_32F: return "fp32c";
        case C_64F: return "fp64c";
        case R_32I: return "i32";
        case R_16BF: return "bf16";
        case R_8F_E4M3: return "fp8";
        case R_8F_E5M2: return "bf8";
        default: break;
    }
    throw std::runtime_error(concatenate("Can't convert tovaDataType_t ", static_cast<int>(type), " to string."));
}

std::string ComputeType2Str(zqblasComputeType_t type) {
    switch (static_cast<int>(type)) {
        case ZQBLAS_COMPUTE_16F: return "fp16";
        case ZQBLAS_COMPUTE_32F: return "fp32";
        case ZQBLAS_COMPUTE_64F: return "fp64";
        case ZQBLAS_COMPUTE_32I: return "i32";
        case ZQBLAS_COMPUTE_32F_FAST_TF32: return "tf32";
        case -1: return "default";
        default: break;
    }
    throw std::runtime_error(
        concatenate("Can't convert zqblasComputeType_t", static_cast<int>(type), " to string."));
}

std::string Operation2Str(zqblasOperation_t op) {
    switch (op) {
        case ZQBLAS_OP_N: return "n";
        case ZQBLAS_OP_T: return "t";
        case ZQBLAS_OP_C: return "c";
        default: break;
    }
    throw std::runtime_error(
        concatenate("Kernsel::can not transport TransMode ", static_cast<int>(op), " to string."));
}

zqblasLtSplitkType Int2SplitkType(int value) {
    if (static_cast<unsigned>(value) < 4u) return static_cast<zqblasLtSplitkType>(value);
    throw std::runtime_error(concatenate("Can't convert ", value, " to zqblasLtSplitkType."));
}

zqblasLtKernelLanguage Int2KernelLanguage(int value) {
    if (static_cast<unsigned>(value) < 2u) return static_cast<zqblasLtKernelLanguage>(value);
    throw std::runtime_error(concatenate("Can't convert ", value, " to zqblasLtKernelLanguage_t."));
}

}  // namespace Kernsel
