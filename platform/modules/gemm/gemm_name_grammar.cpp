// The grammars of GEMM kernel names, as one recursive-descent parser.
//
//   name    = "zqblas__Zqk_" family "gemm_" ( "full_" full | tiled )
//   full    = level-3 full-tile, mixed full-tile, table full / default kernels
//   tiled   = ops "_" M "x" N "x" K "_" am "m" an "n" ak "k" "_" threads "t"
//             ( double-complex CN suffix | [stage] "_" triple "_" form "_" beta "_" split
//             | [q200 stage] "_q200_" triple "_" form "_" [beta "_"] split )
//
// Numbers are positive decimals without leading zeros. Anything left after the
// last piece makes the name unparseable.
#include "gemm_name_grammar.h"

#include "name_cursor.h"

#include <array>
#include <utility>

namespace zqgemm {
namespace {

using Cursor = zqmod::NameCursor;

constexpr std::array<std::string_view, 9> kFamilyWords{"sgemm_",  "tf32gemm_", "dgemm_", "cgemm_", "zgemm_",
                                                      "hgemm_",  "bf16gemm_", "i8gemm_", "fp8gemm_"};
constexpr std::array<Family, 9> kFamilies{Family::S, Family::TF32, Family::D,  Family::C,  Family::Z,
                                          Family::H, Family::BF16, Family::I8, Family::FP8};

constexpr std::array<std::string_view, 10> kElemTags{"fp32c", "fp64c", "fp32", "fp64", "fp16",
                                                     "bf16",  "i8",    "i32",  "fp8",  "bf8"};
constexpr std::array<Elem, 10> kElems{Elem::C32, Elem::C64,  Elem::F32, Elem::F64, Elem::F16,
                                      Elem::BF16, Elem::I8, Elem::I32, Elem::FP8, Elem::BF8};

constexpr std::array<std::string_view, 6> kComputeTags{"fp16", "fp32", "fp64", "i32", "tf32", "default"};
constexpr std::array<Compute, 6> kComputes{Compute::F16, Compute::F32,  Compute::F64,
                                           Compute::I32, Compute::TF32, Compute::Default};

bool isComplexFamily(Family f) { return f == Family::C || f == Family::Z; }

// The element types and compute type that a family word alone implies
// (level-3 full-tile names).
struct Triple {
    Elem a;
    Elem c;
    Compute compute;
};
Triple familyTriple(Family f) {
    switch (f) {
        case Family::TF32: return {Elem::F32, Elem::F32, Compute::TF32};
        case Family::D: return {Elem::F64, Elem::F64, Compute::F64};
        case Family::C: return {Elem::C32, Elem::C32, Compute::F32};
        case Family::Z: return {Elem::C64, Elem::C64, Compute::F64};
        default: return {Elem::F32, Elem::F32, Compute::F32};
    }
}

// Completes `desc` with the types; false when the combination is not served.
bool withTypes(Family family, const Triple& t, GemmDesc& desc) {
    const auto choice = chooseTypes(family, t.a, t.c, t.compute);
    if (!choice) return false;
    desc.a = t.a;
    desc.c = t.c;
    desc.scalar = choice->scalar;
    desc.tf32 = choice->tf32;
    return true;
}

// `<Atag>_<Ctag>_<compute>`
bool triple(Cursor& c, Triple& t) {
    const int a = c.choice(kElemTags);
    if (a < 0 || !c.lit("_")) return false;
    const int out = c.choice(kElemTags);
    if (out < 0 || !c.lit("_")) return false;
    const int k = c.choice(kComputeTags);
    if (k < 0) return false;
    t = {kElems[a], kElems[out], kComputes[k]};
    return true;
}

// Lower-case ops: two of n, t (and c for complex types).
bool lowerOps(Cursor& c, bool complex, GemmDesc& desc) {
    const std::string_view letters = complex ? "ntc" : "nt";
    const int a = c.oneOf(letters);
    const int b = a < 0 ? -1 : c.oneOf(letters);
    if (b < 0) return false;
    desc.opA = Op(a);
    desc.opB = Op(b);
    return true;
}

// "sb" (strided) or "b" (pointer arrays)
bool storageForm(Cursor& c, GemmDesc& desc) {
    if (c.lit("sb")) return true;
    if (!c.lit("b")) return false;
    desc.pointerArrays = true;
    return true;
}

bool betaDigit(Cursor& c) { return c.oneOf("01") >= 0; }

bool splitDigit(Cursor& c, GemmDesc& desc) {
    const int d = c.oneOf("0123");
    if (d < 0) return false;
    desc.split = SplitMark(d);
    return true;
}

// "_Reduction" | "_AtomicAdd" | ["_ZB"]["_Batched"], after a full-tile name's tile.
void fullTileSuffix(Cursor& c, GemmDesc& desc, bool zeroBetaMark) {
    if (c.lit("_Reduction")) {
        desc.split = SplitMark::Reduction;
    } else if (c.lit("_AtomicAdd")) {
        desc.split = SplitMark::Atomic;
    } else {
        if (zeroBetaMark) c.lit("_ZB");
        if (c.lit("_Batched")) desc.pointerArrays = true;
    }
}

// Level-3 full-tile: `<bs><A><B><tm>x<tn>` suffix ["_Swap"].
std::optional<GemmDesc> level3Full(Cursor& c, Family family) {
    GemmDesc desc;
    const std::string_view letters = isComplexFamily(family) ? "NTC" : "NT";
    if (!c.number()) return std::nullopt;
    const int a = c.oneOf(letters);
    const int b = a < 0 ? -1 : c.oneOf(letters);
    if (b < 0 || !c.number() || !c.lit("x") || !c.number()) return std::nullopt;
    desc.opA = Op(a);
    desc.opB = Op(b);
    fullTileSuffix(c, desc, true);
    c.lit("_Swap");
    if (!c.atEnd() || !withTypes(family, familyTriple(family), desc)) return std::nullopt;
    return desc;
}

// Mixed full-tile: `<bs>_<tm>x<tn>` ["_ZB"] "_" ops "_" <out><comp> suffix.
std::optional<GemmDesc> mixedFull(Cursor& c, Family family) {
    GemmDesc desc;
    if (!c.number() || !c.lit("_") || !c.number() || !c.lit("x") || !c.number()) return std::nullopt;
    c.lit("_ZB");
    if (!c.lit("_")) return std::nullopt;
    const int a = c.oneOf("NT");
    const int b = a < 0 ? -1 : c.oneOf("NT");
    if (b < 0 || !c.lit("_")) return std::nullopt;
    desc.opA = Op(a);
    desc.opB = Op(b);
    static constexpr std::array<std::string_view, 4> kOut{"BF16", "S", "H", "I"};
    static constexpr std::array<Elem, 4> kOutElems{Elem::BF16, Elem::F32, Elem::F16, Elem::I32};
    const int out = c.choice(kOut);
    const int comp = out < 0 ? -1 : c.oneOf("HSI");
    if (comp < 0) return std::nullopt;
    static constexpr std::array<Compute, 3> kComp{Compute::F16, Compute::F32, Compute::I32};
    fullTileSuffix(c, desc, false);
    const Elem aElem = family == Family::H ? Elem::F16 : family == Family::BF16 ? Elem::BF16 : Elem::I8;
    if (!c.atEnd() || !withTypes(family, {aElem, kOutElems[out], kComp[comp]}, desc)) return std::nullopt;
    return desc;
}

// Table full kernels and defaults: triple "_" form "_" ops "_" beta "_" bs "_" tm "x" tn "_0".
std::optional<GemmDesc> tableFull(Cursor& c, Family family) {
    GemmDesc desc;
    Triple t{};
    if (!triple(c, t) || !c.lit("_") || !storageForm(c, desc) || !c.lit("_") ||
        !lowerOps(c, isComplex(t.a), desc) || !c.lit("_") || !betaDigit(c) || !c.lit("_") || !c.number() ||
        !c.lit("_") || !c.number() || !c.lit("x") || !c.number() || !c.lit("_0") || !c.atEnd() ||
        !withTypes(family, t, desc))
        return std::nullopt;
    return desc;
}

// int8 default: ops "_i8_" Ctag "_" comp "_" form "_" beta "_0".
std::optional<GemmDesc> int8Default(Cursor& c) {
    GemmDesc desc;
    if (!lowerOps(c, false, desc) || !c.lit("_")) return std::nullopt;
    Triple t{};
    if (!triple(c, t) || t.a != Elem::I8 || !c.lit("_") || !storageForm(c, desc) || !c.lit("_") ||
        !betaDigit(c) || !c.lit("_0") || !c.atEnd() || !withTypes(Family::I8, t, desc))
        return std::nullopt;
    return desc;
}

std::optional<GemmDesc> full(Cursor& c, Family family) {
    switch (family) {
        case Family::S:
            if (c.lit("2m2n2k_xt_")) return level3Full(c, family);
            [[fallthrough]];
        case Family::TF32:
        case Family::D:
        case Family::C:
        case Family::Z:
            if (!c.lit("1m1n1k_xt_")) return std::nullopt;
            return c.digitIsNext() ? level3Full(c, family) : tableFull(c, family);
        case Family::H:
        case Family::BF16:
            if (!c.lit("1m1n1k_256t_")) return std::nullopt;
            return c.digitIsNext() ? mixedFull(c, family) : tableFull(c, family);
        case Family::I8:
            if (!c.lit("128x128x64_1m1n1k_256t_")) return std::nullopt;
            return c.digitIsNext() ? mixedFull(c, family) : int8Default(c);
        case Family::FP8: return std::nullopt;
    }
    return std::nullopt;
}

// The double-complex CN kernel's suffix: SB_1 | SB_0 | B_1 | B_0 | atomic | reduc.
std::optional<GemmDesc> doubleComplexCn(Cursor& c) {
    GemmDesc desc;
    desc.opA = Op::C;
    desc.opB = Op::N;
    static constexpr std::array<std::string_view, 6> kSuffixes{"SB_1", "SB_0", "B_1", "B_0", "atomic", "reduc"};
    const int s = c.choice(kSuffixes);
    if (s < 0 || !c.atEnd()) return std::nullopt;
    desc.pointerArrays = s == 2 || s == 3;
    desc.split = s == 4 ? SplitMark::Atomic : s == 5 ? SplitMark::Reduction : SplitMark::None;
    if (!withTypes(Family::Z, familyTriple(Family::Z), desc)) return std::nullopt;
    return desc;
}

// Table tile kernels, split-k database kernels and Q200 table kernels.
std::optional<GemmDesc> tiled(Cursor& c, Family family) {
    const size_t start = c.mark();
    if (family == Family::Z && c.lit("cn_32x16x224_1m1n1k_256t_")) {
        if (auto desc = doubleComplexCn(c)) return desc;
        c.reset(start);
    }
    GemmDesc desc;
    if (!lowerOps(c, isComplexFamily(family), desc) || !c.lit("_") || !c.number() || !c.lit("x") ||
        !c.number() || !c.lit("x") || !c.number() || !c.lit("_") || !c.number() || !c.lit("m") ||
        !c.number() || !c.lit("n") || !c.number() || !c.lit("k") || !c.lit("_") || !c.number() || !c.lit("t"))
        return std::nullopt;
    static constexpr std::array<std::string_view, 2> kStages{"_4stage", "_8stage"};
    static constexpr std::array<std::string_view, 5> kQ200Stages{"_stage4x2", "_stage9x1", "_stage4", "_stage6",
                                                                 "_stage8"};
    const bool stage = c.choice(kStages) >= 0;
    const bool q200Stage = !stage && c.choice(kQ200Stages) >= 0;
    Triple t{};
    if (c.lit("_q200_")) {
        // Q200 names carry a beta digit only in the double-precision family.
        if (stage || !triple(c, t) || !c.lit("_") || !storageForm(c, desc) || !c.lit("_") ||
            (family == Family::D && (!betaDigit(c) || !c.lit("_"))) || !splitDigit(c, desc))
            return std::nullopt;
    } else if (q200Stage || !c.lit("_") || !triple(c, t) || !c.lit("_") || !storageForm(c, desc) ||
               !c.lit("_") || !betaDigit(c) || !c.lit("_") || !splitDigit(c, desc)) {
        return std::nullopt;
    }
    if (!c.atEnd() || (isComplex(t.a) != isComplexFamily(family)) || !withTypes(family, t, desc))
        return std::nullopt;
    return desc;
}

}  // namespace

std::optional<GemmDesc> parseGemmName(std::string_view name) {
    Cursor c(name);
    if (!c.lit("zqblas__Zqk_")) return std::nullopt;
    const int f = c.choice(kFamilyWords);
    if (f < 0) return std::nullopt;
    const Family family = kFamilies[f];
    return c.lit("full_") ? full(c, family) : tiled(c, family);
}

}  // namespace zqgemm
