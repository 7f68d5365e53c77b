// How module kernels make themselves known to the module's resolver.
//
// A kernel with one exact name registers a zqModuleKernel:
//     const zqmod::ExactKernel kSelfTest{kSelfTestKernel};   // kernel.name is the name
// A family whose names follow a grammar registers a matcher that parses a name
// and answers a kernel (or null when the name is not of its grammar); what it
// answers must live as long as the module:
//     const zqmod::KernelGrammar kGemm{&matchGemmName};
// Exact names are tried first, then the grammars in registration order.
#pragma once

#include <string_view>

#include "zq_module_abi.h"

namespace zqmod {

using NameMatcher = const zqModuleKernel* (*)(std::string_view name);

struct ExactKernel {
    explicit ExactKernel(const zqModuleKernel& kernel);
};

struct KernelGrammar {
    explicit KernelGrammar(NameMatcher matcher);
};

const zqModuleKernel* resolveKernel(std::string_view name);

}  // namespace zqmod
