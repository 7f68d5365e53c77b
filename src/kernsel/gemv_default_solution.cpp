// The fixed GEMV kernel per problem type, and the alignment check of a chosen
// solution against a problem.
#include "common/log.h"
#include "kernsel/gemv_master_library.h"

namespace Kernsel {

std::shared_ptr<GemvSolution> GemvMasterLibrary::getDefaultSolution(const GemvProblem& problem) const {
    const char* name = nullptr;
    int blockSize = 256;
    switch (GetKernselGemvProblemType(problem.type)) {
        case fp32_n:
        case tf32_n: name = "sgemvn_kernel"; break;
        case fp32_t:
        case tf32_t: name = "sgemvt_kernel"; break;
        case fp16_n:
        case bf16_n:
            name = "b16gemvn_kernel";
            blockSize = 512;
            break;
        case fp16_t:
        case bf16_t: name = "b16gemvt_kernel"; break;
        default:
            ZQBLASLT_LOG(4, "gemv kernsel can not get default solution, return null!\n");
            return nullptr;
    }
    auto desc = std::make_shared<GemvKernelDesc>(name, blockSize, 64, 1, 1, ZQBLASLT_SPLITK_NONE,
                                                 ZQBLASLT_KERNEL_LANGUAGE_BUILTIN);
    return std::make_shared<GemvSolution>(std::move(desc), 0);
}

bool kernsel_gemv_check_align(const GemvProblem& problem, const std::shared_ptr<GemvSolution>& solution) {
    if (!solution) {
        ZQBLASLT_LOG(2, "Gemv kernsel: align check, solution is null\n");
        return false;
    }
    const GemvKernelDesc& d = *solution->kernelDesc;
    // Plain variables, not a structured binding: the lambdas below capture them.
    const int32_t M = problem.size.M, N = problem.size.N, batch = problem.size.batch;
    // A width below 1 suits no problem (and must not be divided by).
    auto multiple = [](int64_t value, int64_t width) { return width >= 1 && value % width == 0; };
    const bool tile = multiple(M, d.aVecSize) && multiple(N, d.xVecSize);
    ZQBLASLT_LOG(1, "Gemv kernsel: align check, tile check %s\n", tile ? "OK" : "FAILED");

    // Strides matter only when consecutive batch members are addressed by them.
    auto batchOk = [&](int64_t stride, int64_t width) {
        return batch == 1 || problem.type.batched || (batch >= 2 && multiple(stride, width));
    };
    const int64_t alignA = problem.type.trans != ZQBLAS_OP_N ? d.xVecSize : d.aVecSize;
    const bool a = multiple(problem.lda, alignA) && multiple(problem.shiftA, alignA) && batchOk(problem.strideA, alignA);
    ZQBLASLT_LOG(1, "Gemv kernsel: align check, a address check %s\n", a ? "OK" : "FAILED");

    const bool x = multiple(problem.shiftX, d.xVecSize) && batchOk(problem.strideX, d.xVecSize);
    ZQBLASLT_LOG(1, "Gemv kernsel: align check, x address check %s\n", x ? "OK" : "FAILED");
    return tile && a && x;
}

}  // namespace Kernsel
