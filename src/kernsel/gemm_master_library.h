// The process-wide GEMM selection library: built-in tables of the device's
// platform, the user tuning file, and a cache of nearest-neighbour answers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernsel/gemm_records.h"
#include "kernsel/gemm_table_set.h"
#include "kernsel/platform_maps.h"
#include "kernsel/platform_registry.h"

namespace Kernsel {

class ZQBLASLT_EXPORT GemmMasterLibrary : public MasterSolutionLibrary<GemmProblem, GemmSolution> {
public:
    using KernelList = std::vector<std::shared_ptr<GemmKernelDesc>>;
    using KernelMap =
        std::unordered_map<GemmProblem::ProbType, KernelList, GemmProblem::ProbTypeHash, GemmProblem::ProbTypeEqual>;
    using SizeMap = std::unordered_map<GemmProblem::ProbSize, std::shared_ptr<GemmSolution>,
                                       GemmProblem::ProbSizeHash, GemmProblem::ProbSizeEqual>;
    using ProblemMap =
        std::unordered_map<GemmProblem::ProbType, SizeMap, GemmProblem::ProbTypeHash, GemmProblem::ProbTypeEqual>;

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
    // every platform loader (and a test's small table set) goes through.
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
    const ProblemMap& problemMap() const { return problem_map_; }
    const KernelMap& customerKernelMap() const { return customer_kernel_map_; }
    const ProblemMap& customerProblemMap() const { return customer_problem_map_; }
    int apNum() const { return ap_num_; }

private:
    KernelMap kernel_map_;
    ProblemMap problem_map_;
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
