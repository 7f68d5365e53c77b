// The GEMM problem types that every platform's built-in tables cover, in the
// order the tables are generated and loaded, and the table name of each type
// ("gemm_fp16_fp32_fp32_tn_sb_0": A and B tag, C tag, compute tag, the two
// operation letters, the beta digit). The table generator and the loaders read
// this one list; name and key derive from each other.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/type_catalog.h"
#include "kernsel/gemm_records.h"

namespace Kernsel {

// A run of catalogue entries with one type triple.
struct GemmFamily {
    tovaDataType_t ab;  // A and B
    tovaDataType_t c;   // C and D
    zqblasComputeType_t compute;
    bool complex;  // operation pairs include the conjugate transpose
};

inline constexpr GemmFamily kGemmFamilies[] = {
    {R_32F, R_32F, ZQBLAS_COMPUTE_32F, false},          {R_32F, R_32F, ZQBLAS_COMPUTE_32F_FAST_TF32, false},
    {R_64F, R_64F, ZQBLAS_COMPUTE_64F, false},          {C_32F, C_32F, ZQBLAS_COMPUTE_32F, true},
    {C_64F, C_64F, ZQBLAS_COMPUTE_64F, true},           {R_16F, R_16F, ZQBLAS_COMPUTE_16F, false},
    {R_16F, R_16F, ZQBLAS_COMPUTE_32F, false},          {R_16F, R_32F, ZQBLAS_COMPUTE_32F, false},
    {R_16BF, R_16BF, ZQBLAS_COMPUTE_32F, false},        {R_16BF, R_32F, ZQBLAS_COMPUTE_32F, false},
    {R_8I, R_32I, ZQBLAS_COMPUTE_32I, false},           {R_8I, R_32F, ZQBLAS_COMPUTE_32F, false},
};

inline constexpr size_t kGemmCatalogueSize = 116;

// Per family, each operation pair in order of (A, B) operation, first with beta
// in use ("sb_1"), then without ("sb_0"). Real families have the pairs of N and
// T, complex ones those of N, T and C.
inline constexpr std::array<GemmProblem::ProbType, kGemmCatalogueSize> kGemmCatalogue = [] {
    std::array<GemmProblem::ProbType, kGemmCatalogueSize> list{};
    size_t n = 0;
    for (const GemmFamily& f : kGemmFamilies) {
        const int ops = f.complex ? 3 : 2;
        for (int a = 0; a < ops; ++a)
            for (int b = 0; b < ops; ++b)
                for (bool useBeta : {true, false})
                    list[n++] = {false, static_cast<zqblasOperation_t>(a), static_cast<zqblasOperation_t>(b), f.ab,
                                 f.ab, f.c, f.compute, useBeta};
    }
    return list;
}();

inline constexpr char operationLetter(zqblasOperation_t op) {
    return op == ZQBLAS_OP_N ? 'n' : op == ZQBLAS_OP_T ? 't' : 'c';
}

// "fp16_fp32_fp32": the tags of A (and B), C and the compute type.
inline std::string gemmTypeTriple(const GemmProblem::ProbType& t) {
    return std::string(zqblaslt::types::element_tag(t.dataTypeA)) + "_" + zqblaslt::types::element_tag(t.dataTypeC) +
           "_" + zqblaslt::types::compute_tag(t.computeType);
}

// "gemm_" + triple + "_" + operation letters + "_sb_" + beta digit.
inline std::string gemmTableName(const GemmProblem::ProbType& t) {
    return "gemm_" + gemmTypeTriple(t) + "_" + operationLetter(t.transA) + operationLetter(t.transB) + "_sb_" +
           (t.useBeta ? "1" : "0");
}

inline bool sameGemmType(const GemmProblem::ProbType& a, const GemmProblem::ProbType& b) {
    return a.batched == b.batched && a.transA == b.transA && a.transB == b.transB && a.dataTypeA == b.dataTypeA &&
           a.dataTypeB == b.dataTypeB && a.dataTypeC == b.dataTypeC && a.computeType == b.computeType &&
           a.useBeta == b.useBeta;
}

// The catalogue position of a type, or nullopt for a type the tables do not cover.
inline std::optional<size_t> gemmCataloguePosition(const GemmProblem::ProbType& t) {
    for (size_t i = 0; i < kGemmCatalogueSize; ++i)
        if (sameGemmType(kGemmCatalogue[i], t)) return i;
    return std::nullopt;
}

// The catalogue key named by a table name, or nullopt for any other text.
inline std::optional<GemmProblem::ProbType> gemmTypeFromTableName(std::string_view name) {
    std::string_view parts[7];
    for (size_t count = 0;; ++count) {
        const size_t end = name.find('_');
        if (count == 7) return std::nullopt;
        parts[count] = name.substr(0, end);
        if (end == std::string_view::npos) {
            if (count != 6) return std::nullopt;
            break;
        }
        name.remove_prefix(end + 1);
    }
    if (parts[0] != "gemm" || parts[4].size() != 2 || parts[5] != "sb" || (parts[6] != "0" && parts[6] != "1"))
        return std::nullopt;
    auto element = [](std::string_view tag) -> std::optional<tovaDataType_t> {
        for (const auto& e : zqblaslt::types::kElementTypes)
            if (e.tag != nullptr && tag == e.tag) return e.code;
        return std::nullopt;
    };
    auto operation = [](char letter) -> std::optional<zqblasOperation_t> {
        for (zqblasOperation_t op : {ZQBLAS_OP_N, ZQBLAS_OP_T, ZQBLAS_OP_C})
            if (operationLetter(op) == letter) return op;
        return std::nullopt;
    };
    const auto ab = element(parts[1]), c = element(parts[2]);
    const auto compute = zqblaslt::types::compute_from_tag(parts[3]);
    const auto a = operation(parts[4][0]), b = operation(parts[4][1]);
    if (!ab || !c || !compute || !a || !b) return std::nullopt;
    const GemmProblem::ProbType key{false, *a, *b, *ab, *ab, *c, *compute, parts[6] == "1"};
    if (!gemmCataloguePosition(key)) return std::nullopt;
    return key;
}

}  // namespace Kernsel
