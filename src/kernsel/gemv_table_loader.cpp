// Turns built-in GEMV table objects (tuned and grid-point kinds) into the
// library's kernel and problem maps.
#include <stdexcept>

#include "kernsel/gemv_master_library.h"
#include "kernsel/tables/table_sources.h"
#include "kernsel/type_text.h"

namespace Kernsel {

namespace {

std::shared_ptr<GemvKernelDesc> makeKernel(const char* name, const int32_t* p) {
    if (name == nullptr) throw std::runtime_error("Gemv kernsel: built-in table holds a kernel without a name");
    const zqblasLtSplitkType splitk = Int2SplitkType(p[4]);
    const zqblasLtKernelLanguage language = Int2KernelLanguage(p[5]);
    return std::make_shared<GemvKernelDesc>(name, p[0], p[1], p[2], p[3], splitk, language);
}

void load(std::span<const GemvTypeTable> tables, GemvMasterLibrary::KernelMap& kernelMap,
          GemvMasterLibrary::ProblemMap& problemMap) {
    for (const GemvTypeTable& table : tables) {
        const int32_t n = *table.kernelNums;
        if (n < 0) throw std::bad_alloc();
        GemvMasterLibrary::KernelList kernels(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            kernels[i] = makeKernel(table.kernelNames[i], table.kernelParams + i * kGemvKernelParamColumns);
        kernelMap[table.type] = kernels;

        const int32_t rows = *table.problemMapNums;
        for (int32_t j = 0; j < rows; ++j) {
            const int32_t* r = table.problemMap + j * kGemvProblemRowColumns;
            // A row naming a kernel outside the list breaks the table format; never read past the list.
            if (r[3] < 0 || r[3] >= n)
                throw std::runtime_error(concatenate("Gemv kernsel: built-in table row ", j, " names kernel ",
                                                     r[3], " of ", n));
            problemMap[table.type][GemvProblem::ProbKeySize{r[0], r[1], r[2]}] =
                std::make_shared<GemvSolution>(kernels[r[3]], r[4]);
        }
    }
}

}  // namespace

void GemvMasterLibrary::loadTables(std::span<const GemvTypeTable> tables) {
    load(tables, kernel_map_, problem_map_);
}

void GemvMasterLibrary::loadGridPointTables(std::span<const GemvTypeTable> tables) {
    load(tables, gridpoint_kernel_map_, gridpoint_problem_map_);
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
