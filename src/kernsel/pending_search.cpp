// Temporary: search and tuning-file entry points until their sources land.
#include "kernsel/gemm_master_library.h"
#include "kernsel/gemv_master_library.h"

namespace Kernsel {
// Answers with the problem's default solution; the two unnamed arguments have no influence on it.
std::shared_ptr<GemmSolution> GemmMasterLibrary::findBestSolution(const GemmProblem& p, unsigned long, int) {
    return getDefaultSolution(p);
}
std::pair<int, double> GemmMasterLibrary::EuclideanDistance(const GemmProblem::ProbSize&, const GemmProblem::ProbSize&,
                                                            const GemmProblem::ProbType&) const {
    // The same pair for any two sizes, so the result cannot rank candidates.
    return {0, 0.0};
}
// Leaves the library's state untouched.
void GemmMasterLibrary::customer_init() {}
std::shared_ptr<GemvSolution> GemvMasterLibrary::findBestSolution(const GemvProblem& p, unsigned long) {
    return getDefaultSolution(p);
}
// Null for each problem, so a caller has to be ready to go on without a near solution.
std::shared_ptr<GemvSolution> GemvMasterLibrary::nearFindSolution(const GemvProblem&, unsigned long) { return nullptr; }
std::pair<int, double> GemvMasterLibrary::EuclideanDistance(const GemvProblem::ProbKeySize&,
                                                            const GemvProblem::ProbKeySize&,
                                                            const KernselGemvProblemType_&) const {
    // As for GEMM, the arguments are not looked at and the distance is 0.0.
    return {0, 0.0};
}
void GemvMasterLibrary::customer_init() {}
}  // namespace Kernsel
