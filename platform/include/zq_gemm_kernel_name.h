// The kernel names of the module's GEMMs: the library composes them, the
// module parses them again, both with these forms.
//
//   epilogue = "zqblas__" base tags ( "_b_" | "_sb_" ) split [ "_relu" | "_gelu" ] [ "_bias" ]
//   tags     = "_" A tag "_" C tag "_" compute tag
//
// and the pieces of the full-tile names:
//   tile     = "_" block "_" rows "x" cols
//   split    = "_Reduction" | "_AtomicAdd" | "_Batched" | nothing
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

}  // namespace zqname
