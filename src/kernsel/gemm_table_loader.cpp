// Turns built-in GEMM table objects into the library's kernel and problem maps.
#include <stdexcept>

#include "kernsel/gemm_master_library.h"
#include "kernsel/tables/table_sources.h"
#include "kernsel/type_text.h"

namespace Kernsel {

namespace {

std::shared_ptr<GemmKernelDesc> makeKernel(const char* name, const int32_t* p) {
    if (name == nullptr) throw std::runtime_error("Kernsel: built-in table holds a kernel without a name");
    const zqblasLtSplitkType splitk = Int2SplitkType(p[8]);
    const zqblasLtKernelLanguage language = Int2KernelLanguage(p[9]);
    return std::make_shared<GemmKernelDesc>(name, p[0] != 0, p[1], p[2], p[3], p[4], p[5], p[6], p[7], splitk,
                                            language);
}

}  // namespace

void GemmMasterLibrary::loadTables(std::span<const GemmTypeTable> tables) {
    for (const GemmTypeTable& table : tables) {
        const int32_t n = *table.kernelNums;
        if (n < 0) throw std::bad_alloc();
        KernelList kernels(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            kernels[i] = makeKernel(table.kernelNames[i], table.kernelParams + i * kGemmKernelParamColumns);
        kernel_map_[table.type] = kernels;

        const int32_t rows = *table.problemMapNums;
        for (int32_t j = 0; j < rows; ++j) {
            const int32_t* r = table.problemMap + j * kGemmProblemRowColumns;
            // A row naming a kernel outside the list breaks the table format; never read past the list.
            if (r[4] < 0 || r[4] >= n)
                throw std::runtime_error(concatenate("Kernsel: built-in table row ", j, " names kernel ", r[4],
                                                     " of ", n));
            problem_map_[table.type][GemmProblem::ProbSize{r[0], r[1], r[2], r[3]}] =
                std::make_shared<GemmSolution>(kernels[r[4]], r[5], r[6], r[7]);
        }
    }
}

void GemmMasterLibrary::init_tpq100() { loadTables(tables::tpq100::gemmTables()); }
void GemmMasterLibrary::init_tpq150() { loadTables(tables::tpq150::gemmTables()); }
void GemmMasterLibrary::init_tpq100_64m() { loadTables(tables::tpq100_64m::gemmTables()); }
void GemmMasterLibrary::init_tpy120() { loadTables(tables::tpy120::gemmTables()); }
void GemmMasterLibrary::init_tpq200() { loadTables(tables::tpq200::gemmTables()); }
void GemmMasterLibrary::init_tpy130() { loadTables(tables::tpy130::gemmTables()); }
void GemmMasterLibrary::init_tpq200u() { init_tpq200(); }

}  // namespace Kernsel
