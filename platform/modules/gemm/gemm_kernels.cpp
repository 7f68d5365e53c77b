// The GEMM kernels of the module files: one grammar matcher for every GEMM name
// family. A parsed name becomes a kernel that lives as long as the module; it
// runs once per launch (launch-level entry) and ignores block coordinates, tile
// numbers, swizzle and swap, which describe only how a GPU would lay the grid out.
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "gemm_launch.h"
#include "gemm_name_grammar.h"
#include "kernel_registry.h"
#include "zq_gemm_record.h"
#include "zq_log.h"

namespace zqgemm {
namespace {

struct GemmKernel {
    std::string name;
    GemmDesc desc;
    zqModuleKernel kernel;
};

// The record sizes of a scalar of S bytes: plain form and the form with the
// workspace pair. The size tells the form.
template <size_t S>
bool acceptsRecord(size_t bytes) {
    return bytes == zqrec::gemmRecordSize(S) || bytes == zqrec::gemmBiasRecordSize(S);
}

using AcceptsFn = bool (*)(size_t);
AcceptsFn acceptsFor(ScalarType s) {
    switch (scalarBytes(s)) {
        case 2: return &acceptsRecord<2>;
        case 4: return &acceptsRecord<4>;
        case 8: return &acceptsRecord<8>;
        default: return &acceptsRecord<16>;
    }
}

void runLaunch(const zqModuleKernel& self, const void* args, size_t bytes, const zqModuleLaunch& launch) {
    const auto& k = *static_cast<const GemmKernel*>(self.data);
    try {
        runGemmLaunch(k.desc, self.name, args, bytes, launch.gridDim.z);
    } catch (const std::exception& e) {
        static const zqLoggerHandle log = registerLogger("ZQRUNTIME", 0);
        zqLog(log, 4, "GEMM kernel %s failed: %s\n", self.name, e.what());
        throw;  // the stream records the failure and answers it
    }
}

const zqModuleKernel* matchGemm(std::string_view name) {
    const auto desc = parseGemmName(name);
    if (!desc) return nullptr;
    // Kernels of the names asked for so far; immortal like the module's code.
    static auto* mutex = new std::mutex;
    static auto* kernels = new std::unordered_map<std::string, std::unique_ptr<GemmKernel>>;
    std::string key(name);
    std::lock_guard lock(*mutex);
    auto& slot = (*kernels)[key];
    if (!slot) {
        slot = std::make_unique<GemmKernel>(GemmKernel{std::move(key), *desc, {}});
        slot->kernel = zqModuleKernel{slot->name.c_str(), 0, acceptsFor(desc->scalar), nullptr, 0, slot.get(),
                                      &runLaunch};
    }
    return &slot->kernel;
}

const zqmod::KernelGrammar kRegistered{&matchGemm};

}  // namespace
}  // namespace zqgemm
