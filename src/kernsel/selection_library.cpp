/*
 * Finds the platform of a device and loads its built-in tables for the GEMM, GEMV and fusion
 * selections. init() resolves the platform and calls load() once per kind of table, which files
 * kernels and rows by problem type. init() takes no lock while it fills these maps; the mutex here
 * covers only the cache of search answers, shared by cachedAnswer() and cacheAnswer().
 */
#include "kernsel/selection_library.h"

#include <mutex>
#include <utility>

#include "common/log.h"
#include "kernsel/fusion_master_library.h"
#include "kernsel/gemm_master_library.h"
#include "kernsel/gemv_master_library.h"
#include "kernsel/search_support.h"
#include "kernsel/table_loading.h"

namespace Kernsel {

template <typename Traits>
SelectionLibrary<Traits>::SelectionLibrary(int major, int minor, unsigned long page_size)
    : kelp_major_(major), kelp_minor_(minor), page_size_(page_size) {}

template <typename Traits>
SelectionLibrary<Traits>::~SelectionLibrary() = default;

template <typename Traits>
void SelectionLibrary<Traits>::init() {
    ZQBLASLT_LOG(2, "kelp_major_ : %d, kelp_minor_ : %d, page_size_: %lu\n", kelp_major_, kelp_minor_, page_size_);
    const platform p = resolve_platform(kelp_major_, kelp_minor_, page_size_);
    // Returning here leaves the compute-unit count and the built-in maps as they were before the
    // call.
    if (p == unsupported) {
        ZQBLASLT_LOG(4, "%s: not support current device compute capability!\n", Traits::kLogName);
        return;
    }
    const PlatformRecord* record = findPlatformRecord(p);
    if (record == nullptr) return;
    ap_num_ = record->computeUnits;
    for (size_t k = 0; k < kKinds; ++k) {
        const BuiltInKind<Table>& kind = Traits::kKinds[k];
        // Two member pointers are applied in turn: the first picks one of the record's table sets,
        // the second that set's list function. This lets a kind come from another platform's set,
        // as tpq200 takes its GEMV grid points from tpy130.
        load(k, ((record->*kind.set)->*kind.tables)());
    }
    ZQBLASLT_LOG(2, "%s: Succeed init kelp_major: %d with ap num: %d !\n", Traits::kLogName, kelp_major_, ap_num_);
}

template <typename Traits>
void SelectionLibrary<Traits>::load(size_t kind, std::span<const Table> tables) {
    BuiltIn& maps = built_in_[kind];
    for (const Table& table : tables) {
        KernelList kernels = loadKernelList(table, Traits::kColumns, Traits::makeKernel);
        const size_t rows = checkedRowCount(table, Traits::kColumns, kernels.size());
        // A copy, made before the list is moved into the row segment below. It replaces the list
        // of a type loaded earlier, whose rows keep their own kernels in their segment.
        maps.kernels[table.type] = kernels;
        if (rows > 0)
            addTableRows(maps.rows, table.type, {table.problemMap, table.packedProblemMap, rows, std::move(kernels)});
    }
}

template <typename Traits>
const TableSet& SelectionLibrary<Traits>::setOf(platform p) {
    // The platform must have a record, since the result of the lookup is dereferenced directly.
    return *(findPlatformRecord(p)->*Traits::kKinds[0].set);
}

template <typename Traits>
std::shared_ptr<typename Traits::Solution> SelectionLibrary<Traits>::cachedAnswer(const Type& type,
                                                                                  const Size& size) const {
    std::shared_lock lock(near_search_mutex_);
    // `hit` points into the map, so the shared_ptr is copied out while the lock is still held.
    const auto* hit = findSolution(near_search_cache_, type, size);
    return hit ? *hit : nullptr;
}

template <typename Traits>
void SelectionLibrary<Traits>::cacheAnswer(const Type& type, const Size& size, std::shared_ptr<Solution> answer) {
    std::unique_lock lock(near_search_mutex_);
    // Creates the type's entry if needed and replaces an earlier answer. A stored null reads back
    // like a miss.
    near_search_cache_[type][size] = std::move(answer);
}

// The member templates are defined in this source, so a new Traits needs its own line here to
// link.
template class SelectionLibrary<GemmSelection>;
template class SelectionLibrary<GemvSelection>;
template class SelectionLibrary<FusionSelection>;

}  // namespace Kernsel
