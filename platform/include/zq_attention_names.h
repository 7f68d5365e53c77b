// The kernel names of the attention and mixture-of-experts module families,
// composed and parsed in one place: the library composes the name it launches,
// the module parses the name it is asked for, and both read the pieces below,
// so a piece cannot change on one side only. Each family's name is described
// by a small value; compose(parse(n)) == n for every name a parser accepts.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace zqname {

inline constexpr std::string_view kPrefix = "zqblas__";

namespace detail {

inline bool take(std::string_view& rest, std::string_view piece)
{
    if (!rest.starts_with(piece))
        return false;
    rest.remove_prefix(piece.size());
    return true;
}

// 0 when `rest` starts with `no`, 1 when with `yes` (removed); -1 otherwise.
inline int takeEither(std::string_view& rest, std::string_view no, std::string_view yes)
{
    if (take(rest, no))
        return 0;
    return take(rest, yes) ? 1 : -1;
}

// A positive decimal without leading zeros, at most nine digits.
inline std::optional<int> takeNumber(std::string_view& rest)
{
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 9 || rest[0] == '0')
        return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < digits; ++i)
        value = value * 10 + (rest[i] - '0');
    rest.remove_prefix(digits);
    return value;
}

inline std::string concat(std::initializer_list<std::string_view> pieces)
{
    std::string out;
    for (std::string_view piece : pieces)
        out += piece;
    return out;
}

}  // namespace detail

// ---- fixed-length attention: "zqblas__FlashAttention64x64" and its "_mK77" twin

struct FlashAttentionName {
    bool keys77 = false;  // the kernel made for exactly 77 keys
};

inline constexpr std::string_view kFlashBase = "FlashAttention64x64";
inline constexpr std::string_view kFlashKeys77 = "_mK77";

inline std::string compose(const FlashAttentionName& n)
{
    return detail::concat({kPrefix, kFlashBase, n.keys77 ? kFlashKeys77 : std::string_view()});
}

inline std::optional<FlashAttentionName> parseFlashAttention(std::string_view rest)
{
    if (!detail::take(rest, kPrefix) || !detail::take(rest, kFlashBase))
        return std::nullopt;
    if (rest.empty())
        return FlashAttentionName{false};
    if (rest == kFlashKeys77)
        return FlashAttentionName{true};
    return std::nullopt;
}

// ---- packed variable-length attention forward:
// "zqblas__" + base + "_{is,no}_alibi" + "_{is,no}_causal", the base naming the element type

struct MhaForwardName {
    bool bf16 = false;
    bool alibi = false;
    bool causal = false;
};

inline constexpr std::string_view kForwardBf16Base = "Zqk_bf16FwdMhaVarlen_64x128x64_256t";
inline constexpr std::string_view kForwardF16Base = "Zqk_f16FwdMhaVarlen_64x128x64_256t";

inline std::string_view mhaForwardBase(bool bf16) { return bf16 ? kForwardBf16Base : kForwardF16Base; }

// The name of any base with the two mask pieces (ALiBi before causal).
inline std::string composeMhaForward(std::string_view base, bool alibi, bool causal)
{
    return detail::concat(
        {kPrefix, base, alibi ? "_is_alibi" : "_no_alibi", causal ? "_is_causal" : "_no_causal"});
}

inline std::string compose(const MhaForwardName& n)
{
    return composeMhaForward(mhaForwardBase(n.bf16), n.alibi, n.causal);
}

inline std::optional<MhaForwardName> parseMhaForward(std::string_view rest)
{
    if (!detail::take(rest, kPrefix))
        return std::nullopt;
    const int bf16 = detail::takeEither(rest, kForwardF16Base, kForwardBf16Base);
    if (bf16 < 0)
        return std::nullopt;
    const int alibi = detail::takeEither(rest, "_no_alibi", "_is_alibi");
    const int causal = detail::takeEither(rest, "_no_causal", "_is_causal");
    if (alibi < 0 || causal < 0 || !rest.empty())
        return std::nullopt;
    return MhaForwardName{bf16 == 1, alibi == 1, causal == 1};
}

// ---- packed variable-length attention backward:
// "zqblas__Zqk_bf16BwdMhaVarlen_h<head_dim>_<threads>t" + "_{is,no}_causal" + "_{is,no}_alibi"
// + the sums' piece (causal before ALiBi, the other way round from the forward names)

enum class BackwardSums {
    Double,      // "_f64": double sums, blocks add in any order
    Float,       // "": float sums, blocks add in any order
    FixedOrder,  // "_no_random": float sums, one key tile per launch
};

struct MhaBackwardName {
    int head_dim = 128;
    int threads = 256;
    bool causal = false;
    bool alibi = false;
    BackwardSums sums = BackwardSums::Double;
};

inline constexpr std::string_view kBackwardBase = "Zqk_bf16BwdMhaVarlen";

inline std::string_view backwardSumsPiece(BackwardSums sums)
{
    switch (sums) {
    case BackwardSums::Double:
        return "_f64";
    case BackwardSums::Float:
        return "";
    case BackwardSums::FixedOrder:
        return "_no_random";
    }
    return "";
}

inline std::string compose(const MhaBackwardName& n)
{
    return detail::concat({kPrefix, kBackwardBase, "_h", std::to_string(n.head_dim), "_",
                           std::to_string(n.threads), "t", n.causal ? "_is_causal" : "_no_causal",
                           n.alibi ? "_is_alibi" : "_no_alibi", backwardSumsPiece(n.sums)});
}

inline std::optional<MhaBackwardName> parseMhaBackward(std::string_view rest)
{
    MhaBackwardName n;
    if (!detail::take(rest, kPrefix) || !detail::take(rest, kBackwardBase) || !detail::take(rest, "_h"))
        return std::nullopt;
    const std::optional<int> head_dim = detail::takeNumber(rest);
    if (!head_dim || !detail::take(rest, "_"))
        return std::nullopt;
    const std::optional<int> threads = detail::takeNumber(rest);
    if (!threads || !detail::take(rest, "t"))
        return std::nullopt;
    const int causal = detail::takeEither(rest, "_no_causal", "_is_causal");
    const int alibi = detail::takeEither(rest, "_no_alibi", "_is_alibi");
    if (causal < 0 || alibi < 0)
        return std::nullopt;
    n.head_dim = *head_dim;
    n.threads = *threads;
    n.causal = causal == 1;
    n.alibi = alibi == 1;
    if (rest == backwardSumsPiece(BackwardSums::Double))
        n.sums = BackwardSums::Double;
    else if (rest == backwardSumsPiece(BackwardSums::FixedOrder))
        n.sums = BackwardSums::FixedOrder;
    else if (rest.empty())
        n.sums = BackwardSums::Float;
    else
        return std::nullopt;
    return n;
}

// ---- fused mixture-of-experts GEMM:
// "zqblas__Zqk_{fp16,bf16}_fusedMoe_" + "128x128x128_1m4n8k" or "64x64x256_1m1n8k" + "_256t"

struct FusedMoeName {
    bool bf16 = false;
    bool small_tiles = false;  // 64 x 64 x 256 tiles instead of 128 x 128 x 128
};

// The edge of the kernel's output tile, which the launch grid divides by.
inline int tileEdge(const FusedMoeName& n) { return n.small_tiles ? 64 : 128; }

inline constexpr std::string_view kMoeLargeTiles = "128x128x128_1m4n8k";
inline constexpr std::string_view kMoeSmallTiles = "64x64x256_1m1n8k";

inline std::string compose(const FusedMoeName& n)
{
    return detail::concat({kPrefix, "Zqk_", n.bf16 ? "bf16" : "fp16", "_fusedMoe_",
                           n.small_tiles ? kMoeSmallTiles : kMoeLargeTiles, "_256t"});
}

inline std::optional<FusedMoeName> parseFusedMoe(std::string_view rest)
{
    if (!detail::take(rest, kPrefix) || !detail::take(rest, "Zqk_"))
        return std::nullopt;
    const int bf16 = detail::takeEither(rest, "fp16", "bf16");
    if (bf16 < 0 || !detail::take(rest, "_fusedMoe_"))
        return std::nullopt;
    const int small = detail::takeEither(rest, kMoeLargeTiles, kMoeSmallTiles);
    if (small < 0 || rest != "_256t")
        return std::nullopt;
    return FusedMoeName{bf16 == 1, small == 1};
}

}  // namespace zqname
