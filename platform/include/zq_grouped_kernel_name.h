// The kernel names of the grouped GEMMs: the library composes them for a
// candidate of its register, the module parses them again, both with this form.
//
//   grouped = "zqblas__" base "_group" tags "_b" ( "_" beta "_0" | "_0" )
//   tags    = "_" A tag "_" C tag "_" compute tag
//
// A base is the family and the candidate's configuration
// ("Zqk_b16gemm_nn_256x32x128_4m1n8k_256t"); the module checks which bases it
// serves. A name with the beta digit runs on the plain GEMM record (devices of
// major 10), beta 1 marking a kernel that applies a non-zero beta; "_b_0" runs
// on the record with the reserved pair (major 15). zq_grouped_record.h has both.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zq_kernel_name_text.h"

namespace zqname {

struct GroupedKernelName {
    std::string base;           // family and configuration
    TypeTags tags;
    bool reservedPair = false;  // "_b_0": the record with the reserved pair
    bool betaApplied = false;   // only in the plain form: "_b_1_0"

    // The pieces after the base: "_group", the tags and the record form.
    void appendPieces(std::string& name) const {
        name += "_group";
        tags.appendTo(name);
        name += "_b";
        if (!reservedPair) appendDigit(name, betaApplied ? 1 : 0);
        name += "_0";
    }
    std::string compose() const {
        std::string name = std::string(kModulePrefix) + base;
        appendPieces(name);
        return name;
    }

    static std::optional<GroupedKernelName> parse(std::string_view text) {
        NameTail tail(text);
        // "_b_0" ends neither of the plain forms, so the order is free.
        const int form = tail.choice(std::array<std::string_view, 3>{"_b_0_0", "_b_1_0", "_b_0"});
        auto tags = form < 0 ? std::nullopt : TypeTags::takeFrom(tail);
        auto base = tags && tail.suffix("_group") ? tail.base() : std::nullopt;
        if (!base) return std::nullopt;
        return GroupedKernelName{std::move(*base), std::move(*tags), form == 2, form == 1};
    }
    bool operator==(const GroupedKernelName&) const = default;
};

}  // namespace zqname
