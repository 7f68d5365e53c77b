// The 18 GEMV problem types in enumeration order, the order the built-in
// tables are generated and loaded in, with what makes each type (A's element
// type, whether the compute type is TF32, the operation) and its table tag
// ("fp16_t": the tag of A's element type, or "tf32", then the operation
// letter). The table generator and the tests read this one list.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/type_catalog.h"
#include "kernsel/gemm_catalogue.h"
#include "kernsel/gemv_records.h"

namespace Kernsel {

struct GemvCatalogueEntry {
    KernselGemvProblemType_ type;
    tovaDataType_t a;
    bool tf32;
    zqblasOperation_t op;
};

inline constexpr std::array<GemvCatalogueEntry, kGemvProblemTypeCount> kGemvCatalogue = {{
    {fp32_n, R_32F, false, ZQBLAS_OP_N},  {fp32_t, R_32F, false, ZQBLAS_OP_T},  {tf32_n, R_32F, true, ZQBLAS_OP_N},
    {tf32_t, R_32F, true, ZQBLAS_OP_T},   {fp64_n, R_64F, false, ZQBLAS_OP_N},  {fp64_t, R_64F, false, ZQBLAS_OP_T},
    {fp32c_n, C_32F, false, ZQBLAS_OP_N}, {fp32c_t, C_32F, false, ZQBLAS_OP_T}, {fp32c_c, C_32F, false, ZQBLAS_OP_C},
    {fp64c_n, C_64F, false, ZQBLAS_OP_N}, {fp64c_t, C_64F, false, ZQBLAS_OP_T}, {fp64c_c, C_64F, false, ZQBLAS_OP_C},
    {fp16_n, R_16F, false, ZQBLAS_OP_N},  {fp16_t, R_16F, false, ZQBLAS_OP_T},  {bf16_n, R_16BF, false, ZQBLAS_OP_N},
    {bf16_t, R_16BF, false, ZQBLAS_OP_T}, {i8_n, R_8I, false, ZQBLAS_OP_N},     {i8_t, R_8I, false, ZQBLAS_OP_T},
}};

inline std::string gemvTypeTag(const GemvCatalogueEntry& e) {
    const char* element = e.tf32 ? zqblaslt::types::compute_tag(ZQBLAS_COMPUTE_32F_FAST_TF32)
                                   : zqblaslt::types::element_tag(e.a);
    return std::string(element) + "_" + operationLetter(e.op);
}

inline std::string gemvTypeTag(KernselGemvProblemType_ type) {
    return gemvTypeTag(kGemvCatalogue[static_cast<size_t>(type)]);
}

inline std::optional<KernselGemvProblemType_> gemvTypeFromTag(std::string_view tag) {
    for (const GemvCatalogueEntry& e : kGemvCatalogue)
        if (gemvTypeTag(e) == tag) return e.type;
    return std::nullopt;
}

}  // namespace Kernsel
