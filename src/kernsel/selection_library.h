// The process-wide selection libraries share one shape: built-in tables of the
// device's platform (one or more kinds, each a kernel map and per-type rows),
// the user's tuning data (customer maps) and a cache of nearest-neighbour
// answers. What differs between the GEMM, the GEMV and the collectives' fusion
// library is in Traits:
//   Base                          the abstract library base it implements
//   Type, TypeHash, TypeEqual     the problem-type key of its maps
//   Size, SizeHash, SizeEqual     the problem-size key
//   Kernel, Solution              the descriptor and the solution it hands out
//   Table, kColumns               one problem type of a built-in set, and its layout
//   makeKernel(name, params)      the descriptor of a kernel row
//   size(row), less(a, b), make(kernel, row)   how a built-in row becomes a
//                                 solution (kernsel/local_rows.h)
//   kKinds                        the built-in kinds it loads, in order
//   kLogName                      the name its log lines start with
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <memory>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "kernsel/local_rows.h"
#include "kernsel/platform_registry.h"

// The platforms whose table loaders also go by name, exported members of the
// GEMM and GEMV libraries for callers outside the library (init_<platform>,
// and for GEMV init_gridpoint_<platform>); init itself goes through the records.
#define KERNSEL_NAMED_LOADERS(X) X(tpq100) X(tpq150) X(tpq100_64m) X(tpy120) X(tpq200) X(tpy130) X(tpq200u)

namespace Kernsel {

// One built-in kind: which set a platform record names for it, and its tables in a set.
template <typename Table>
struct BuiltInKind {
    const TableSet* PlatformRecord::*set;
    std::span<const Table> (*TableSet::*tables)();
};

template <typename Traits>
class SelectionLibrary : public Traits::Base {
public:
    using Type = typename Traits::Type;
    using Size = typename Traits::Size;
    using Kernel = typename Traits::Kernel;
    using Solution = typename Traits::Solution;
    using Table = typename Traits::Table;
    using KernelList = std::vector<std::shared_ptr<Kernel>>;
    using KernelMap = std::unordered_map<Type, KernelList, typename Traits::TypeHash, typename Traits::TypeEqual>;
    using SizeMap =
        std::unordered_map<Size, std::shared_ptr<Solution>, typename Traits::SizeHash, typename Traits::SizeEqual>;
    using ProblemMap = std::unordered_map<Type, SizeMap, typename Traits::TypeHash, typename Traits::TypeEqual>;
    // The built-in rows per problem type, made into solutions at the type's first lookup.
    using LocalProblemMap =
        std::unordered_map<Type, LocalRows<Traits>, typename Traits::TypeHash, typename Traits::TypeEqual>;
    static constexpr size_t kKinds = std::size(Traits::kKinds);

    SelectionLibrary(const SelectionLibrary&) = delete;
    SelectionLibrary& operator=(const SelectionLibrary&) = delete;
    ~SelectionLibrary() override;

    // Maps the device to its platform, takes the platform's compute units and
    // loads each built-in kind from the set its record names.
    void init() override;

    // Loads built-in tables of the first kind: the one path that every platform
    // loader (and a test's small table set) goes through. Kernel lists are built
    // at once; rows stay in the tables until their type is first looked up, so
    // the tables must live as long as the library. A type loaded again replaces
    // its list and adds its rows (a size in both takes the new row).
    void loadTables(std::span<const Table> tables) { load(0, tables); }
    // One platform table set; the libraries' named loaders are entries into it.
    void loadPlatformTables(const TableSet& set) { loadTables((set.*Traits::kKinds[0].tables)()); }

    // Read-only views for inspection.
    const KernelMap& kernelMap() const { return built_in_[0].kernels; }
    const LocalProblemMap& problemMap() const { return built_in_[0].rows; }
    const KernelMap& customerKernelMap() const { return customer_kernel_map_; }
    const ProblemMap& customerProblemMap() const { return customer_problem_map_; }
    int apNum() const { return ap_num_; }

protected:
    // Stores the device; the library's own constructor runs init and reads the tuning file.
    SelectionLibrary(int major, int minor, unsigned long page_size);

    void load(size_t kind, std::span<const Table> tables);
    static const TableSet& setOf(platform p);

    // The answer cached under (type, size), or null.
    std::shared_ptr<Solution> cachedAnswer(const Type& type, const Size& size) const;
    void cacheAnswer(const Type& type, const Size& size, std::shared_ptr<Solution> answer);

    struct BuiltIn {
        KernelMap kernels;
        LocalProblemMap rows;
    };
    std::array<BuiltIn, kKinds> built_in_;
    ProblemMap near_search_cache_;
    KernelMap customer_kernel_map_;
    ProblemMap customer_problem_map_;
    int ap_num_ = 104;
    mutable std::shared_mutex near_search_mutex_;
    int kelp_major_;
    int kelp_minor_;
    unsigned long page_size_;
};

}  // namespace Kernsel
