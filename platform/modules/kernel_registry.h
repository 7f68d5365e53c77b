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

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "zq_log.h"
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

// A kernel built from a parsed name: its name, its description and the
// zqModuleKernel that points at both.
template <class Desc>
struct NamedKernel {
    std::string name;
    Desc desc;
    zqModuleKernel kernel;
};

// Runs the body of a launch-level kernel. Nothing above a launch can catch
// what it throws, so a failure is logged (level 4, under the runtime's tag)
// and the launch ends without writing more.
template <class Body>
void runLogged(const zqModuleKernel& self, Body body) {
    try {
        body();
    } catch (const std::exception& e) {
        static const zqLoggerHandle log = registerLogger("ZQRUNTIME", 0);
        zqLog(log, 4, "kernel %s failed: %s\n", self.name, e.what());
    }
}

// The kernel of `name` for a grammar whose kernels are all described by a
// Desc, made on the first request from `desc` and `proto` (whose name and data
// are filled in) and kept, immortal like the module's code, for every later one.
template <class Desc>
const zqModuleKernel* namedKernel(std::string_view name, const Desc& desc, zqModuleKernel proto) {
    static auto* mutex = new std::mutex;
    static auto* kernels = new std::unordered_map<std::string, std::unique_ptr<NamedKernel<Desc>>>;
    std::string key(name);
    std::lock_guard lock(*mutex);
    auto& slot = (*kernels)[key];
    if (!slot) {
        slot = std::make_unique<NamedKernel<Desc>>(NamedKernel<Desc>{std::move(key), desc, proto});
        slot->kernel.name = slot->name.c_str();
        slot->kernel.data = slot.get();
    }
    return &slot->kernel;
}

}  // namespace zqmod
