// Parsing GEMM kernel names into their description. One parser serves every
// family of names the library builds (level-3 full-tile names, mixed-precision
// full-tile names, the double-complex CN kernel, table tile kernels, table full
// kernels and default kernels, Q200 table kernels, split-k database kernels),
// with the forms the library composes them with (zq_gemm_kernel_name.h):
// numbers and tags are parsed, never looked up in lists, so every tile and every
// configuration a builder may produce resolves.
#pragma once

#include <optional>
#include <string_view>

#include "gemm_desc.h"

namespace zqgemm {

// The description of a served GEMM kernel name; empty when the name is not of
// these grammars, is malformed, or names a combination that is not served.
std::optional<GemmDesc> parseGemmName(std::string_view name);

}  // namespace zqgemm
