// The kernel names of the module's GEMMs: the library composes them, the
// module parses them again, both with these forms. A base is the family and
// tile text before the pieces ("Zqk_sgemm_nt_64x64x128_4m4n1k_256t"); the
// module checks which bases it serves.
//
//   tagged     = "zqblas__" base tags ( "_b" | "_sb" ) "_" beta "_" split
//   epilogue   = "zqblas__" base tags ( "_b_" | "_sb_" ) split [ "_relu" | "_gelu" ] [ "_bias" ]
//   suffixed   = "zqblas__" base "_" ( "SB" | "B" ) "_" beta | "_atomic" | "_reduc"
//   level3     = "zqblas__" base "_" block opA opB rows "x" cols
//                ( "_Reduction" | "_AtomicAdd" | [ "_ZB" ] [ "_Batched" ] ) [ "_Swap" ]
//   mixed      = "zqblas__" base tile [ "_ZB" ] "_" opA opB "_" letters split
//   table full = "zqblas__" base tags ( "_b" | "_sb" ) "_" ops "_" beta tile "_0"
//   int8 full  = "zqblas__" base "_" ops tags ( "_b" | "_sb" ) "_" beta "_0"
//
//   tags  = "_" A tag "_" C tag "_" compute tag
//   tile  = "_" block "_" rows "x" cols
//   split = "_Reduction" | "_AtomicAdd" | "_Batched" | nothing
//
// Upper-case operation letters are N, T, C; lower-case ones n, t, c. A beta
// digit 1 marks a kernel that applies a non-zero beta.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zq_kernel_name_text.h"

namespace zqname {

// The block size and tile of a full-tile kernel.
struct FullTile {
    int block = 0, rows = 0, cols = 0;

    void appendTo(std::string& name) const {
        name += "_" + std::to_string(block) + "_" + std::to_string(rows) + "x" + std::to_string(cols);
    }
    static std::optional<FullTile> takeFrom(NameTail& tail) {
        const auto cols = tail.number();
        const auto rows = cols && tail.suffix("x") ? tail.number() : std::nullopt;
        const auto block = rows && tail.suffix("_") ? tail.number() : std::nullopt;
        if (!block || !tail.suffix("_")) return std::nullopt;
        return FullTile{*block, *rows, *cols};
    }
    bool operator==(const FullTile&) const = default;
};

// The split-k or batching piece that ends a full-tile name.
enum class FullSplit : uint8_t { None, Reduction, Atomic, Batched };
inline constexpr std::array<std::string_view, 3> kFullSplitPieces{"_Reduction", "_AtomicAdd", "_Batched"};

inline void appendFullSplit(std::string& name, FullSplit split) {
    if (split != FullSplit::None) name += kFullSplitPieces[size_t(split) - 1];
}
inline FullSplit takeFullSplit(NameTail& tail) { return FullSplit(tail.choice(kFullSplitPieces) + 1); }

enum class EpilogueAct : uint8_t { None, Relu, Gelu };

struct GemmEpilogueKernelName {
    std::string base;  // family and tile
    TypeTags tags;
    bool pointerArrays = false;  // "_b_", else "_sb_"
    int split = 0;               // the split-k kind, 0 to 3
    EpilogueAct act = EpilogueAct::None;
    bool bias = false;

    std::string compose() const {
        std::string name = composeTaggedHead(base, tags, pointerArrays);
        appendDigit(name, split);
        if (act == EpilogueAct::Relu) name += "_relu";
        if (act == EpilogueAct::Gelu) name += "_gelu";
        if (bias) name += "_bias";
        return name;
    }

    static std::optional<GemmEpilogueKernelName> parse(std::string_view text) {
        NameTail tail(text);
        GemmEpilogueKernelName n;
        n.bias = tail.suffix("_bias");
        const int act = tail.choice(std::array<std::string_view, 2>{"_relu", "_gelu"});
        const auto split = takeDigit(tail, "0123");
        if (!split || !takeTaggedHead(tail, n.base, n.tags, n.pointerArrays)) return std::nullopt;
        n.split = *split;
        n.act = act == 0 ? EpilogueAct::Relu : act == 1 ? EpilogueAct::Gelu : EpilogueAct::None;
        return n;
    }
    bool operator==(const GemmEpilogueKernelName&) const = default;
};


struct GemmTaggedKernelName {
    std::string base;
    TypeTags tags;
    bool pointerArrays = false;  // "_b", else "_sb"
    bool betaApplied = false;
    int split = 0;  // the split-k kind, 0 to 3

    std::string compose() const {
        std::string name = composeTaggedHead(base, tags, pointerArrays);
        appendDigit(name, betaApplied ? 1 : 0);
        appendDigit(name, split);
        return name;
    }
    static std::optional<GemmTaggedKernelName> parse(std::string_view text) {
        NameTail tail(text);
        GemmTaggedKernelName n;
        const auto split = takeDigit(tail, "0123");
        const auto beta = split ? takeDigit(tail, "01") : std::nullopt;
        if (!beta || !takeTaggedHead(tail, n.base, n.tags, n.pointerArrays)) return std::nullopt;
        n.betaApplied = *beta == 1;
        n.split = *split;
        return n;
    }
    bool operator==(const GemmTaggedKernelName&) const = default;
};

// A kernel whose name carries no types: the storage form and beta, or the
// split-k kind.
enum class SuffixForm : uint8_t { Strided, PointerArrays, Atomic, Reduction };

struct GemmSuffixedKernelName {
    std::string base;
    SuffixForm form = SuffixForm::Strided;
    bool betaApplied = false;  // only for the strided and pointer-array forms

    // "SB" or "B", "_", then the beta digit.
    static std::string formPiece(bool pointerArrays, bool betaApplied) {
        return std::string(pointerArrays ? "B" : "SB") + (betaApplied ? "_1" : "_0");
    }
    std::string compose() const {
        std::string name = std::string(kModulePrefix) + base + "_";
        if (form == SuffixForm::Atomic) return name + "atomic";
        if (form == SuffixForm::Reduction) return name + "reduc";
        return name + formPiece(form == SuffixForm::PointerArrays, betaApplied);
    }
    static std::optional<GemmSuffixedKernelName> parse(std::string_view text) {
        NameTail tail(text);
        static constexpr std::array<std::string_view, 6> kPieces{"_SB_1", "_SB_0", "_B_1",
                                                                 "_B_0",  "_atomic", "_reduc"};
        const int piece = tail.choice(kPieces);
        auto base = piece < 0 ? std::nullopt : tail.base();
        if (!base) return std::nullopt;
        static constexpr std::array<SuffixForm, 6> kForms{SuffixForm::Strided,       SuffixForm::Strided,
                                                          SuffixForm::PointerArrays, SuffixForm::PointerArrays,
                                                          SuffixForm::Atomic,        SuffixForm::Reduction};
        return GemmSuffixedKernelName{std::move(*base), kForms[size_t(piece)], piece == 0 || piece == 2};
    }
    bool operator==(const GemmSuffixedKernelName&) const = default;
};

// Two operation letters out of `set`, read from the back; false when missing.
inline bool takeOps(NameTail& tail, std::string_view set, char& opA, char& opB) {
    opB = tail.letter(set);
    opA = opB ? tail.letter(set) : 0;
    return opA != 0;
}
inline void appendOps(std::string& name, char opA, char opB) {
    name += opA;
    name += opB;
}

struct GemmLevel3KernelName {
    std::string base;  // e.g. "Zqk_sgemm_full_1m1n1k_xt"
    int block = 0, rows = 0, cols = 0;
    char opA = 'N', opB = 'N';         // N, T or C
    FullSplit split = FullSplit::None;  // Batched: pointer arrays without split-k
    bool zeroBeta = false;              // "_ZB", only without split-k
    bool swap = false;

    std::string compose() const {
        std::string name = std::string(kModulePrefix) + base + "_" + std::to_string(block);
        appendOps(name, opA, opB);
        name += std::to_string(rows) + "x" + std::to_string(cols);
        if (zeroBeta) name += "_ZB";
        appendFullSplit(name, split);
        if (swap) name += "_Swap";
        return name;
    }
    static std::optional<GemmLevel3KernelName> parse(std::string_view text) {
        NameTail tail(text);
        GemmLevel3KernelName n;
        n.swap = tail.suffix("_Swap");
        n.split = takeFullSplit(tail);
        if (n.split == FullSplit::None || n.split == FullSplit::Batched) n.zeroBeta = tail.suffix("_ZB");
        const auto cols = tail.number();
        const auto rows = cols && tail.suffix("x") ? tail.number() : std::nullopt;
        const bool ops = rows && takeOps(tail, "NTC", n.opA, n.opB);
        const auto block = ops ? tail.number() : std::nullopt;
        auto base = block && tail.suffix("_") ? tail.base() : std::nullopt;
        if (!base) return std::nullopt;
        n.base = std::move(*base);
        n.block = *block, n.rows = *rows, n.cols = *cols;
        return n;
    }
    bool operator==(const GemmLevel3KernelName&) const = default;
};

struct GemmMixedKernelName {
    std::string base;  // e.g. "Zqk_hgemm_full_1m1n1k_256t"
    FullTile tile;
    bool zeroBeta = false;
    char opA = 'N', opB = 'N';  // N or T
    std::string letters;        // the output type's letters, then the compute type's ("BF16S", "HH")
    FullSplit split = FullSplit::None;

    std::string compose() const {
        std::string name = std::string(kModulePrefix) + base;
        tile.appendTo(name);
        if (zeroBeta) name += "_ZB";
        name += '_';
        appendOps(name, opA, opB);
        name += "_" + letters;
        appendFullSplit(name, split);
        return name;
    }
    static std::optional<GemmMixedKernelName> parse(std::string_view text) {
        NameTail tail(text);
        GemmMixedKernelName n;
        n.split = takeFullSplit(tail);
        auto letters = tail.word(true);
        if (!letters || !takeOps(tail, "NT", n.opA, n.opB) || !tail.suffix("_")) return std::nullopt;
        n.zeroBeta = tail.suffix("_ZB");
        const auto tile = FullTile::takeFrom(tail);
        auto base = tile ? tail.base() : std::nullopt;
        if (!base) return std::nullopt;
        n.base = std::move(*base);
        n.tile = *tile;
        n.letters = std::move(*letters);
        return n;
    }
    bool operator==(const GemmMixedKernelName&) const = default;
};

struct GemmTableFullKernelName {
    std::string base;  // e.g. "Zqk_hgemm_full_1m1n1k_256t"
    TypeTags tags;
    bool pointerArrays = false;
    char opA = 'n', opB = 'n';  // n, t or c
    bool betaApplied = false;
    FullTile tile;

    std::string compose() const {
        std::string name = composeTaggedHead(base, tags, pointerArrays) + "_";
        appendOps(name, opA, opB);
        appendDigit(name, betaApplied ? 1 : 0);
        tile.appendTo(name);
        return name + "_0";
    }
    static std::optional<GemmTableFullKernelName> parse(std::string_view text) {
        NameTail tail(text);
        GemmTableFullKernelName n;
        const auto tile = tail.suffix("_0") ? FullTile::takeFrom(tail) : std::nullopt;
        const auto beta = tile ? takeDigit(tail, "01") : std::nullopt;
        if (!beta || !takeOps(tail, "ntc", n.opA, n.opB) || !tail.suffix("_") ||
            !takeTaggedHead(tail, n.base, n.tags, n.pointerArrays))
            return std::nullopt;
        n.betaApplied = *beta == 1;
        n.tile = *tile;
        return n;
    }
    bool operator==(const GemmTableFullKernelName&) const = default;
};

struct GemmInt8FullKernelName {
    std::string base;  // e.g. "Zqk_i8gemm_full_128x128x64_1m1n1k_256t"
    char opA = 'n', opB = 'n';  // n or t
    TypeTags tags;
    bool pointerArrays = false;
    bool betaApplied = false;

    std::string compose() const {
        std::string name = std::string(kModulePrefix) + base + "_";
        appendOps(name, opA, opB);
        tags.appendTo(name);
        name += pointerArrays ? "_b" : "_sb";
        appendDigit(name, betaApplied ? 1 : 0);
        return name + "_0";
    }
    static std::optional<GemmInt8FullKernelName> parse(std::string_view text) {
        NameTail tail(text);
        GemmInt8FullKernelName n;
        const auto beta = tail.suffix("_0") ? takeDigit(tail, "01") : std::nullopt;
        const int form = beta ? tail.choice(std::array<std::string_view, 2>{"_sb", "_b"}) : -1;
        auto tags = form < 0 ? std::nullopt : TypeTags::takeFrom(tail);
        if (!tags || !takeOps(tail, "nt", n.opA, n.opB) || !tail.suffix("_")) return std::nullopt;
        auto base = tail.base();
        if (!base) return std::nullopt;
        n.base = std::move(*base);
        n.tags = std::move(*tags);
        n.pointerArrays = form == 1;
        n.betaApplied = *beta == 1;
        return n;
    }
    bool operator==(const GemmInt8FullKernelName&) const = default;
};

}  // namespace zqname
