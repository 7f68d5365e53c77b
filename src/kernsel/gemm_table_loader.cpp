// Turns built-in GEMM table objects into the library's kernel and problem maps.
#include "kernsel/gemm_master_library.h"
#include "kernsel/table_loading.h"
#include "kernsel/tables/table_sources.h"

namespace Kernsel {

namespace {

// Reads p by position, in the column order given for kGemmKernelParamColumns, so p must point to
// that many values. A nonzero p[0] means a full kernel.
std::shared_ptr<GemmKernelDesc> makeKernel(const char* name, const int32_t* p) {
    const zqblasLtSplitkType splitk = Int2SplitkType(p[8]);
    const zqblasLtKernelLanguage language = Int2KernelLanguage(p[9]);
    return std::make_shared<GemmKernelDesc>(name, p[0] != 0, p[1], p[2], p[3], p[4], p[5], p[6], p[7], splitk,
                                            language);
}

constexpr TableColumns kColumns{kGemmKernelParamColumns, kGemmProblemRowColumns, kGemmKernelIndexColumn};

}  // namespace

// Kernels are loaded before rows, because the row check needs the kernel count.
void GemmMasterLibrary::loadTables(std::span<const GemmTypeTable> tables) {
    for (const GemmTypeTable& table : tables) {
        KernelList kernels = loadKernelList(table, kColumns, makeKernel);
        const size_t rows = checkedRowCount(table, kColumns, kernels.size());
        // Stores a copy, which has to happen before the list is moved into addTableRows below. A
        // later table of the same type replaces this list.
        kernel_map_[table.type] = kernels;
        // A table without rows still registers its kernels but adds nothing to the problem map.
        if (rows > 0)
            addTableRows(problem_map_, table.type, {table.problemMap, table.packedProblemMap, rows, std::move(kernels)});
    }
}

void GemmMasterLibrary::loadPlatformTables(const TableSet& set) { loadTables(set.gemm()); }

void GemmMasterLibrary::init_tpq100() { loadPlatformTables(tables::tpq100::kTableSet); }
void GemmMasterLibrary::init_tpq150() { loadPlatformTables(tables::tpq150::kTableSet); }
void GemmMasterLibrary::init_tpq100_64m() { loadPlatformTables(tables::tpq100_64m::kTableSet); }
void GemmMasterLibrary::init_tpy120() { loadPlatformTables(tables::tpy120::kTableSet); }
void GemmMasterLibrary::init_tpq200() { loadPlatformTables(tables::tpq200::kTableSet); }
void GemmMasterLibrary::init_tpy130() { loadPlatformTables(tables::tpy130::kTableSet); }
// Takes its tables from the platform record instead of a named table set, so the record and its
// tables pointer must both exist.
void GemmMasterLibrary::init_tpq200u() { loadPlatformTables(*findPlatformRecord(tpq200u)->tables); }

}  // namespace Kernsel
