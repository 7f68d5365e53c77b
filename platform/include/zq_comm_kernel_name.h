// The kernel names of the fused collective GEMMs: the library launches them,
// the module parses them again, both with this form.
//
//   comm  = tuned "_" epilogue
//   tuned = "zqblas__" base ( "_RSAllToAll" | "_AGConsumer" ) "_" type
//
// A tuned name is what a tuning table's kernel entry holds (the tables may come
// from a file, so the library takes them as text); the library adds the
// epilogue digit, 1 for the bias epilogue, 0 for the default one. A base is the
// family and tile ("Zqk_b16gemm_tn_64x32x256_2m1n8k_256t"); the module checks
// which bases, types and epilogues it serves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zq_kernel_name_text.h"

namespace zqname {

enum class CommRole : uint8_t { ReduceScatter, AllGather };
inline constexpr std::array<std::string_view, 2> kCommRolePieces{"_RSAllToAll", "_AGConsumer"};

struct CommKernelName {
    std::string base;  // family and tile
    CommRole role = CommRole::ReduceScatter;
    std::string type;           // the element type's tag, e.g. "bf16"
    bool biasEpilogue = false;  // "_1", else "_0"

    // The name a tuning table's kernel launches under, for either epilogue.
    static std::string launched(std::string tuned, bool biasEpilogue) {
        appendDigit(tuned, biasEpilogue ? 1 : 0);
        return tuned;
    }
    std::string tuned() const {
        return std::string(kModulePrefix) + base + std::string(kCommRolePieces[size_t(role)]) + "_" + type;
    }
    std::string compose() const { return launched(tuned(), biasEpilogue); }

    static std::optional<CommKernelName> parse(std::string_view text) {
        NameTail tail(text);
        const auto digit = takeDigit(tail, "01");
        auto type = digit ? tail.word() : std::nullopt;
        const int role = type ? tail.choice(kCommRolePieces) : -1;
        auto base = role < 0 ? std::nullopt : tail.base();
        if (!base) return std::nullopt;
        return CommKernelName{std::move(*base), CommRole(role), std::move(*type), *digit == 1};
    }
    bool operator==(const CommKernelName&) const = default;
};

}  // namespace zqname
