// The kernel names of the fused int8 GEMMs with quantisation: the fused
// bias/activation ext form (zq_bias_act_kernel_name.h), then "_alpha_vec" when
// alpha is a vector with one value per row. Composed by the library, parsed
// again by the module.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zq_bias_act_kernel_name.h"

namespace zqname {

struct Int8QuantKernelName {
    ExtGemmKernelName ext;
    bool alphaVector = false;

    std::string compose() const { return ext.compose() + (alphaVector ? "_alpha_vec" : ""); }

    static std::optional<Int8QuantKernelName> parse(std::string_view text) {
        NameTail tail(text);
        const bool alphaVector = tail.suffix("_alpha_vec");
        auto ext = ExtGemmKernelName::takeFrom(tail);
        if (!ext) return std::nullopt;
        return Int8QuantKernelName{std::move(*ext), alphaVector};
    }
    bool operator==(const Int8QuantKernelName&) const = default;
};

}  // namespace zqname
