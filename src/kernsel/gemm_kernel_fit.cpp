#include "kernsel/gemm_kernel_fit.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <zq_gemm_kernel_name.h>

#include "common/operand_extent.h"
#include "common/type_catalog.h"
#include "kernsel/gemm_catalogue.h"
#include "kernsel/operand_alignment.h"
#include "kernsel/type_text.h"

namespace Kernsel {

namespace {

using zqname::TypeTags;

// What a module kernel's name says it computes: the tags of A (and B), C and
// the compute type, the operation letters, the storage form, and the split-k
// type it fixes (NONE: it fixes none, and takes the split its launch asks for).
struct ModuleProduct {
    TypeTags types;
    std::string ops;  // two of 'n', 't', 'c'
    bool pointerArrays = false;
    zqblasLtSplitkType split = ZQBLASLT_SPLITK_NONE;
};

// A family word of the module names and the A type it computes; for the
// families whose level-3 full-tile and suffixed names carry no type tags, the
// C and compute types those imply (nullptr elsewhere). The tf32 family
// computes in tf32 only.
struct ModuleFamily {
    std::string_view word;
    const char* a;
    const char* c;
    const char* compute;
    bool fixesCompute;
};

constexpr ModuleFamily kModuleFamilies[] = {
    {"sgemm_", "fp32", "fp32", "fp32", false},
    {"tf32gemm_", "fp32", "fp32", "tf32", true},
    {"dgemm_", "fp64", "fp64", "fp64", false},
    {"cgemm_", "fp32c", "fp32c", "fp32", false},
    {"zgemm_", "fp64c", "fp64c", "fp64", false},
    {"hgemm_", "fp16", nullptr, nullptr, false},
    {"bf16gemm_", "bf16", nullptr, nullptr, false},
    {"i8gemm_", "i8", nullptr, nullptr, false},
    {"fp8gemm_", "fp8", nullptr, nullptr, false},
};

char lower(char letter) { return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter; }
std::string opsOf(char opA, char opB) { return {lower(opA), lower(opB)}; }

TypeTags implied(const ModuleFamily& f) { return {f.a, f.c, f.compute}; }

zqblasLtSplitkType splitOf(zqname::FullSplit split) {
    return split == zqname::FullSplit::Atomic      ? ZQBLASLT_SPLITK_ATOMIC
           : split == zqname::FullSplit::Reduction ? ZQBLASLT_SPLITK_REDUCTION
                                                   : ZQBLASLT_SPLITK_NONE;
}

// The mixed full-tile names' letters: the output type's, then the compute type's.
std::optional<TypeTags> mixedTypes(std::string_view letters, const char* a) {
    static constexpr std::pair<std::string_view, const char*> kOutputs[] = {
        {"BF16", "bf16"}, {"S", "fp32"}, {"H", "fp16"}, {"I", "i32"}};
    static constexpr std::pair<char, const char*> kComputes[] = {{'H', "fp16"}, {'S', "fp32"}, {'I', "i32"}};
    for (const auto& [output, c] : kOutputs) {
        if (letters.size() != output.size() + 1 || !letters.starts_with(output)) continue;
        for (const auto& [letter, compute] : kComputes)
            if (letters.back() == letter) return TypeTags{a, c, compute};
    }
    return std::nullopt;
}

std::optional<ModuleProduct> fullProduct(std::string_view name, const ModuleFamily& f) {
    using namespace zqname;
    if (f.c != nullptr) {
        if (const auto n = GemmLevel3KernelName::parse(name))
            return ModuleProduct{implied(f), opsOf(n->opA, n->opB), n->split == FullSplit::Batched, splitOf(n->split)};
    } else if (const auto n = GemmMixedKernelName::parse(name)) {
        auto types = mixedTypes(n->letters, f.a);
        if (!types) return std::nullopt;
        return ModuleProduct{std::move(*types), opsOf(n->opA, n->opB), n->split == FullSplit::Batched,
                             splitOf(n->split)};
    }
    if (const auto n = GemmTableFullKernelName::parse(name))
        return ModuleProduct{n->tags, opsOf(n->opA, n->opB), n->pointerArrays, ZQBLASLT_SPLITK_NONE};
    if (const auto n = GemmInt8FullKernelName::parse(name))
        return ModuleProduct{n->tags, opsOf(n->opA, n->opB), n->pointerArrays, ZQBLASLT_SPLITK_NONE};
    return std::nullopt;
}

// Tiled names: the operations follow the family word ("Zqk_sgemm_nt_64x64x128_...").
std::optional<ModuleProduct> tiledProduct(std::string_view name, const ModuleFamily& f, std::string_view tail) {
    using namespace zqname;
    if (tail.size() < 3 || tail[2] != '_' || tail.substr(0, 2).find_first_not_of("ntc") != std::string_view::npos)
        return std::nullopt;
    const std::string ops(tail.substr(0, 2));
    if (const auto n = GemmTaggedKernelName::parse(name))
        return ModuleProduct{n->tags, ops, n->pointerArrays, static_cast<zqblasLtSplitkType>(n->split)};
    // The epilogue form without an epilogue is a plain product.
    if (const auto n = GemmEpilogueKernelName::parse(name); n && n->act == EpilogueAct::None && !n->bias)
        return ModuleProduct{n->tags, ops, n->pointerArrays, static_cast<zqblasLtSplitkType>(n->split)};
    if (const auto n = GemmSuffixedKernelName::parse(name); n && f.c != nullptr)
        return ModuleProduct{implied(f), ops, n->form == SuffixForm::PointerArrays,
                             n->form == SuffixForm::Atomic      ? ZQBLASLT_SPLITK_ATOMIC
                             : n->form == SuffixForm::Reduction ? ZQBLASLT_SPLITK_REDUCTION
                                                                : ZQBLASLT_SPLITK_NONE};
    return std::nullopt;
}

// A name of a module GEMM form whose types agree with its family word.
std::optional<ModuleProduct> moduleProduct(std::string_view name) {
    constexpr std::string_view kFamilyHead = "Zqk_";
    if (!name.starts_with(zqname::kModulePrefix)) return std::nullopt;
    const std::string_view rest = name.substr(zqname::kModulePrefix.size());
    if (!rest.starts_with(kFamilyHead)) return std::nullopt;
    for (const ModuleFamily& f : kModuleFamilies) {
        if (!rest.substr(kFamilyHead.size()).starts_with(f.word)) continue;
        const std::string_view tail = rest.substr(kFamilyHead.size() + f.word.size());
        auto product = tail.starts_with("full_") ? fullProduct(name, f) : tiledProduct(name, f, tail);
        if (product && (product->types.a != f.a || (f.fixesCompute && product->types.compute != f.compute)))
            return std::nullopt;
        return product;
    }
    return std::nullopt;
}

// A built-in unaligned GEMM kernel's name: family, operations, block tile,
// threads, vector widths along m, n and k.
struct BuiltinKernel {
    std::string family;
    std::string ops;
    int tileM, tileN, tileK;
    int widthM, widthN, widthK;
};

std::optional<BuiltinKernel> builtinKernel(std::string_view name) {
    zqname::NameTail tail(name);
    const auto vk = tail.suffix("k_unalign_gemm") ? tail.number() : std::nullopt;
    const auto vn = vk && tail.suffix("n") ? tail.number() : std::nullopt;
    const auto vm = vn && tail.suffix("m") ? tail.number() : std::nullopt;
    const auto threads = vm && tail.suffix("t_") ? tail.number() : std::nullopt;
    const auto tk = threads && tail.suffix("_") ? tail.number() : std::nullopt;
    const auto tn = tk && tail.suffix("x") ? tail.number() : std::nullopt;
    const auto tm = tn && tail.suffix("x") ? tail.number() : std::nullopt;
    const char opB = tm && tail.suffix("_") ? tail.letter("nt") : 0;
    const char opA = opB != 0 ? tail.letter("nt") : 0;
    if (opA == 0 || !tail.suffix("_")) return std::nullopt;
    return BuiltinKernel{std::string(tail.rest()), opsOf(opA, opB), *tm, *tn, *tk, *vm, *vn, *vk};
}

// The type triples ("fp16_fp32_fp32") each family of built-in kernels has
// instances of.
struct BuiltinFamily {
    std::string_view word;
    std::array<std::string_view, 5> triples;
};

constexpr BuiltinFamily kBuiltinFamilies[] = {
    {"b16", {"fp16_fp16_fp16", "fp16_fp16_fp32", "fp16_fp32_fp32", "bf16_bf16_fp32", "bf16_fp32_fp32"}},
    {"b32", {"fp32_fp32_fp32", "fp32_fp32_tf32"}},
    {"b8", {"i8_i32_i32", "i8_fp32_fp32"}},
};

bool builtinServes(const std::string& family, const std::string& triple) {
    for (const BuiltinFamily& f : kBuiltinFamilies)
        if (f.word == family)
            for (std::string_view t : f.triples)
                if (t == triple) return true;
    return false;
}

// Whether a built-in kernel computes all of D where the selector launches it
// with the entry's geometry. The kernel computes tiles of its own size in its
// own widths whatever the entry says; the entry's values shape the launch:
// - its tile sizes the grid, whose blocks each find the kernel's tile of
//   their coordinates: a tile no larger than the kernel's gives every tile a
//   block (the blocks past the last tile end at once), a larger one leaves
//   tiles unwritten;
// - its K tile slices k for a split launch only: unsplit, it is never read;
// - its alignments decide whether the operands suit the kernel
//   (operand_alignment.h), a row's M must be a multiple of alignM (the kernel
//   writes D's rows in groups of its width), and a split launch slices k in
//   multiples of alignK. Alignments that are multiples of the kernel's widths
//   and test every operand as the widths do let the kernel run only where the
//   widths would.
bool builtinGeometryFits(const BuiltinKernel& b, const GemmKernelDesc& kernel, const GemmProblem::ProbType& type) {
    const int capAB = alignmentCap(zqblaslt::element_bytes(type.dataTypeA));
    const int capC = alignmentCap(zqblaslt::element_bytes(type.dataTypeC));
    auto tested = [&](int m, int n, int k) {
        return operandAlignments(m, n, k, type.transA, type.transB, capAB, capC);
    };
    // The widths come from a user's file: 0 is no width.
    auto multiple = [](int align, int width) { return width >= 1 && align % width == 0; };
    return kernel.tileM <= b.tileM && kernel.tileN <= b.tileN &&
           (kernel.tileK == b.tileK || kernel.splitkType == ZQBLASLT_SPLITK_NONE) &&
           multiple(kernel.alignM, b.widthM) && multiple(kernel.alignN, b.widthN) &&
           multiple(kernel.alignK, b.widthK) &&
           tested(kernel.alignM, kernel.alignN, kernel.alignK) == tested(b.widthM, b.widthN, b.widthK);
}

// A module kernel whose name fixes a split-k type runs that type (or, unsplit,
// the whole product); one whose name fixes none takes a split launch for a
// reduction or, by its arguments, a fused one, but cannot tell an atomic
// launch from a reduction. The atomic and fused types launch a module kernel
// by the entry's name whatever its language, so that name must be one.
std::optional<std::string> splitkMisfit(const std::string& name, zqblasLtSplitkType type,
                                        const std::optional<ModuleProduct>& product) {
    if (type == ZQBLASLT_SPLITK_NONE) return std::nullopt;
    if (product) {
        const zqblasLtSplitkType named = product->split;
        if (named != type && (named != ZQBLASLT_SPLITK_NONE || type == ZQBLASLT_SPLITK_ATOMIC))
            return concatenate("SplitkType ", int(type), " is not the split-k type ", int(named), " of its kernel");
    } else if (type == ZQBLASLT_SPLITK_ATOMIC || type == ZQBLASLT_SPLITK_FUSE) {
        return concatenate("SplitkType ", int(type), " runs a module kernel, and ", name, " names none");
    }
    return std::nullopt;
}

// The operation letters of a problem; real elements have no conjugate, and
// the selector asks for OP_C as OP_T.
std::string problemOps(const GemmProblem::ProbType& t) {
    const bool complex = zqblaslt::types::is_complex_element(t.dataTypeA);
    auto letter = [complex](zqblasOperation_t op) {
        return operationLetter(!complex && op == ZQBLAS_OP_C ? ZQBLAS_OP_T : op);
    };
    return {letter(t.transA), letter(t.transB)};
}

}  // namespace

std::optional<std::string> gemmKernelMisfit(const GemmKernelDesc& kernel, const GemmProblem::ProbType& type) {
    const std::string& name = kernel.name;
    const auto product = moduleProduct(name);
    const auto builtin = product ? std::nullopt : builtinKernel(name);
    if (!product && !builtin) return concatenate(name, " is of no GEMM kernel form");
    if (auto why = splitkMisfit(name, kernel.splitkType, product)) return why;
    if (type.dataTypeB != type.dataTypeA)
        return concatenate("DataTypeB ", DataType2Str(type.dataTypeB), " is not DataTypeA ",
                           DataType2Str(type.dataTypeA), ", and every kernel takes A and B of one type");
    const std::string triple = gemmTypeTriple(type);
    const std::string ops = problemOps(type);
    if (product) {
        const TypeTags& t = product->types;
        const std::string named = t.a + "_" + t.c + "_" + t.compute;
        if (named != triple) return concatenate(name, " computes ", named, ", not ", triple);
        if (product->ops != ops) return concatenate(name, " takes A and B as ", product->ops, ", not ", ops);
        if (product->pointerArrays) return concatenate(name, " reads arrays of matrix pointers, not matrices");
        return std::nullopt;
    }
    if (!builtinServes(builtin->family, triple)) return concatenate(name, " does not compute ", triple);
    if (builtin->ops != ops) return concatenate(name, " takes A and B as ", builtin->ops, ", not ", ops);
    if (!builtinGeometryFits(*builtin, kernel, type))
        return concatenate(name, " works on ", builtin->tileM, "x", builtin->tileN, "x", builtin->tileK,
                           " tiles in widths ", builtin->widthM, "m", builtin->widthN, "n", builtin->widthK,
                           "k, not the entry's ", kernel.tileM, "x", kernel.tileN, "x", kernel.tileK, " in ",
                           kernel.alignM, "m", kernel.alignN, "n", kernel.alignK, "k");
    return std::nullopt;
}

}  // namespace Kernsel
