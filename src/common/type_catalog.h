// The library's one list of types: element and compute type codes with their C++
// types, every spelling the library prints or parses, and the type
// configurations of the type-generic services. Adding a GEMM type configuration
// is one row of ZQ_GEMM_TYPE_CONFIGS plus its kernels: the GemmEx entries, the
// matmul type table, the sibling library's rows, the GemmEx template's rows and
// instantiation units and the GEMV selector's instances all read it. Lists of
// kernel configurations live beside the services that build them (and are
// expanded into instantiation units by zq_instantiation_units,
// cmake/library_areas.cmake), so that a new kernel does not rebuild every unit
// that includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include <zqblasLt.h>

// ---------------------------------------------------------------- element types
// X(code, text, tag, tuning): every tovaDataType_t code; `text` is its name in
// log lines, `tag` its spelling in kernel names and selection tables (nullptr
// where none exists), `tuning` whether a tuning file may name it by that tag.
#define ZQ_ELEMENT_TYPE_CODES(X)                 \
    X(R_32F, "R_32F", "fp32", true)              \
    X(R_64F, "R_64F", "fp64", true)              \
    X(R_16F, "R_16F", "fp16", true)              \
    X(R_8I, "R_8I", "i8", true)                  \
    X(C_32F, "C_32F", "fp32c", true)             \
    X(C_64F, "C_64F", "fp64c", true)             \
    X(C_16F, "C_16F", nullptr, false)            \
    X(C_8I, "C_8I", nullptr, false)              \
    X(R_8U, "R_8U", nullptr, false)              \
    X(C_8U, "C_8U", nullptr, false)              \
    X(R_32I, "R_32I", "i32", true)               \
    X(C_32I, "C_32I", nullptr, false)            \
    X(R_32U, "R_32U", nullptr, false)            \
    X(C_32U, "C_32U", nullptr, false)            \
    X(R_16BF, "R_16BF", "bf16", true)            \
    X(C_16BF, "C_16BF", nullptr, false)          \
    X(R_4I, "R_4I", nullptr, false)              \
    X(C_4I, "C_4I", nullptr, false)              \
    X(R_4U, "R_4U", nullptr, false)              \
    X(C_4U, "C_4U", nullptr, false)              \
    X(R_16I, "R_16I", nullptr, false)            \
    X(C_16I, "C_16I", nullptr, false)            \
    X(R_16U, "R_16U", nullptr, false)            \
    X(C_16U, "C_16U", nullptr, false)            \
    X(R_64I, "R_64I", nullptr, false)            \
    X(C_64I, "C_64I", nullptr, false)            \
    X(R_64U, "R_64U", nullptr, false)            \
    X(C_64U, "C_64U", nullptr, false)            \
    X(R_8F_E4M3, "R_8F_E4M3", "fp8", false)      \
    X(R_8F_E5M2, "R_8F_E5M2", "bf8", false)

// X(type, code, name): the element types the library computes with, their code
// and their C++ spelling (instance names in log lines).
#define ZQ_ELEMENT_CXX_TYPES(X)                                 \
    X(float, R_32F, "float")                                    \
    X(double, R_64F, "double")                                  \
    X(__half, R_16F, "__half")                                  \
    X(int8_t, R_8I, "signed char")                              \
    X(float2, C_32F, "float2")                                  \
    X(double2, C_64F, "double2")                                \
    X(char2, C_8I, "char2")                                     \
    X(int32_t, R_32I, "int")                                    \
    X(__tova_bfloat16, R_16BF, "__tova_bfloat16")               \
    X(__tova_fp8_e4m3, R_8F_E4M3, "__tova_fp8_e4m3")

// ---------------------------------------------------------------- compute types
// X(code, text, tag): every zqblasComputeType_t; `tag` its spelling in kernel
// names and tuning files (nullptr where none exists).
#define ZQ_COMPUTE_TYPE_CODES(X)                                       \
    X(ZQBLAS_COMPUTE_16F, "COMPUTE_16F", "fp16")                       \
    X(ZQBLAS_COMPUTE_16F_PEDANTIC, "COMPUTE_16F_PEDANTIC", nullptr)    \
    X(ZQBLAS_COMPUTE_32F, "COMPUTE_32F", "fp32")                       \
    X(ZQBLAS_COMPUTE_32F_PEDANTIC, "COMPUTE_32F_PEDANTIC", nullptr)    \
    X(ZQBLAS_COMPUTE_64F, "COMPUTE_64F", "fp64")                       \
    X(ZQBLAS_COMPUTE_64F_PEDANTIC, "COMPUTE_64F_PEDANTIC", nullptr)    \
    X(ZQBLAS_COMPUTE_32I, "COMPUTE_32I", "i32")                        \
    X(ZQBLAS_COMPUTE_32I_PEDANTIC, "COMPUTE_32I_PEDANTIC", nullptr)    \
    X(ZQBLAS_COMPUTE_32F_FAST_16F, "COMPUTE_32F_FAST_16F", nullptr)    \
    X(ZQBLAS_COMPUTE_32F_FAST_16BF, "COMPUTE_32F_FAST_16BF", nullptr)  \
    X(ZQBLAS_COMPUTE_32F_FAST_TF32, "COMPUTE_32F_FAST_TF32", "tf32")

// ---------------------------------------------------------------- type configurations
// The GEMM type configurations: X(Ti, To, Tc, computes, letters) = A and B
// element, C and D element, scalar type; `computes` the compute types the
// configuration accepts (a set of zqblaslt::types::computes); `letters` the
// sibling library's characters of A and B, of C and of the compute type ("" for
// a configuration the sibling library does not name). The first row whose
// types and compute type match a request serves it. Rows of one type
// throughout with typed GEMM entries (ZQ_TYPED_GEMM_TYPES) run their
// non-pedantic compute types through those entries when called as GemmEx.
#define ZQ_GEMM_TYPE_CONFIGS(X)                                 \
    X(__half, __half, __half, c16F, "HHH")                      \
    X(__half, __half, float, c32F, "HHS")                       \
    X(__half, float, float, c32F, "HSS")                        \
    X(int8_t, int32_t, int32_t, c32I, "BII")                    \
    X(int8_t, float, float, c32F, "BSS")                        \
    X(__tova_bfloat16, __tova_bfloat16, float, c32F, "TTS")     \
    X(__tova_bfloat16, float, float, c32F, "TSS")               \
    X(float, float, float, c32F_any, "SSS")                     \
    X(double, double, double, c64F, "DDD")                      \
    X(float2, float2, float2, c32F_any, "CCC")                  \
    X(char2, float2, float2, c32F, "ACC")                       \
    X(double2, double2, double2, c64F, "ZZZ")                   \
    X(__tova_fp8_e4m3, float, float, c32F_only, "")             \
    X(__tova_fp8_e4m3, __tova_bfloat16, float, c32F_only, "")

// The GEMM front's element types: X(T) with A, B, C, D and the scalars of type
// T. The GEMM template and its dispatcher exist in both forms (strided, pointer
// arrays) for each.
#define ZQ_GEMM_FRONT_TYPES(X) \
    X(__half)                  \
    X(float)                   \
    X(double)                  \
    X(float2)                  \
    X(double2)

// The typed GEMM entries zqblasLt<P>gemm, <P>gemmBatched, <P>gemmStridedBatched:
// X(T, P) with P the precision letter.
#define ZQ_TYPED_GEMM_TYPES(X) \
    X(float, S)                \
    X(double, D)               \
    X(float2, C)               \
    X(double2, Z)

// The sibling library's GEMM entries of one type: X(P, T) with P the precision
// character (its GemmEx rows are the lettered rows of ZQ_GEMM_TYPE_CONFIGS).
#define ZQ_SIBLING_GEMM_TYPES(X) \
    X('S', float)                \
    X('D', double)               \
    X('C', float2)               \
    X('Z', double2)              \
    X('H', __half)

namespace zqblaslt::types {

// ---------------------------------------------------------------- type lists
// Instance lists as types, for the generated instantiation units and typed
// tests: TypeList<TypeList<Ti, To, Tc>, ...>, indexed by at_t.
template <class... T>
struct TypeList {};

template <size_t I, class L>
struct ListAt;
template <class Head, class... Tail>
struct ListAt<0, TypeList<Head, Tail...>> {
    using type = Head;
};
template <size_t I, class Head, class... Tail>
struct ListAt<I, TypeList<Head, Tail...>> : ListAt<I - 1, TypeList<Tail...>> {};
template <size_t I, class L>
using at_t = typename ListAt<I, L>::type;

// ---------------------------------------------------------------- C++ types
template <class T>
struct CxxType;  // defined for the types of ZQ_ELEMENT_CXX_TYPES only
#define ZQ_CATALOG_CXX_TYPE(T, C, N)                   \
    template <>                                        \
    struct CxxType<T> {                                \
        static constexpr tovaDataType_t code = C;      \
        static constexpr const char* name = N;         \
    };
ZQ_ELEMENT_CXX_TYPES(ZQ_CATALOG_CXX_TYPE)
#undef ZQ_CATALOG_CXX_TYPE

// The element-type code of T, and its C++ spelling ("__half", "signed char").
template <class T>
inline constexpr tovaDataType_t code_of = CxxType<T>::code;
template <class T>
inline constexpr const char* cxx_name = CxxType<T>::name;

// ---------------------------------------------------------------- spellings
struct ElementTypeInfo {
    tovaDataType_t code;
    const char* text;
    const char* tag;
    bool tuning;
};

inline constexpr ElementTypeInfo kElementTypes[] = {
#define ZQ_CATALOG_ELEMENT(C, T, G, U) {C, T, G, U},
    ZQ_ELEMENT_TYPE_CODES(ZQ_CATALOG_ELEMENT)
#undef ZQ_CATALOG_ELEMENT
};

struct ComputeTypeInfo {
    zqblasComputeType_t code;
    const char* text;
    const char* tag;
};

inline constexpr ComputeTypeInfo kComputeTypes[] = {
#define ZQ_CATALOG_COMPUTE(C, T, G) {C, T, G},
    ZQ_COMPUTE_TYPE_CODES(ZQ_CATALOG_COMPUTE)
#undef ZQ_CATALOG_COMPUTE
};

// The entry of a code, or nullptr for a value outside the enumeration.
constexpr const ElementTypeInfo* element_type(tovaDataType_t code)
{
    for (const ElementTypeInfo& e : kElementTypes)
        if (e.code == code) return &e;
    return nullptr;
}

// Whether the elements of a code are pairs of a real and an imaginary part
// (the C_ codes).
constexpr bool is_complex_element(tovaDataType_t code)
{
    const ElementTypeInfo* e = element_type(code);
    return e != nullptr && e->text[0] == 'C';
}

constexpr const ComputeTypeInfo* compute_type(zqblasComputeType_t code)
{
    for (const ComputeTypeInfo& c : kComputeTypes)
        if (c.code == code) return &c;
    return nullptr;
}

// Tag of a code in kernel names, nullptr where the code has none.
constexpr const char* element_tag(tovaDataType_t code)
{
    const ElementTypeInfo* e = element_type(code);
    return e != nullptr ? e->tag : nullptr;
}

constexpr const char* compute_tag(zqblasComputeType_t code)
{
    const ComputeTypeInfo* c = compute_type(code);
    return c != nullptr ? c->tag : nullptr;
}

// Codes of tuning-file words: the element types a tuning file may name, and
// the compute types that have a tag.
constexpr std::optional<tovaDataType_t> element_from_tuning_word(std::string_view word)
{
    for (const ElementTypeInfo& e : kElementTypes)
        if (e.tuning && e.tag != nullptr && word == e.tag) return e.code;
    return std::nullopt;
}

constexpr std::optional<zqblasComputeType_t> compute_from_tag(std::string_view tag)
{
    for (const ComputeTypeInfo& c : kComputeTypes)
        if (c.tag != nullptr && tag == c.tag) return c.code;
    return std::nullopt;
}

// ---------------------------------------------------------------- compute sets
// The compute types a type configuration accepts.
struct ComputeSet {
    zqblasComputeType_t codes[5];
    size_t count;

    constexpr bool contains(zqblasComputeType_t c) const
    {
        for (size_t i = 0; i < count; ++i)
            if (codes[i] == c) return true;
        return false;
    }
};

namespace computes {
inline constexpr ComputeSet c16F{{ZQBLAS_COMPUTE_16F, ZQBLAS_COMPUTE_16F_PEDANTIC}, 2};
inline constexpr ComputeSet c32F{{ZQBLAS_COMPUTE_32F, ZQBLAS_COMPUTE_32F_PEDANTIC}, 2};
// Single precision with its fast forms.
inline constexpr ComputeSet c32F_any{{ZQBLAS_COMPUTE_32F, ZQBLAS_COMPUTE_32F_PEDANTIC, ZQBLAS_COMPUTE_32F_FAST_16F,
                                      ZQBLAS_COMPUTE_32F_FAST_16BF, ZQBLAS_COMPUTE_32F_FAST_TF32},
                                     5};
inline constexpr ComputeSet c32F_only{{ZQBLAS_COMPUTE_32F}, 1};
inline constexpr ComputeSet c64F{{ZQBLAS_COMPUTE_64F, ZQBLAS_COMPUTE_64F_PEDANTIC}, 2};
inline constexpr ComputeSet c32I{{ZQBLAS_COMPUTE_32I, ZQBLAS_COMPUTE_32I_PEDANTIC}, 2};
}  // namespace computes

// One row of ZQ_GEMM_TYPE_CONFIGS as a type, for the tables derived from it.
template <class Ti_, class To_, class Tc_, const ComputeSet& Computes>
struct GemmTypeConfig {
    using Ti = Ti_;
    using To = To_;
    using Tc = Tc_;
    static constexpr const ComputeSet& computes = Computes;
};

#define ZQ_CATALOG_GEMM_CONFIG(Ti, To, Tc, C, L) GemmTypeConfig<Ti, To, Tc, computes::C>,
using GemmTypeConfigs = TypeList<ZQ_GEMM_TYPE_CONFIGS(ZQ_CATALOG_GEMM_CONFIG) void>;
#undef ZQ_CATALOG_GEMM_CONFIG

// Whether <Ti, To, Tc> is a row of ZQ_GEMM_TYPE_CONFIGS.
template <class Ti, class To, class Tc>
inline constexpr bool is_gemm_type_config = false;
#define ZQ_CATALOG_GEMM_CONFIG(Ti, To, Tc, C, L) \
    template <>                                   \
    inline constexpr bool is_gemm_type_config<Ti, To, Tc> = true;
ZQ_GEMM_TYPE_CONFIGS(ZQ_CATALOG_GEMM_CONFIG)
#undef ZQ_CATALOG_GEMM_CONFIG

// Calls f.template operator()<Config>() for each row of `list` in order until
// one answers true; answers whether one did.
template <class... Config, class F>
constexpr bool first_config(TypeList<Config...>, F&& f)
{
    const auto take = [&]<class C>() {
        if constexpr (std::is_void_v<C>)
            return false;
        else
            return f.template operator()<C>();
    };
    return (take.template operator()<Config>() || ...);
}

}  // namespace zqblaslt::types
