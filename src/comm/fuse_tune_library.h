// The process-wide fusion tuning library: exact-match lookups of the fused
// collective kernel for a set kind and problem size, first in the user file's
// entries, then in the built-in tables.
#pragma once

#include <functional>
#include <map>
#include <tuple>

#include "kernsel/fusion_records.h"

struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt::fuse_tune {

class GemmCommFuseMasterLibrary {
public:
    GemmCommFuseMasterLibrary(int major, int minor, unsigned long granularity);
    GemmCommFuseMasterLibrary(const GemmCommFuseMasterLibrary&) = delete;
    GemmCommFuseMasterLibrary& operator=(const GemmCommFuseMasterLibrary&) = delete;

    // Built by the first caller with that caller's key; a construction that
    // throws leaves no library behind, and the next call tries again.
    static GemmCommFuseMasterLibrary& GetGemmCommFuseLibrary(int major, int minor, unsigned long granularity);

    CommFuseKernelDescSolution findBestSolution(const GemmCommFuseProblem& problem) const;
    bool findBestSolution(const CommFuseSetKind& kind, const CommFuseProblemSizeDesc& size,
                          CommFuseKernelDescSolution& solution) const;
    bool findBestSolution(const CommFuseSetKind& kind, const SolutionMap& map, const CommFuseProblemSizeDesc& size,
                          CommFuseKernelDescSolution& solution, bool isCustomer) const;

    const KernelListMap& normal_kernels() const { return normal_kernel_map_; }
    const SolutionMap& normal_solutions() const { return normal_solution_map_; }
    const KernelListMap& customer_kernels() const { return customer_kernel_map_; }
    const SolutionMap& customer_solutions() const { return customer_solution_map_; }

private:
    void init();
    void init_tpq150();
    void customer_init();

    KernelListMap normal_kernel_map_;
    SolutionMap normal_solution_map_;
    KernelListMap customer_kernel_map_;
    SolutionMap customer_solution_map_;
    int major_;
    int minor_;
    unsigned long granularity_;
    std::map<std::tuple<int, int, unsigned long>, std::function<void()>> init_fun_map_;
};

}  // namespace zqblaslt::fuse_tune

namespace zqblaslt {

// The record of the tuned fused kernel for this request, or the default record
// (valid false) on a miss. The rank count is the all-gather one for
// communication type 2, else the reduce-scatter one. Btype takes no part.
fuse_tune::CommFuseKernelDescSolution GetSolutionFromLib(zqblasOperation_t transA, zqblasOperation_t transB, int m,
                                                         int n, int k, tovaDataType_t Atype, tovaDataType_t Btype,
                                                         tovaDataType_t Ctype, zqblasComputeType_t computeType,
                                                         const _zqblaslt_impl_matmul_desc* desc, bool useBeta);

}  // namespace zqblaslt
