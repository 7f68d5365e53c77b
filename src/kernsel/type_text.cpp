#include "kernsel/type_text.h"

#include <stdexcept>

#include "common/type_catalog.h"

namespace Kernsel {

std::string DataType2Str(tovaDataType_t type) {
    if (const char* tag = zqblaslt::types::element_tag(type)) return tag;
    throw std::runtime_error(concatenate("Can't convert tovaDataType_t ", static_cast<int>(type), " to string."));
}

// -1 is the selection tables' "default" compute type.
std::string ComputeType2Str(zqblasComputeType_t type) {
    if (static_cast<int>(type) == -1) return "default";
    if (const char* tag = zqblaslt::types::compute_tag(type)) return tag;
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

tovaDataType_t Str2DataType(const std::string& word) {
    if (word == "tf32") return R_32F;
    if (const auto code = zqblaslt::types::element_from_tuning_word(word)) return *code;
    throw std::runtime_error("Can't convert " + word + " to tovaDataType_t.");
}

zqblasComputeType_t Str2ComputeType(const std::string& word) {
    if (const auto code = zqblaslt::types::compute_from_tag(word)) return *code;
    throw std::runtime_error("Can't convert " + word + " to zqblasComputeType_t.");
}

zqblasOperation_t Char2Operation(char letter) {
    switch (letter) {
        case 'n': return ZQBLAS_OP_N;
        case 't': return ZQBLAS_OP_T;
        case 'c': return ZQBLAS_OP_C;
        default: break;
    }
    throw std::runtime_error(std::string("Can't convert ") + letter + " to zqblasOperation_t.");
}

}  // namespace Kernsel
