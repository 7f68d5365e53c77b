// Turns built-in GEMV table objects (tuned and grid-point kinds) into the
// library's kernel and problem maps.
#include "kernsel/gemv_master_library.h"
#include "kernsel/table_loading.h"
#include "kernsel/tables/table_sources.h"

namespace Kernsel {

namespace {

std::shared_ptr<GemvKernelDesc> makeKernel(const char* name, const int32_t* p) {
    const zqblasLtSplitkType splitk = Int2SplitkType(p[4]);
    const zqblasLtKernelLanguage language = Int2KernelLanguage(p[5]);
    return std::make_shared<GemvKernelDesc>(name, p[0], p[1], p[2], p[3], splitk, language);
}

constexpr TableColumns kColumns{kGemvKernelParamColumns, kGemvProblemRowColumns, kGemvKernelIndexColumn};

void load(std::span<const GemvTypeTable> tables, GemvMasterLibrary::KernelMap& kernelMap,
          GemvMasterLibrary::LocalProblemMap& problemMap) {
    for (const GemvTypeTable& table : tables) {
        GemvMasterLibrary::KernelList kernels = loadKernelList(table, kColumns, makeKernel);
        const size_t rows = checkedRowCount(table, kColumns, kernels.size());
        kernelMap[table.type] = kernels;
        if (rows > 0)
            addTableRows(problemMap, table.type, {table.problemMap, table.packedProblemMap, rows, std::move(kernels)});
    }
}

}  // namespace

void GemvMasterLibrary::loadTables(std::span<const GemvTypeTable> tables) { load(tables, kernel_map_, problem_map_); }

void GemvMasterLibrary::loadGridPointTables(std::span<const GemvTypeTable> tables) {
    load(tables, gridpoint_kernel_map_, gridpoint_problem_map_);
}

void GemvMasterLibrary::loadPlatformTables(const TableSet& set) { loadTables(set.gemv()); }

void GemvMasterLibrary::loadPlatformGridPoints(const TableSet& set) { loadGridPointTables(set.gemvGridPoints()); }

void GemvMasterLibrary::init_tpq100() { loadPlatformTables(tables::tpq100::kTableSet); }
void GemvMasterLibrary::init_tpq150() { loadPlatformTables(tables::tpq150::kTableSet); }
void GemvMasterLibrary::init_tpq100_64m() { loadPlatformTables(tables::tpq100_64m::kTableSet); }
void GemvMasterLibrary::init_tpy120() { loadPlatformTables(tables::tpy120::kTableSet); }
void GemvMasterLibrary::init_tpq200() { loadPlatformTables(tables::tpq200::kTableSet); }
void GemvMasterLibrary::init_tpy130() { loadPlatformTables(tables::tpy130::kTableSet); }
void GemvMasterLibrary::init_tpq200u() { loadPlatformTables(*findPlatformRecord(tpq200u)->tables); }

void GemvMasterLibrary::init_gridpoint_tpq100() { loadPlatformGridPoints(tables::tpq100::kTableSet); }
void GemvMasterLibrary::init_gridpoint_tpq150() { loadPlatformGridPoints(tables::tpq150::kTableSet); }
void GemvMasterLibrary::init_gridpoint_tpq100_64m() { loadPlatformGridPoints(tables::tpq100_64m::kTableSet); }
void GemvMasterLibrary::init_gridpoint_tpy120() { loadPlatformGridPoints(tables::tpy120::kTableSet); }
void GemvMasterLibrary::init_gridpoint_tpq200() { loadPlatformGridPoints(tables::tpq200::kTableSet); }
void GemvMasterLibrary::init_gridpoint_tpy130() { loadPlatformGridPoints(tables::tpy130::kTableSet); }
void GemvMasterLibrary::init_gridpoint_tpq200u() { loadPlatformGridPoints(*findPlatformRecord(tpq200u)->gemvGridPoints); }

}  // namespace Kernsel
