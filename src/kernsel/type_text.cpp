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

}  // namespace Kernsel
