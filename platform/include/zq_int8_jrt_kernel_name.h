// The kernel names of the int8 GEMMs of the outside framework's entry: the
// library composes them, the module parses them again, both with these forms.
//
//   tile = "zqblas__" base [ "_swap" ] ( "_QT" | "_QC" ) ( "_atomic" | "_B" | "_SB" | "_reduc" )
//   full = "zqblas__" base "_" block "_" rows "x" cols [ "_QT" | "_QC" ] "_" opA opB
//          [ "_Reduction" | "_AtomicAdd" | "_Batched" ]
//
// "_QC" gives alpha one value per row of C, "_QT" (or nothing) one value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zq_gemm_kernel_name.h"
#include "zq_kernel_name_text.h"

namespace zqname {

enum class JrtTileForm : uint8_t { Atomic, Batched, Strided, Reduction };

struct Int8JrtTileKernelName {
    std::string base;  // e.g. "Zqk_i8gemm_tn_64x64x256_1m1n16k_256t_jrt"
    bool swap = false;
    bool alphaPerRow = false;  // "_QC", else "_QT"
    JrtTileForm form = JrtTileForm::Strided;

    std::string compose() const {
        std::string name = std::string(kModulePrefix) + base;
        if (swap) name += "_swap";
        name += alphaPerRow ? "_QC" : "_QT";
        name += kForms[size_t(form)];
        return name;
    }
    static std::optional<Int8JrtTileKernelName> parse(std::string_view text) {
        NameTail tail(text);
        Int8JrtTileKernelName n;
        const int form = tail.choice(kForms);
        const int q = form < 0 ? -1 : tail.choice(std::array<std::string_view, 2>{"_QT", "_QC"});
        if (q < 0) return std::nullopt;
        n.swap = tail.suffix("_swap");
        auto base = tail.base();
        if (!base) return std::nullopt;
        n.base = std::move(*base);
        n.alphaPerRow = q == 1;
        n.form = JrtTileForm(form);
        return n;
    }
    bool operator==(const Int8JrtTileKernelName&) const = default;

private:
    static constexpr std::array<std::string_view, 4> kForms{"_atomic", "_B", "_SB", "_reduc"};
};

enum class JrtAlpha : uint8_t { Unmarked, Scalar, PerRow };

struct Int8JrtFullKernelName {
    std::string base;  // e.g. "Zqk_i8gemm_full_128x128x64_1m1n1k_256t_jrt"
    FullTile tile;
    JrtAlpha alpha = JrtAlpha::Unmarked;  // nothing, "_QT" or "_QC"
    char opA = 'N', opB = 'N';            // 'N' or 'T'
    FullSplit split = FullSplit::None;

    std::string compose() const {
        std::string name = std::string(kModulePrefix) + base;
        tile.appendTo(name);
        if (alpha == JrtAlpha::Scalar) name += "_QT";
        if (alpha == JrtAlpha::PerRow) name += "_QC";
        name += '_';
        appendOps(name, opA, opB);
        appendFullSplit(name, split);
        return name;
    }
    static std::optional<Int8JrtFullKernelName> parse(std::string_view text) {
        NameTail tail(text);
        Int8JrtFullKernelName n;
        n.split = takeFullSplit(tail);
        if (!takeOps(tail, "NT", n.opA, n.opB) || !tail.suffix("_")) return std::nullopt;
        const int q = tail.choice(std::array<std::string_view, 2>{"_QT", "_QC"});
        n.alpha = q == 0 ? JrtAlpha::Scalar : q == 1 ? JrtAlpha::PerRow : JrtAlpha::Unmarked;
        const auto tile = FullTile::takeFrom(tail);
        auto base = tile ? tail.base() : std::nullopt;
        if (!base) return std::nullopt;
        n.base = std::move(*base);
        n.tile = *tile;
        return n;
    }
    bool operator==(const Int8JrtFullKernelName&) const = default;
};

}  // namespace zqname
