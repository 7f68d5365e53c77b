// The process-wide fusion tuning library of the collectives: exact-match
// lookups of the fused kernel for a set kind and problem size, first in the
// user file's entries (ZQBLAS_LOCAL_FUSE_CONFIG_PATH), then in the built-in
// fusion tables. No search for a near size: a miss answers the default record.
#pragma once

#include <memory>
#include <tuple>

#include "kernsel/fusion_records.h"
#include "kernsel/selection_library.h"

namespace Kernsel {

// What the fusion library selects and how its built-in rows read: size (M, N,
// batch, K, rank count), kernel index, the four tuning settings; the metric is
// not read. Its one built-in kind is the fusion tables of the set a platform
// record names for them.
struct FusionSelection {
    using Base = MasterFusionSolutionLibrary<zqblaslt::fuse_tune::GemmCommFuseProblem,
                                             zqblaslt::fuse_tune::CommFuseKernelDescSolution>;
    using Type = zqblaslt::fuse_tune::CommFuseSetKind;
    using TypeHash = zqblaslt::fuse_tune::CommFuseSetKindHash;
    using TypeEqual = zqblaslt::fuse_tune::CommFuseSetKindEqual;
    using Size = zqblaslt::fuse_tune::CommFuseProblemSizeDesc;
    using SizeHash = zqblaslt::fuse_tune::CommFuseProblemSizeDescHash;
    using SizeEqual = zqblaslt::fuse_tune::CommFuseProblemSizeDescEqual;
    using Kernel = zqblaslt::fuse_tune::CommFuseKernelDesc;
    using Solution = zqblaslt::fuse_tune::CommFuseKernelDescSolution;
    using Table = FusionTypeTable;
    static constexpr TableColumns kColumns{kFusionKernelParamColumns, kFusionProblemRowColumns,
                                           kFusionKernelIndexColumn};
    static constexpr BuiltInKind<FusionTypeTable> kKinds[] = {{&PlatformRecord::fusion, &TableSet::fusion}};
    static constexpr const char* kLogName = "GemmCommFuseMasterLibrary";

    static std::shared_ptr<Kernel> makeKernel(const char* name, const int32_t* params);
    static Size size(const int32_t* r) { return Size(r[0], r[1], r[2], r[3], r[4]); }
    static bool less(const Size& a, const Size& b) {
        return std::tie(a.M, a.N, a.batch, a.K, a.rankNum) < std::tie(b.M, b.N, b.batch, b.K, b.rankNum);
    }
    static Solution make(const std::shared_ptr<Kernel>& kernel, const int32_t* r);
};

extern template class SelectionLibrary<FusionSelection>;

}  // namespace Kernsel

namespace zqblaslt::fuse_tune {

class ZQBLASLT_EXPORT GemmCommFuseMasterLibrary : public Kernsel::SelectionLibrary<Kernsel::FusionSelection> {
public:
    // Loads the built-in tables of the device key, then reads the user file.
    GemmCommFuseMasterLibrary(int major, int minor, unsigned long granularity);

    // Built by the first caller with that caller's key; a construction that
    // throws leaves no library behind, and the next call tries again (file included).
    static GemmCommFuseMasterLibrary& GetGemmCommFuseLibrary(int major, int minor, unsigned long granularity);

    // The built-in tables of the platform that lists the device's exact key; a
    // device that no platform lists takes tpq150's. Logs nothing.
    void init() override;

    // The record of the problem's set and size, or the default record on a miss.
    CommFuseKernelDescSolution findBestSolution(const GemmCommFuseProblem& problem) const override;
    // The user entries first, then the built-in rows; `solution` is left as it
    // is on a miss, which logs nothing.
    bool findBestSolution(const CommFuseSetKind& kind, const CommFuseProblemSizeDesc& size,
                          CommFuseKernelDescSolution& solution) const;

    // Reads the file that ZQBLAS_LOCAL_FUSE_CONFIG_PATH names into the customer
    // maps; raises whatever the reading raises.
    void customer_init();
};

}  // namespace zqblaslt::fuse_tune
