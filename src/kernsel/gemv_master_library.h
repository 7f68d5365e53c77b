// The process-wide GEMV selection library: tuned tables and grid points of the
// device's platform, and a cache of nearest-neighbour answers.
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

#include "kernsel/gemv_records.h"
#include "kernsel/gemv_table_set.h"
#include "kernsel/local_rows.h"
#include "kernsel/platform_maps.h"
#include "kernsel/platform_registry.h"

namespace Kernsel {

// How a built-in GEMV row becomes a solution: size (M, N, batch), kernel index,
// split count; the throughput column is not read.
struct GemvRowTraits {
    using Size = GemvProblem::ProbKeySize;
    using Solution = GemvSolution;
    using Kernel = GemvKernelDesc;
    static constexpr int kColumns = kGemvProblemRowColumns;
    static Size size(const int32_t* r) { return {r[0], r[1], r[2]}; }
    static int32_t kernelIndex(const int32_t* r) { return r[kGemvKernelIndexColumn]; }
    static bool less(const Size& a, const Size& b) { return std::tie(a.M, a.N, a.batch) < std::tie(b.M, b.N, b.batch); }
    static Solution make(const std::shared_ptr<Kernel>& kernel, const int32_t* r) { return GemvSolution(kernel, r[4]); }
};

class ZQBLASLT_EXPORT GemvMasterLibrary : public MasterGemvSolutionLibrary<GemvProblem, GemvSolution> {
public:
    using KernelList = std::vector<std::shared_ptr<GemvKernelDesc>>;
    using KernelMap = std::unordered_map<KernselGemvProblemType_, KernelList>;
    using SizeMap = std::unordered_map<GemvProblem::ProbKeySize, std::shared_ptr<GemvSolution>,
                                       GemvProblem::ProbKeySizeHash, GemvProblem::ProbKeySizeEqual>;
    using ProblemMap = std::unordered_map<KernselGemvProblemType_, SizeMap>;
    // The built-in rows per problem type, made into solutions at the type's first lookup.
    using LocalProblemMap = std::unordered_map<KernselGemvProblemType_, LocalRows<GemvRowTraits>>;

    // The process-wide library, built by the first call from its arguments; later
    // calls return the same object whatever they pass.
    static GemvMasterLibrary* GetGemvLibrary(int major, int minor, unsigned long page_size);

    GemvMasterLibrary(int major, int minor, unsigned long page_size);
    ~GemvMasterLibrary() override;
    GemvMasterLibrary(const GemvMasterLibrary&) = delete;
    GemvMasterLibrary& operator=(const GemvMasterLibrary&) = delete;

    void init() override;
    std::shared_ptr<GemvSolution> findBestSolution(const GemvProblem& problem, unsigned long workspace) override;
    std::string type() const override { return "gemv"; }
    std::string description() const override { return "gemv master solution library"; }

    std::shared_ptr<GemvSolution> nearFindSolution(const GemvProblem& problem, unsigned long workspace);
    std::pair<int, double> EuclideanDistance(const GemvProblem::ProbKeySize& a, const GemvProblem::ProbKeySize& b,
                                             const KernselGemvProblemType_& type) const;
    // The fixed kernel of the problem type, or null for types without one.
    std::shared_ptr<GemvSolution> getDefaultSolution(const GemvProblem& problem) const;

    // Reads ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH only to report that GEMV user data is not supported.
    void customer_init();

    // Load built-in tables of the tuned kind (kernel_map_, problem_map_) or of the
    // grid-point kind: the one path that every platform loader and a test's small
    // table set go through. The rows are read where they stand, so the tables
    // must live as long as the library.
    void loadTables(std::span<const GemvTypeTable> tables);
    void loadGridPointTables(std::span<const GemvTypeTable> tables);

    // One platform table set; the named loaders below are entries into it.
    void loadPlatformTables(const TableSet& set);
    void loadPlatformGridPoints(const TableSet& set);

    // Platform table loaders.
    void init_tpq100();
    void init_tpq150();
    void init_tpq100_64m();
    void init_tpy120();
    void init_tpq200();
    void init_tpy130();
    void init_tpq200u();
    void init_gridpoint_tpq100();
    void init_gridpoint_tpq150();
    void init_gridpoint_tpq100_64m();
    void init_gridpoint_tpy120();
    void init_gridpoint_tpq200();
    void init_gridpoint_tpy130();
    void init_gridpoint_tpq200u();

    const KernelMap& kernelMap() const { return kernel_map_; }
    const LocalProblemMap& problemMap() const { return problem_map_; }
    const KernelMap& gridpointKernelMap() const { return gridpoint_kernel_map_; }
    const LocalProblemMap& gridpointProblemMap() const { return gridpoint_problem_map_; }
    int apNum() const { return ap_num_; }

private:
    KernelMap kernel_map_;
    LocalProblemMap problem_map_;
    ProblemMap near_search_cache_;
    KernelMap gridpoint_kernel_map_;
    LocalProblemMap gridpoint_problem_map_;
    KernelMap customer_kernel_map_;
    ProblemMap customer_problem_map_;
    int ap_num_ = 104;
    mutable std::shared_mutex near_search_mutex_;
    int kelp_major_;
    int kelp_minor_;
    unsigned long page_size_;
    std::map<platform, std::function<void()>> init_platform_fun_map_;
    std::map<platform, std::function<void()>> init_girdpoint_fun_map_;

    std::map<platform, std::function<void()>> gridPointLoaders();
};

// Whether the problem's sizes, leading dimension, offsets and strides suit the
// solution's vector widths.
ZQBLASLT_EXPORT bool kernsel_gemv_check_align(const GemvProblem& problem,
                                              const std::shared_ptr<GemvSolution>& solution);

}  // namespace Kernsel
