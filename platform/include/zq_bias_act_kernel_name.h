// The kernel names of the fused bias/activation GEMMs: the library composes
// them, the module parses them again, both with this form.
//
//   ext   = "zqblas__" base tags ( "_b" | "_sb" ) "_" beta "_" split "_" flag bias act
//   tags  = "_" A tag "_" C tag "_" compute tag
//
// Devices of major 10 run ext names, those of major 15 the GEMM epilogue names
// (zq_gemm_kernel_name.h); the int8 quantising kernels extend the ext form
// (zq_int8_quant_kernel_name.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zq_gemm_kernel_name.h"
#include "zq_kernel_name_text.h"

namespace zqname {

enum class ExtBias : uint8_t { None, Scale, Vector, Matrix, Unknown };
enum class ExtAct : uint8_t { None, Relu, Gelu, Hardswish, Unknown };
inline constexpr std::array<std::string_view, 5> kExtBiasPieces{"_no_bias", "_scale_bias", "_vector_bias",
                                                                "_matrix_bias", "_unknown_bias"};
inline constexpr std::array<std::string_view, 5> kExtActPieces{"_no_act", "_relu", "_gelu", "_hardswish",
                                                               "_unknown_act"};

struct ExtGemmKernelName {
    std::string base;  // family and tile, e.g. "Zqk_hgemm_ext_nn_256x128x64_4m1n4k_256t"
    TypeTags tags;
    bool pointerArrays = false;  // "_b", else "_sb"
    bool betaApplied = false;    // the kernel applies a non-zero beta: "_1"
    int split = 0;               // the split-k kind, 0 to 3
    bool flag = false;
    ExtBias bias = ExtBias::None;
    ExtAct act = ExtAct::None;

    std::string compose() const {
        std::string name = composeTaggedHead(base, tags, pointerArrays);
        appendDigit(name, betaApplied ? 1 : 0);
        appendDigit(name, split);
        appendDigit(name, flag ? 1 : 0);
        name += kExtBiasPieces[size_t(bias)];
        name += kExtActPieces[size_t(act)];
        return name;
    }

    static std::optional<ExtGemmKernelName> parse(std::string_view text) {
        NameTail tail(text);
        return takeFrom(tail);
    }
    // Takes the whole ext form off `tail` (nothing may stand before it).
    static std::optional<ExtGemmKernelName> takeFrom(NameTail& tail) {
        ExtGemmKernelName n;
        const int act = tail.choice(kExtActPieces);
        const int bias = act < 0 ? -1 : tail.choice(kExtBiasPieces);
        const auto flag = bias < 0 ? std::nullopt : takeDigit(tail, "01");
        const auto split = flag ? takeDigit(tail, "0123") : std::nullopt;
        const auto beta = split ? takeDigit(tail, "01") : std::nullopt;
        if (!beta || !takeTaggedHead(tail, n.base, n.tags, n.pointerArrays)) return std::nullopt;
        n.betaApplied = *beta == 1;
        n.split = *split;
        n.flag = *flag == 1;
        n.bias = ExtBias(bias);
        n.act = ExtAct(act);
        return n;
    }
    bool operator==(const ExtGemmKernelName&) const = default;
};

}  // namespace zqname
