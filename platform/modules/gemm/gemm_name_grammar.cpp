// The GEMM kernel names the module serves. The pieces of every form are those
// of zq_gemm_kernel_name.h, the contract the library composes with; here the
// bases and fields of a parsed name are checked and turned into a description:
//
//   base    = "Zqk_" family "gemm_" ( "full_" config | tiled )
//   config  = "1m1n1k_xt" (level-3 and table full kernels; also "2m2n2k_xt" for
//             sgemm level-3), "1m1n1k_256t" (hgemm, bf16gemm: mixed and table full),
//             "128x128x64_1m1n1k_256t" (i8gemm: mixed and int8 full)
//   tiled   = ops "_" M "x" N "x" K "_" am "m" an "n" ak "k" "_" threads "t"
//             ( [ "_4stage" | "_8stage" ]                    tagged names
//             | [ q200 stage ] "_q200" )                     tagged (dgemm) or plain epilogue names
//
// plus the double-complex CN kernel, a suffixed name of one base. Numbers are
// positive decimals without leading zeros.
#include "gemm_name_grammar.h"

#include <array>
#include <string>
#include <utility>

#include "name_cursor.h"
#include "zq_gemm_kernel_name.h"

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

constexpr std::string_view kDoubleComplexCn = "Zqk_zgemm_cn_32x16x224_1m1n1k_256t";

bool isComplexFamily(Family f) { return f == Family::C || f == Family::Z; }

template <class T, size_t N>
std::optional<T> lookUp(const std::string& tag, const std::array<std::string_view, N>& tags,
                        const std::array<T, N>& values) {
    for (size_t i = 0; i < N; ++i)
        if (tags[i] == tag) return values[i];
    return std::nullopt;
}

// The element types and compute type of a name.
struct Triple {
    Elem a;
    Elem c;
    Compute compute;
};

std::optional<Triple> tripleOf(const zqname::TypeTags& tags) {
    const auto a = lookUp(tags.a, kElemTags, kElems);
    const auto c = lookUp(tags.c, kElemTags, kElems);
    const auto compute = lookUp(tags.compute, kComputeTags, kComputes);
    if (!a || !c || !compute) return std::nullopt;
    return Triple{*a, *c, *compute};
}

// The types a family word alone implies (level-3 full-tile names).
Triple familyTriple(Family f) {
    switch (f) {
        case Family::TF32: return {Elem::F32, Elem::F32, Compute::TF32};
        case Family::D: return {Elem::F64, Elem::F64, Compute::F64};
        case Family::C: return {Elem::C32, Elem::C32, Compute::F32};
        case Family::Z: return {Elem::C64, Elem::C64, Compute::F64};
        default: return {Elem::F32, Elem::F32, Compute::F32};
    }
}

// Completes `desc` with the types; empty when the combination is not served.
std::optional<GemmDesc> withTypes(Family family, const Triple& t, GemmDesc desc) {
    const auto choice = chooseTypes(family, t.a, t.c, t.compute);
    if (!choice) return std::nullopt;
    desc.a = t.a;
    desc.c = t.c;
    desc.scalar = choice->scalar;
    desc.tf32 = choice->tf32;
    return desc;
}

// An operation letter out of `letters` ("NTC" or "ntc", the first two for
// real types); false for any other.
bool opOf(char letter, std::string_view letters, bool complex, Op& op) {
    const size_t i = letters.find(letter);
    if (i == std::string_view::npos || (i == 2 && !complex)) return false;
    op = Op(i);
    return true;
}

bool opsOf(char a, char b, std::string_view letters, bool complex, GemmDesc& desc) {
    return opOf(a, letters, complex, desc.opA) && opOf(b, letters, complex, desc.opB);
}

bool positive(const zqname::FullTile& t) { return t.block > 0 && t.rows > 0 && t.cols > 0; }

// "_Reduction", "_AtomicAdd" or "_Batched" into `desc`.
void applyFullSplit(zqname::FullSplit split, GemmDesc& desc) {
    if (split == zqname::FullSplit::Reduction) desc.split = SplitMark::Reduction;
    if (split == zqname::FullSplit::Atomic) desc.split = SplitMark::Atomic;
    if (split == zqname::FullSplit::Batched) desc.pointerArrays = true;
}

std::string fullBase(Family family, std::string_view config) {
    return "Zqk_" + std::string(kFamilyWords[size_t(family)]) + "full_" + std::string(config);
}

std::optional<GemmDesc> level3Full(std::string_view name, Family family) {
    const auto n = zqname::GemmLevel3KernelName::parse(name);
    if (!n || (n->base != fullBase(family, "1m1n1k_xt") &&
               !(family == Family::S && n->base == fullBase(family, "2m2n2k_xt"))))
        return std::nullopt;
    GemmDesc desc;
    if (!positive({n->block, n->rows, n->cols}) || !opsOf(n->opA, n->opB, "NTC", isComplexFamily(family), desc))
        return std::nullopt;
    applyFullSplit(n->split, desc);
    return withTypes(family, familyTriple(family), desc);
}

// The output type's letters, then one compute letter.
std::optional<Triple> mixedTriple(const std::string& letters, Family family) {
    static constexpr std::array<std::string_view, 4> kOut{"BF16", "S", "H", "I"};
    static constexpr std::array<Elem, 4> kOutElems{Elem::BF16, Elem::F32, Elem::F16, Elem::I32};
    static constexpr std::string_view kComp = "HSI";
    static constexpr std::array<Compute, 3> kComputesOf{Compute::F16, Compute::F32, Compute::I32};
    for (size_t i = 0; i < kOut.size(); ++i) {
        if (!std::string_view(letters).starts_with(kOut[i])) continue;
        const size_t comp = letters.size() == kOut[i].size() + 1 ? kComp.find(letters.back()) : std::string_view::npos;
        if (comp == std::string_view::npos) return std::nullopt;
        const Elem a = family == Family::H ? Elem::F16 : family == Family::BF16 ? Elem::BF16 : Elem::I8;
        return Triple{a, kOutElems[i], kComputesOf[comp]};
    }
    return std::nullopt;
}

std::optional<GemmDesc> mixedFull(std::string_view name, Family family, std::string_view config) {
    const auto n = zqname::GemmMixedKernelName::parse(name);
    if (!n || n->base != fullBase(family, config) || !positive(n->tile)) return std::nullopt;
    GemmDesc desc;
    const auto t = mixedTriple(n->letters, family);
    if (!t || !opsOf(n->opA, n->opB, "NT", false, desc)) return std::nullopt;
    applyFullSplit(n->split, desc);
    return withTypes(family, *t, desc);
}

// Table full kernels and the default kernels of the float families.
std::optional<GemmDesc> tableFull(std::string_view name, Family family, std::string_view config) {
    const auto n = zqname::GemmTableFullKernelName::parse(name);
    const auto t = n ? tripleOf(n->tags) : std::nullopt;
    GemmDesc desc;
    if (!t || n->base != fullBase(family, config) || !positive(n->tile) ||
        !opsOf(n->opA, n->opB, "ntc", isComplex(t->a), desc))
        return std::nullopt;
    desc.pointerArrays = n->pointerArrays;
    return withTypes(family, *t, desc);
}

std::optional<GemmDesc> int8Full(std::string_view name, std::string_view config) {
    const auto n = zqname::GemmInt8FullKernelName::parse(name);
    const auto t = n ? tripleOf(n->tags) : std::nullopt;
    GemmDesc desc;
    if (!t || t->a != Elem::I8 || n->base != fullBase(Family::I8, config) ||
        !opsOf(n->opA, n->opB, "nt", false, desc))
        return std::nullopt;
    desc.pointerArrays = n->pointerArrays;
    return withTypes(Family::I8, *t, desc);
}

std::optional<GemmDesc> full(std::string_view name, Family family) {
    switch (family) {
        case Family::S:
        case Family::TF32:
        case Family::D:
        case Family::C:
        case Family::Z:
            if (auto desc = level3Full(name, family)) return desc;
            return tableFull(name, family, "1m1n1k_xt");
        case Family::H:
        case Family::BF16:
            if (auto desc = mixedFull(name, family, "1m1n1k_256t")) return desc;
            return tableFull(name, family, "1m1n1k_256t");
        case Family::I8:
            if (auto desc = mixedFull(name, family, "128x128x64_1m1n1k_256t")) return desc;
            return int8Full(name, "128x128x64_1m1n1k_256t");
        case Family::FP8: return std::nullopt;
    }
    return std::nullopt;
}

// A tiled base: its operations into `desc`, and whether it is a Q200 base.
bool tiledBase(std::string_view base, Family family, GemmDesc& desc, bool& q200) {
    Cursor c(base);
    if (!c.lit("Zqk_") || !c.lit(kFamilyWords[size_t(family)])) return false;
    const std::string_view letters = isComplexFamily(family) ? "ntc" : "nt";
    const int a = c.oneOf(letters);
    const int b = a < 0 ? -1 : c.oneOf(letters);
    if (b < 0 || !c.lit("_") || !c.number() || !c.lit("x") || !c.number() || !c.lit("x") || !c.number() ||
        !c.lit("_") || !c.number() || !c.lit("m") || !c.number() || !c.lit("n") || !c.number() || !c.lit("k") ||
        !c.lit("_") || !c.number() || !c.lit("t"))
        return false;
    desc.opA = Op(a);
    desc.opB = Op(b);
    static constexpr std::array<std::string_view, 2> kStages{"_4stage", "_8stage"};
    static constexpr std::array<std::string_view, 5> kQ200Stages{"_stage4x2", "_stage9x1", "_stage4", "_stage6",
                                                                 "_stage8"};
    const bool stage = c.choice(kStages) >= 0;
    const bool q200Stage = !stage && c.choice(kQ200Stages) >= 0;
    q200 = c.lit("_q200");
    return c.atEnd() && !(q200 ? stage : q200Stage);
}

// Table tile kernels, split-k database kernels and Q200 table kernels: Q200
// names carry a beta digit only in the double-precision family.
std::optional<GemmDesc> tiled(std::string_view name, Family family) {
    GemmDesc desc;
    bool q200 = false;
    std::optional<Triple> t;
    if (const auto n = zqname::GemmTaggedKernelName::parse(name);
        n && tiledBase(n->base, family, desc, q200) && (!q200 || family == Family::D)) {
        t = tripleOf(n->tags);
        desc.pointerArrays = n->pointerArrays;
        desc.split = SplitMark(n->split);
    } else if (const auto e = zqname::GemmEpilogueKernelName::parse(name);
               e && tiledBase(e->base, family, desc, q200) && q200 && family != Family::D &&
               e->act == zqname::EpilogueAct::None && !e->bias) {
        t = tripleOf(e->tags);
        desc.pointerArrays = e->pointerArrays;
        desc.split = SplitMark(e->split);
    }
    if (!t || isComplex(t->a) != isComplexFamily(family)) return std::nullopt;
    return withTypes(family, *t, desc);
}

// The double-complex CN kernel: SB_1 | SB_0 | B_1 | B_0 | atomic | reduc.
std::optional<GemmDesc> doubleComplexCn(std::string_view name) {
    const auto n = zqname::GemmSuffixedKernelName::parse(name);
    if (!n || n->base != kDoubleComplexCn) return std::nullopt;
    GemmDesc desc;
    desc.opA = Op::C;
    desc.opB = Op::N;
    desc.pointerArrays = n->form == zqname::SuffixForm::PointerArrays;
    desc.split = n->form == zqname::SuffixForm::Atomic      ? SplitMark::Atomic
                 : n->form == zqname::SuffixForm::Reduction ? SplitMark::Reduction
                                                            : SplitMark::None;
    return withTypes(Family::Z, familyTriple(Family::Z), desc);
}

}  // namespace

std::optional<GemmDesc> parseGemmName(std::string_view name) {
    Cursor c(name);
    if (!c.lit("zqblas__Zqk_")) return std::nullopt;
    const int f = c.choice(kFamilyWords);
    if (f < 0) return std::nullopt;
    const Family family = kFamilies[f];
    if (c.lit("full_")) return full(name, family);
    if (family == Family::Z)
        if (auto desc = doubleComplexCn(name)) return desc;
    return tiled(name, family);
}

}  // namespace zqgemm
