// The process-wide GEMV selection library: tuned tables and grid points of the
// device's platform, and a cache of nearest-neighbour answers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "kernsel/gemv_records.h"
#include "kernsel/selection_library.h"

namespace Kernsel {

// What the GEMV library selects and how its built-in rows read: size (M, N,
// batch), kernel index, split count; the throughput column is not read. Its
// built-in kinds are the tuned tables of the platform's own set and the grid
// points of the set its record names for them.
struct GemvSelection {
    using Base = MasterGemvSolutionLibrary<GemvProblem, GemvSolution>;
    using Type = KernselGemvProblemType_;
    using TypeHash = std::hash<KernselGemvProblemType_>;
    using TypeEqual = std::equal_to<KernselGemvProblemType_>;
    using Size = GemvProblem::ProbKeySize;
    using SizeHash = GemvProblem::ProbKeySizeHash;
    using SizeEqual = GemvProblem::ProbKeySizeEqual;
    using Kernel = GemvKernelDesc;
    using Solution = GemvSolution;
    using Table = GemvTypeTable;
    static constexpr TableColumns kColumns{kGemvKernelParamColumns, kGemvProblemRowColumns, kGemvKernelIndexColumn};
    static constexpr BuiltInKind<GemvTypeTable> kKinds[] = {{&PlatformRecord::tables, &TableSet::gemv},
                                                            {&PlatformRecord::gemvGridPoints, &TableSet::gemvGridPoints}};
    static constexpr const char* kLogName = "Gemv Kernsel";

    static std::shared_ptr<GemvKernelDesc> makeKernel(const char* name, const int32_t* params);
    static Size size(const int32_t* r) { return {r[0], r[1], r[2]}; }
    static bool less(const Size& a, const Size& b) { return std::tie(a.M, a.N, a.batch) < std::tie(b.M, b.N, b.batch); }
    static Solution make(const std::shared_ptr<Kernel>& kernel, const int32_t* r) { return GemvSolution(kernel, r[4]); }
};

extern template class SelectionLibrary<GemvSelection>;

class GemvMasterLibrary : public SelectionLibrary<GemvSelection> {
public:
    // The process-wide library, built by the first call from its arguments; later
    // calls return the same object whatever they pass.
    static GemvMasterLibrary* GetGemvLibrary(int major, int minor, unsigned long page_size);

    GemvMasterLibrary(int major, int minor, unsigned long page_size);

    std::shared_ptr<GemvSolution> findBestSolution(const GemvProblem& problem, unsigned long workspace) override;
    std::string type() const override { return "gemv"; }
    std::string description() const override { return "gemv master solution library"; }

    std::shared_ptr<GemvSolution> nearFindSolution(const GemvProblem& problem, unsigned long workspace);
    std::pair<int, double> EuclideanDistance(const GemvProblem::ProbKeySize& a, const GemvProblem::ProbKeySize& b,
                                             const KernselGemvProblemType_& type) const;
    // The fixed kernel of the problem type, or null for types without one.
    std::shared_ptr<GemvSolution> getDefaultSolution(const GemvProblem& problem) const;

    // Reads ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH only to report that GEMV user data is not supported.
    ZQBLASLT_EXPORT void customer_init();

    // Loads built-in tables of the grid-point kind, as loadTables does the tuned kind.
    void loadGridPointTables(std::span<const GemvTypeTable> tables) { load(1, tables); }
    void loadPlatformGridPoints(const TableSet& set) { loadGridPointTables(set.gemvGridPoints()); }

    // Platform table loaders, init_<platform>, and grid-point loaders,
    // init_gridpoint_<platform>: each loads the tuned tables or the grid points
    // of the set of that platform's record (the grid points of that set, not
    // those init searches).
#define KERNSEL_GEMV_LOADERS(p)      \
    ZQBLASLT_EXPORT void init_##p(); \
    ZQBLASLT_EXPORT void init_gridpoint_##p();
    KERNSEL_NAMED_LOADERS(KERNSEL_GEMV_LOADERS)
#undef KERNSEL_GEMV_LOADERS

    const KernelMap& gridpointKernelMap() const { return built_in_[1].kernels; }
    const LocalProblemMap& gridpointProblemMap() const { return built_in_[1].rows; }
};

// Whether the problem's sizes, leading dimension, offsets and strides suit the
// solution's vector widths.
bool kernsel_gemv_check_align(const GemvProblem& problem, const std::shared_ptr<GemvSolution>& solution);

}  // namespace Kernsel
