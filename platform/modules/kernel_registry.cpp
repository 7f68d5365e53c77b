#include "kernel_registry.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zqmod {
namespace {

struct Registry {
    std::unordered_map<std::string, const zqModuleKernel*> exact;
    std::vector<NameMatcher> grammars;
};

// Filled by static registrars while the module loads, read-only afterwards;
// immortal, so that a lookup racing with process exit finds it intact.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

ExactKernel::ExactKernel(const zqModuleKernel& kernel) { registry().exact.emplace(kernel.name, &kernel); }

KernelGrammar::KernelGrammar(NameMatcher matcher) { registry().grammars.push_back(matcher); }

const zqModuleKernel* resolveKernel(std::string_view name) {
    const Registry& r = registry();
    if (auto it = r.exact.find(std::string(name)); it != r.exact.end()) return it->second;
    for (NameMatcher match : r.grammars)
        if (const zqModuleKernel* k = match(name)) return k;
    return nullptr;
}

}  // namespace zqmod
