// Turns built-in GEMM table objects into the library's kernel and problem maps.
#include "kernsel/gemm_master_library.h"
#include "kernsel/table_loading.h"
#include "kernsel/tables/table_sources.h"

namespace Kernsel {

namespace {

std::shared_ptr<GemmKernelDesc> makeKernel(const char* name, const int32_t* p) {
    const zqblasLtSplitkType splitk = Int2SplitkType(p[8]);
    const zqblasLtKernelLanguage language = Int2KernelLanguage(p[9]);
    return std::make_shared<GemmKernelDesc>(name, p[0] != 0, p[1], p[2], p[3], p[4], p[5], p[6], p[7], splitk,
                                            language);
}

void storeRow(GemmMasterLibrary::SizeMap& sizes, const int32_t* r, const std::shared_ptr<GemmKernelDesc>& kernel) {
    sizes[GemmProblem::ProbSize{r[0], r[1], r[2], r[3]}] = std::make_shared<GemmSolution>(kernel, r[5], r[6], r[7]);
}

}  // namespace

void GemmMasterLibrary::loadTables(std::span<const GemmTypeTable> tables) {
    loadTypeTables(tables, {kGemmKernelParamColumns, kGemmProblemRowColumns, kGemmKernelIndexColumn}, kernel_map_,
                   problem_map_, makeKernel, storeRow);
}

void GemmMasterLibrary::loadPlatformTables(const TableSet& set) { loadTables(set.gemm()); }

void GemmMasterLibrary::init_tpq100() { loadPlatformTables(tables::tpq100::kTableSet); }
void GemmMasterLibrary::init_tpq150() { loadPlatformTables(tables::tpq150::kTableSet); }
void GemmMasterLibrary::init_tpq100_64m() { loadPlatformTables(tables::tpq100_64m::kTableSet); }
void GemmMasterLibrary::init_tpy120() { loadPlatformTables(tables::tpy120::kTableSet); }
void GemmMasterLibrary::init_tpq200() { loadPlatformTables(tables::tpq200::kTableSet); }
void GemmMasterLibrary::init_tpy130() { loadPlatformTables(tables::tpy130::kTableSet); }
void GemmMasterLibrary::init_tpq200u() { loadPlatformTables(*findPlatformRecord(tpq200u)->tables); }

}  // namespace Kernsel
