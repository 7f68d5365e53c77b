// The process-wide GEMM selection library: built-in tables of the device's
// platform, the user tuning file, and a cache of nearest-neighbour answers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernsel/gemm_records.h"
#include "kernsel/gemm_table_set.h"
#include "kernsel/local_rows.h"
#include "kernsel/platform_maps.h"
#include "kernsel/platform_registry.h"

namespace Kernsel {

// How a built-in GEMM row becomes a solution: size (M, N, batch, K), kernel
// index, swizzle, direction, split count; the throughput column is not read.
struct GemmRowTraits {
    using Size = GemmProblem::ProbSize;
    using Solution = GemmSolution;
    using Kernel = GemmKernelDesc;
    static constexpr int kColumns = kGemmProblemRowColumns;
    static Size size(const int32_t* r) { return {r[0], r[1], r[2], r[3]}; }
    static int32_t kernelIndex(const int32_t* r) { return r[kGemmKernelIndexColumn]; }
    static bool less(const Size& a, const Size& b) {
        return std::tie(a.M, a.N, a.batch, a.K) < std::tie(b.M, b.N, b.batch, b.K);
    }
    static Solution make(const std::shared_ptr<Kernel>& kernel, const int32_t* r) {
        return GemmSolution(kernel, r[5], r[6], r[7]);
    }
};

class ZQBLASLT_EXPORT GemmMasterLibrary : public MasterSolutionLibrary<GemmProblem, GemmSolution> {
public:
    using KernelList = std::vector<std::shared_ptr<GemmKernelDesc>>;
    using KernelMap =
        std::unordered_map<GemmProblem::ProbType, KernelList, GemmProblem::ProbTypeHash, GemmProblem::ProbTypeEqual>;
    using SizeMap = std::unordered_map<GemmProblem::ProbSize, std::shared_ptr<GemmSolution>,
                                       GemmProblem::ProbSizeHash, GemmProblem::ProbSizeEqual>;
    using ProblemMap =
        std::unordered_map<GemmProblem::ProbType, SizeMap, GemmProblem::ProbTypeHash, GemmProblem::ProbTypeEqual>;
    // The built-in rows per problem type, made into solutions at the type's first lookup.
    using LocalProblemMap = std::unordered_map<GemmProblem::ProbType, LocalRows<GemmRowTraits>,
                                               GemmProblem::ProbTypeHash, GemmProblem::ProbTypeEqual>;

    // The process-wide library, built by the first call from its arguments; later
    // calls return the same object whatever they pass.
    static GemmMasterLibrary* GetGemmLibrary(int major, int minor, unsigned long page_size);

    GemmMasterLibrary(int major, int minor, unsigned long page_size);
    ~GemmMasterLibrary() override;
    GemmMasterLibrary(const GemmMasterLibrary&) = delete;
    GemmMasterLibrary& operator=(const GemmMasterLibrary&) = delete;

    void init() override;
    std::shared_ptr<GemmSolution> findBestSolution(const GemmProblem& problem, unsigned long workspace,
                                                   int ldd) override;
    std::string type() const override { return "gemm"; }
    std::string description() const override { return "gemm master solution library"; }

    std::shared_ptr<GemmSolution> getDefaultSolution(const GemmProblem& problem) const;
    // {rank, distance} of a table row to a query; lower rank wins, then lower distance.
    std::pair<int, double> EuclideanDistance(const GemmProblem::ProbSize& row, const GemmProblem::ProbSize& query,
                                             const GemmProblem::ProbType& type) const;

    // Reads the file named by ZQBLAS_CUSTOMIZED_CONFIG_PATH into the customer maps.
    void customer_init();

    // Loads built-in tables into kernel_map_ and problem_map_: the one path that
    // every platform loader (and a test's small table set) goes through. Kernel
    // lists are built at once; rows stay in the tables until their type is first
    // looked up. A type loaded again replaces its list and its rows.
    void loadTables(std::span<const GemmTypeTable> tables);

    // One platform table set; the named loaders below are entries into it.
    void loadPlatformTables(const TableSet& set);

    // Platform table loaders.
    void init_tpq100();
    void init_tpq150();
    void init_tpq100_64m();
    void init_tpy120();
    void init_tpq200();
    void init_tpy130();
    void init_tpq200u();

    // Read-only views for inspection.
    const KernelMap& kernelMap() const { return kernel_map_; }
    const LocalProblemMap& problemMap() const { return problem_map_; }
    const KernelMap& customerKernelMap() const { return customer_kernel_map_; }
    const ProblemMap& customerProblemMap() const { return customer_problem_map_; }
    int apNum() const { return ap_num_; }

private:
    KernelMap kernel_map_;
    LocalProblemMap problem_map_;
    ProblemMap near_search_cache_;
    KernelMap customer_kernel_map_;
    ProblemMap customer_problem_map_;
    int ap_num_ = 104;
    mutable std::shared_mutex near_search_mutex_;
    int kelp_major_;
    int kelp_minor_;
    unsigned long page_size_;
    std::map<platform, std::function<void()>> init_platform_fun_map_;
};

}  // namespace Kernsel
