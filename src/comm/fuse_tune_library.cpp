/*
 * Builds one tuning library for the process and answers exact-key lookups in it. The constructor
 * registers a loader per (major, minor, granularity) key, runs the matching one for the built-in
 * maps and then loads the customer maps. A lookup tries the customer solutions first and falls
 * through to the built-in ones, copying the record out on a hit. After construction the lookups
 * only read the maps, so they take no lock.
 */
#include "comm/fuse_tune_library.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "common/log.h"
#include "context/matmul_desc.h"

namespace zqblaslt::fuse_tune {

GemmCommFuseMasterLibrary::GemmCommFuseMasterLibrary(int major, int minor, unsigned long granularity)
    : major_(major), minor_(minor), granularity_(granularity)
{
    constexpr unsigned long k2MiB = 0x200000, k64MiB = 0x4000000;
    // The loaders capture this, which holds because the class cannot be copied and the map lives
    // inside the object it points to.
    init_fun_map_[{10, 0, k2MiB}] = [this] { init_tpq150(); };
    init_fun_map_[{10, 0, k64MiB}] = [this] { init_tpq150(); };
    init_fun_map_[{10, 2, k2MiB}] = [this] { init_tpq150(); };
    // An empty loader is not the same as a missing one: these keys leave the built-in maps empty,
    // while a key absent from the map gets the tpq150 tables in init().
    init_fun_map_[{15, 0, k2MiB}] = [] {};
    init_fun_map_[{16, 0, k2MiB}] = [] {};
    // Must follow the registrations above: with the map still empty, every key would take the
    // tpq150 fallback.
    init();
    customer_init();
}

void GemmCommFuseMasterLibrary::init()
{
    const auto it = init_fun_map_.find({major_, minor_, granularity_});
    if (it != init_fun_map_.end())
        it->second();
    else
        init_tpq150();
}

GemmCommFuseMasterLibrary& GemmCommFuseMasterLibrary::GetGemmCommFuseLibrary(int major, int minor,
                                                                             unsigned long granularity)
{
    // One-time construction that a throw abandons, so that the next caller
    // tries again (file included); concurrent first callers wait for it.
    static std::mutex building;
    static std::atomic<GemmCommFuseMasterLibrary*> published{nullptr};
    static std::unique_ptr<GemmCommFuseMasterLibrary> owner;
    // The acquire load pairs with the release store below, so a caller that sees the pointer also
    // sees the filled maps. The three arguments are ignored from then on.
    if (GemmCommFuseMasterLibrary* ready = published.load(std::memory_order_acquire))
        return *ready;
    std::lock_guard lock(building);
    // Tested again under the lock, since another caller may have finished building while this one
    // waited. If make_unique throws, owner stays null and nothing is published.
    if (owner == nullptr) {
        owner = std::make_unique<GemmCommFuseMasterLibrary>(major, minor, granularity);
        published.store(owner.get(), std::memory_order_release);
    }
    return *owner;
}

CommFuseKernelDescSolution GemmCommFuseMasterLibrary::findBestSolution(const GemmCommFuseProblem& problem) const
{
    // The bool result is dropped: on a miss the record keeps its defaults, and the caller tells by
    // its valid field.
    CommFuseKernelDescSolution solution;
    findBestSolution(problem.kind, problem.size, solution);
    return solution;
}

bool GemmCommFuseMasterLibrary::findBestSolution(const CommFuseSetKind& kind, const CommFuseProblemSizeDesc& size,
                                                 CommFuseKernelDescSolution& solution) const
{
    if (!customer_solution_map_.empty()) {
        if (const auto set = customer_solution_map_.find(kind); set != customer_solution_map_.end()) {
            if (const auto hit = set->second.find(size); hit != set->second.end()) {
                solution = hit->second;
                ZQBLASLT_LOG(2, "GemmCommFuseMasterLibrary hit customer best kernel with: %s.\n",
                             solution.kernelName.c_str());
                return true;
            }
        }
    }
    // Reached also when the customer map knows the kind but not this size, so a customer entry
    // overrides single sizes and not the whole set.
    return findBestSolution(kind, normal_solution_map_, size, solution, false);
}

bool GemmCommFuseMasterLibrary::findBestSolution(const CommFuseSetKind& kind, const SolutionMap& map,
                                                 const CommFuseProblemSizeDesc& size,
                                                 CommFuseKernelDescSolution& solution, bool isCustomer) const
{
    const auto set = map.find(kind);
    if (set == map.end())
        return false;
    const auto hit = set->second.find(size);
    if (hit == set->second.end())
        return false;
    solution = hit->second;
    if (isCustomer)
        ZQBLASLT_LOG(2, "GemmCommFuseMasterLibrary hit customer best kernel with: %s.\n", solution.kernelName.c_str());
    else
        ZQBLASLT_LOG(2, "GemmCommFuseMasterLibrary hit noraml best kernel with: %s.\n", solution.kernelName.c_str());
    return true;
}

}  // namespace zqblaslt::fuse_tune

namespace zqblaslt {

fuse_tune::CommFuseKernelDescSolution GetSolutionFromLib(zqblasOperation_t transA, zqblasOperation_t transB, int m,
                                                         int n, int k, tovaDataType_t Atype, tovaDataType_t,
                                                         tovaDataType_t Ctype, zqblasComputeType_t computeType,
                                                         const _zqblaslt_impl_matmul_desc* desc, bool useBeta)
{
    // Any comm_type other than 2 takes the reduce-scatter count. desc is read without a null test,
    // so the caller must pass one.
    const int rankNum = desc->comm_type == 2 ? desc->AG_rank_num : desc->RS_rank_num;
    auto& library = fuse_tune::GemmCommFuseMasterLibrary::GetGemmCommFuseLibrary(10, 2, 0x200000);
    fuse_tune::GemmCommFuseProblem problem;
    problem.kind = fuse_tune::CommFuseSetKind{desc->comm_type, Atype, Ctype, computeType, transA, transB, false,
                                              useBeta};
    problem.size = fuse_tune::CommFuseProblemSizeDesc(m, n, 1, k, rankNum);
    return library.findBestSolution(problem);
}

}  // namespace zqblaslt
