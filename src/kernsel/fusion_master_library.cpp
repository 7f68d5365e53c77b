#include "kernsel/fusion_master_library.h"

#include <atomic>
#include <mutex>

#include "common/log.h"
#include "kernsel/search_support.h"

namespace Kernsel {

std::shared_ptr<FusionSelection::Kernel> FusionSelection::makeKernel(const char* name, const int32_t* p) {
    return std::make_shared<Kernel>(p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[0] != 0, name, "");
}

FusionSelection::Solution FusionSelection::make(const std::shared_ptr<Kernel>& kernel, const int32_t* r) {
    Solution solution;
    static_cast<Kernel&>(solution) = *kernel;
    solution.tuneParams = {r[6], r[7], r[8], r[9]};
    solution.valid = true;
    return solution;
}

}  // namespace Kernsel

namespace zqblaslt::fuse_tune {

GemmCommFuseMasterLibrary::GemmCommFuseMasterLibrary(int major, int minor, unsigned long granularity)
    : SelectionLibrary(major, minor, granularity) {
    init();
    customer_init();
}

void GemmCommFuseMasterLibrary::init() {
    // By the exact key only: a device that only its major maps to a platform
    // is one that no platform lists.
    const auto listed = Kernsel::kelp_platform_map.find({kelp_major_, kelp_minor_, page_size_});
    loadPlatformTables(setOf(listed != Kernsel::kelp_platform_map.end() ? listed->second : Kernsel::tpq150));
}

GemmCommFuseMasterLibrary& GemmCommFuseMasterLibrary::GetGemmCommFuseLibrary(int major, int minor,
                                                                             unsigned long granularity) {
    // One-time construction that a throw abandons, so that the next caller
    // tries again (file included); concurrent first callers wait for it.
    static std::mutex building;
    static std::atomic<GemmCommFuseMasterLibrary*> published{nullptr};
    static std::unique_ptr<GemmCommFuseMasterLibrary> owner;
    if (GemmCommFuseMasterLibrary* ready = published.load(std::memory_order_acquire)) return *ready;
    std::lock_guard lock(building);
    if (owner == nullptr) {
        owner = std::make_unique<GemmCommFuseMasterLibrary>(major, minor, granularity);
        published.store(owner.get(), std::memory_order_release);
    }
    return *owner;
}

CommFuseKernelDescSolution GemmCommFuseMasterLibrary::findBestSolution(const GemmCommFuseProblem& problem) const {
    CommFuseKernelDescSolution solution;
    findBestSolution(problem.kind, problem.size, solution);
    return solution;
}

bool GemmCommFuseMasterLibrary::findBestSolution(const CommFuseSetKind& kind, const CommFuseProblemSizeDesc& size,
                                                 CommFuseKernelDescSolution& solution) const {
    if (!customer_problem_map_.empty()) {
        if (const auto* hit = Kernsel::findSolution(customer_problem_map_, kind, size)) {
            solution = **hit;
            ZQBLASLT_LOG(2, "GemmCommFuseMasterLibrary hit customer best kernel with: %s.\n",
                         solution.kernelName.c_str());
            return true;
        }
    }
    const auto* hit = Kernsel::findSolution(problemMap(), kind, size);
    if (hit == nullptr) return false;
    solution = **hit;
    ZQBLASLT_LOG(2, "GemmCommFuseMasterLibrary hit noraml best kernel with: %s.\n", solution.kernelName.c_str());
    return true;
}

}  // namespace zqblaslt::fuse_tune
