// The process-wide GEMM selection library: built-in tables of the device's
// platform, the user tuning file, and a cache of nearest-neighbour answers.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "kernsel/gemm_records.h"
#include "kernsel/selection_library.h"

namespace Kernsel {

// What the GEMM library selects and how its built-in rows read: size (M, N,
// batch, K), kernel index, swizzle, direction, split count; the throughput
// column is not read.
struct GemmSelection {
    using Base = MasterSolutionLibrary<GemmProblem, GemmSolution>;
    using Type = GemmProblem::ProbType;
    using TypeHash = GemmProblem::ProbTypeHash;
    using TypeEqual = GemmProblem::ProbTypeEqual;
    using Size = GemmProblem::ProbSize;
    using SizeHash = GemmProblem::ProbSizeHash;
    using SizeEqual = GemmProblem::ProbSizeEqual;
    using Kernel = GemmKernelDesc;
    using Solution = GemmSolution;
    using Table = GemmTypeTable;
    static constexpr TableColumns kColumns{kGemmKernelParamColumns, kGemmProblemRowColumns, kGemmKernelIndexColumn};
    static constexpr BuiltInKind<GemmTypeTable> kKinds[] = {{&PlatformRecord::tables, &TableSet::gemm}};
    static constexpr const char* kLogName = "Kernsel";

    static std::shared_ptr<GemmKernelDesc> makeKernel(const char* name, const int32_t* params);
    static Size size(const int32_t* r) { return {r[0], r[1], r[2], r[3]}; }
    static bool less(const Size& a, const Size& b) {
        return std::tie(a.M, a.N, a.batch, a.K) < std::tie(b.M, b.N, b.batch, b.K);
    }
    static Solution make(const std::shared_ptr<Kernel>& kernel, const int32_t* r) {
        return GemmSolution(kernel, r[5], r[6], r[7]);
    }
};

extern template class SelectionLibrary<GemmSelection>;

class GemmMasterLibrary : public SelectionLibrary<GemmSelection> {
public:
    // The process-wide library, built by the first call from its arguments; later
    // calls return the same object whatever they pass.
    static GemmMasterLibrary* GetGemmLibrary(int major, int minor, unsigned long page_size);

    GemmMasterLibrary(int major, int minor, unsigned long page_size);

    std::shared_ptr<GemmSolution> findBestSolution(const GemmProblem& problem, unsigned long workspace,
                                                   int ldd) override;
    std::string type() const override { return "gemm"; }
    std::string description() const override { return "gemm master solution library"; }

    std::shared_ptr<GemmSolution> getDefaultSolution(const GemmProblem& problem) const;
    // {rank, distance} of a table row to a query; lower rank wins, then lower distance.
    std::pair<int, double> EuclideanDistance(const GemmProblem::ProbSize& row, const GemmProblem::ProbSize& query,
                                             const GemmProblem::ProbType& type) const;

    // Reads the file named by ZQBLAS_CUSTOMIZED_CONFIG_PATH into the customer maps.
    ZQBLASLT_EXPORT void customer_init();

    // Platform table loaders, init_<platform>: each loads the set that platform's
    // record names.
#define KERNSEL_TABLE_LOADER(p) ZQBLASLT_EXPORT void init_##p();
    KERNSEL_NAMED_LOADERS(KERNSEL_TABLE_LOADER)
#undef KERNSEL_TABLE_LOADER
};

}  // namespace Kernsel
