/*
 * Turns enumeration values into fixed texts. Element and compute types are searched in the type
 * catalogue, operations index a small table, and epilogues go through a switch. Each function
 * answers an "Unknown" text for a value it has no name for, so the result is never null and can go
 * straight to a "%s".
 */
#include "common/text_forms.h"

#include <array>

#include "common/type_catalog.h"

namespace {

// Indexed by the numeric value of the operation, so the order here must follow the enumeration.
constexpr std::array<const char*, 3> kOperations = {"OP_N", "OP_T", "OP_C"};

// Table lookup with a range test; `unknown` also where the table holds no text.
template <size_t N>
const char* lookup(const std::array<const char*, N>& table, long long index, const char* unknown)
{
    // The range tests come first, so the table is read only at a valid index: with three entries,
    // -1 and 3 both give `unknown`. Casting N to signed keeps the comparison between signed
    // values.
    if (index < 0 || index >= static_cast<long long>(N) || table[index] == nullptr)
        return unknown;
    return table[index];
}

}  // namespace

const char* tovaDataType_to_string(tovaDataType_t type)
{
    const auto* entry = zqblaslt::types::element_type(type);
    // The entry points into a constexpr table of string literals, so the text stays valid for the
    // whole run and the caller frees nothing.
    return entry != nullptr ? entry->text : "Unknown data type";
}

const char* zqblaslt_compute_type_to_string(zqblasComputeType_t type)
{
    const auto* entry = zqblaslt::types::compute_type(type);
    return entry != nullptr ? entry->text : "Unknown compute type";
}

const char* zqblasOperation_to_string(zqblasOperation_t op)
{
    // Widened to a signed 64-bit index, so an out-of-range operation reaches the range test with
    // its value intact.
    return lookup(kOperations, static_cast<long long>(op), "Unknown OP");
}

const char* zqblaslt_epilogue_to_string(zqblasLtEpilogue_t epilogue)
{
    // Names are matched by enumerator, not by position, so this list does not depend on the
    // numeric values; a new epilogue prints as unknown until it gets a case here.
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
