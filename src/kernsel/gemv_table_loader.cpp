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

void storeRow(GemvMasterLibrary::SizeMap& sizes, const int32_t* r, const std::shared_ptr<GemvKernelDesc>& kernel) {
    sizes[GemvProblem::ProbKeySize{r[0], r[1], r[2]}] = std::make_shared<GemvSolution>(kernel, r[4]);
}

constexpr TableColumns kColumns{kGemvKernelParamColumns, kGemvProblemRowColumns, kGemvKernelIndexColumn};

}  // namespace

void GemvMasterLibrary::loadTables(std::span<const GemvTypeTable> tables) {
    loadTypeTables(tables, kColumns, kernel_map_, problem_map_, makeKernel, storeRow);
}

void GemvMasterLibrary::loadGridPointTables(std::span<const GemvTypeTable> tables) {
    loadTypeTables(tables, kColumns, gridpoint_kernel_map_, gridpoint_problem_map_, makeKernel, storeRow);
}

void GemvMasterLibrary::init_tpq100() { loadTables(tables::tpq100::gemvTables()); }
void GemvMasterLibrary::init_tpq150() { loadTables(tables::tpq150::gemvTables()); }
void GemvMasterLibrary::init_tpq100_64m() { loadTables(tables::tpq100_64m::gemvTables()); }
void GemvMasterLibrary::init_tpy120() { loadTables(tables::tpy120::gemvTables()); }
void GemvMasterLibrary::init_tpq200() { loadTables(tables::tpq200::gemvTables()); }
void GemvMasterLibrary::init_tpy130() { loadTables(tables::tpy130::gemvTables()); }
void GemvMasterLibrary::init_tpq200u() { init_tpq200(); }

void GemvMasterLibrary::init_gridpoint_tpq100() { loadGridPointTables(tables::tpq100::gemvGridPointTables()); }
void GemvMasterLibrary::init_gridpoint_tpq150() { loadGridPointTables(tables::tpq150::gemvGridPointTables()); }
void GemvMasterLibrary::init_gridpoint_tpq100_64m() {
    loadGridPointTables(tables::tpq100_64m::gemvGridPointTables());
}
void GemvMasterLibrary::init_gridpoint_tpy120() { loadGridPointTables(tables::tpy120::gemvGridPointTables()); }
void GemvMasterLibrary::init_gridpoint_tpq200() { loadGridPointTables(tables::tpq200::gemvGridPointTables()); }
void GemvMasterLibrary::init_gridpoint_tpy130() { loadGridPointTables(tables::tpy130::gemvGridPointTables()); }
void GemvMasterLibrary::init_gridpoint_tpq200u() { init_gridpoint_tpq200(); }

}  // namespace Kernsel
