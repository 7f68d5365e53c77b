#include "api/text_forms.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "api/matmul_desc.h"
#include "api/matmul_desc_fields.h"
#include "api/matrix_layout.h"

namespace {

// Indexed by the tovaDataType_t value.
constexpr std::array<const char*, 30> kDataTypes = {
    "R_32F",  "R_64F",  "R_16F",  "R_8I",  "C_32F",  "C_64F",  "C_16F",  "C_8I",      "R_8U",      "C_8U",
    "R_32I",  "C_32I",  "R_32U",  "C_32U", "R_16BF", "C_16BF", "R_4I",   "C_4I",      "R_4U",      "C_4U",
    "R_16I",  "C_16I",  "R_16U",  "C_16U", "R_64I",  "C_64I",  "R_64U",  "C_64U",     "R_8F_E4M3", "R_8F_E5M2",
};

// Indexed by the zqblasComputeType_t value minus 64; null where no type exists.
constexpr std::array<const char*, 14> kComputeTypes = {
    "COMPUTE_16F",          "COMPUTE_16F_PEDANTIC",  nullptr,           nullptr,
    "COMPUTE_32F",          "COMPUTE_32F_PEDANTIC",  "COMPUTE_64F",     "COMPUTE_64F_PEDANTIC",
    "COMPUTE_32I",          "COMPUTE_32I_PEDANTIC",  "COMPUTE_32F_FAST_16F", "COMPUTE_32F_FAST_16BF",
    nullptr,                "COMPUTE_32F_FAST_TF32",
};

constexpr std::array<const char*, 3> kOperations = {"OP_N", "OP_T", "OP_C"};

constexpr std::array<const char*, 8> kLayoutAttributes = {
    "MATRIX_LAYOUT_TYPE",        "MATRIX_LAYOUT_ORDER",       "MATRIX_LAYOUT_ROWS",
    "MATRIX_LAYOUT_COLS",        "MATRIX_LAYOUT_LD",          "MATRIX_LAYOUT_BATCH_COUNT",
    "MATRIX_LAYOUT_STRIDED_BATCH_OFFSET", "MATRIX_LAYOUT_PLANE_OFFSET",
};

// Table lookup with a range test; `unknown` also where the table holds no text.
template <size_t N>
const char* lookup(const std::array<const char*, N>& table, long long index, const char* unknown)
{
    if (index < 0 || index >= static_cast<long long>(N) || table[index] == nullptr)
        return unknown;
    return table[index];
}

template <typename... Args>
std::string format(const char* fmt, Args... args)
{
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    return std::string(buf, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

}  // namespace

const char* tovaDataType_to_string(tovaDataType_t type)
{
    return lookup(kDataTypes, static_cast<long long>(type), "Unknown data type");
}

const char* zqblaslt_compute_type_to_string(zqblasComputeType_t type)
{
    return lookup(kComputeTypes, static_cast<long long>(type) - 64, "Unknown compute type");
}

const char* zqblasOperation_to_string(zqblasOperation_t op)
{
    return lookup(kOperations, static_cast<long long>(op), "Unknown OP");
}

const char* zqblaslt_epilogue_to_string(zqblasLtEpilogue_t epilogue)
{
    switch (epilogue) {
    case ZQBLASLT_EPILOGUE_DEFAULT: return "EPILOGUE_DEFAULT";
    case ZQBLASLT_EPILOGUE_RELU: return "EPILOGUE_RELU";
    case ZQBLASLT_EPILOGUE_BIAS: return "EPILOGUE_BIAS";
    case ZQBLASLT_EPILOGUE_RELU_BIAS: return "EPILOGUE_RELU_BIAS";
    case ZQBLASLT_EPILOGUE_GELU: return "EPILOGUE_GELU";
    case ZQBLASLT_EPILOGUE_GELU_BIAS: return "EPILOGUE_GELU_BIAS";
    case ZQBLASLT_EPILOGUE_GELU_AUX: return "EPILOGUE_GELU_AUX";
    case ZQBLASLT_EPILOGUE_GELU_AUX_BIAS: return "EPILOGUE_GELU_AUX_BIAS";
    case ZQBLASLT_EPILOGUE_DGELU: return "EPILOGUE_DGELU";
    case ZQBLASLT_EPILOGUE_DGELU_BGRAD: return "EPILOGUE_DGELU_BGRAD";
    case ZQBLASLT_EPILOGUE_BGRADA: return "EPILOGUE_BGRADA";
    case ZQBLASLT_EPILOGUE_BGRADB: return "EPILOGUE_BGRADB";
    case ZQBLASLT_EPILOGUE_HARDSWISH: return "EPILOGUE_HARDSWISH";
    case ZQBLASLT_EPILOGUE_INT8_QUANT: return "EPILOGUE_INT8_QUANT";
    case ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS: return "EPILOGUE_FLEXIBLE_BIAS";
    case ZQBLASLT_EPILOGUE_RELU_FLEXIBLE_BIAS: return "EPILOGUE_RELU_FLEXIBLE_BIAS";
    case ZQBLASLT_EPILOGUE_GELU_FLEXIBLE_BIAS: return "EPILOGUE_GELU_FLEXIBLE_BIAS";
    case ZQBLASLT_EPILOGUE_HARDSWISH_FLEXIBLE_BIAS: return "EPILOGUE_HARDSWISH_FLEXIBLE_BIAS";
    case ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS: return "EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS";
    case ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS: return "EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS";
    case ZQBLASLT_EPILOGUE_INT8_QUANT_GELU_FLEXIBLE_BIAS: return "EPILOGUE_INT8_QUANT_GELU_FLEXIBLE_BIAS";
    case ZQBLASLT_EPILOGUE_INT8_QUANT_HARDSWISH_FLEXIBLE_BIAS: return "EPILOGUE_INT8_QUANT_HARDSWISH_FLEXIBLE_BIAS";
    default: return "Unknown epilogue";  // the aux/backward ReLU forms have no text either
    }
}

const char* zqblaslt_matrix_layout_attributes_to_string(zqblasLtMatrixLayoutAttribute_t attr)
{
    return lookup(kLayoutAttributes, static_cast<long long>(attr), "Unknown matrix loyout attribute");
}

const char* zqblaslt_matmul_desc_attributes_to_string(zqblasLtMatmulDescAttributes_t attr)
{
    const auto* entry = zqblaslt::find_matmul_desc_field(attr);
    return entry != nullptr ? entry->name : "Unknown matmul desc attribute";
}

std::string zqblaslt_impl_matrix_layout_to_string(const _zqblaslt_impl_matrix_layout& layout)
{
    const char* type = tovaDataType_to_string(layout.type);
    const auto rows = static_cast<unsigned long long>(layout.rows);
    const auto cols = static_cast<unsigned long long>(layout.cols);
    const auto ld = static_cast<long long>(layout.ld);
    if (layout.batch_count < 2)
        return format("[type=%s rows=%llu cols=%llu ld=%lld]", type, rows, cols, ld);
    return format("[type=%s rows=%llu cols=%llu ld=%lld batch_count=%d batch_stride=%lld]", type, rows, cols, ld,
                  static_cast<int>(layout.batch_count), static_cast<long long>(layout.strided_batch_offset));
}

std::string zqblaslt_matmul_desc_to_string(const _zqblaslt_impl_matmul_desc& desc)
{
    const char* compute = zqblaslt_compute_type_to_string(desc.compute_type);
    const char* scale = tovaDataType_to_string(desc.scale_type);
    const char* transa = zqblasOperation_to_string(desc.transa);
    const char* transb = zqblasOperation_to_string(desc.transb);
    const char* epilogue = zqblaslt_epilogue_to_string(desc.epilogue);
    const auto bias = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(desc.bias_pointer));
    if (!zqblaslt::is_type_set(desc.bias_data_type))
        return format("[computeType=%s scaleType=%s transA=%s transB=%s epilogue=%s biasPointer=0x%llx]", compute,
                      scale, transa, transb, epilogue, bias);
    return format("[computeType=%s scaleType=%s transA=%s transB=%s epilogue=%s biasPointer=0x%llx biasType=%s]",
                  compute, scale, transa, transb, epilogue, bias, tovaDataType_to_string(desc.bias_data_type));
}
