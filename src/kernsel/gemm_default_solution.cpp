// The fixed full kernel per element type of A that a GEMM problem falls back to.
#include <stdexcept>
#include <string>

#include "kernsel/gemm_master_library.h"
#include "kernsel/type_text.h"

namespace Kernsel {

namespace {

struct DefaultKernel {
    const char* baseName;
    int tileM;
    int tileN;
    int tileK;
};

// No row for the element type: nullptr baseName. A placeholder type is answered before.
DefaultKernel defaultKernelFor(tovaDataType_t a, zqblasComputeType_t compute) {
    switch (a) {
        case R_32F:
            return compute == ZQBLAS_COMPUTE_32F_FAST_TF32
                       ? DefaultKernel{"Zqk_tf32gemm_full_1m1n1k_xt", 256, 64, 32}
                       : DefaultKernel{"Zqk_sgemm_full_1m1n1k_xt", 256, 64, 32};
        case R_64F: return {"Zqk_dgemm_full_1m1n1k_xt", 256, 64, 32};
        case R_16F: return {"Zqk_hgemm_full_1m1n1k_256t", 256, 64, 64};
        case R_8I: return {"Zqk_i8gemm_full_128x128x64_1m1n1k_256t", 128, 128, 64};
        case C_32F: return {"Zqk_cgemm_full_1m1n1k_xt", 128, 32, 32};
        case C_64F: return {"Zqk_zgemm_full_1m1n1k_xt", 128, 32, 16};
        case R_16BF: return {"Zqk_bf16gemm_full_1m1n1k_256t", 256, 64, 64};
        default: return {nullptr, 0, 0, 0};
    }
}

std::shared_ptr<GemmSolution> placeholder() {
    auto desc = std::make_shared<GemmKernelDesc>("", true, 0, 64, 64, 64, 1, 1, 1, ZQBLASLT_SPLITK_NONE,
                                                 ZQBLASLT_KERNEL_LANGUAGE_MODULE);
    return std::make_shared<GemmSolution>(std::move(desc), 0, 0, 0);
}

}  // namespace

std::shared_ptr<GemmSolution> GemmMasterLibrary::getDefaultSolution(const GemmProblem& problem) const {
    // These devices have no full kernels in their module files.
    if (kelp_major_ == 15 || kelp_major_ == 16) return placeholder();

    const GemmProblem::ProbType& t = problem.probType;
    const std::string batchTag = t.batched ? "b" : "sb";
    // transA is named (and can fail) first.
    std::string opsTag = Operation2Str(t.transA);
    opsTag += Operation2Str(t.transB);
    const std::string aTag = DataType2Str(t.dataTypeA);
    const std::string cTag = DataType2Str(t.dataTypeC);
    const std::string computeTag = ComputeType2Str(t.computeType);
    if (t.dataTypeA == R_8F_E4M3) return placeholder();

    const DefaultKernel kernel = defaultKernelFor(t.dataTypeA, t.computeType);
    if (kernel.baseName == nullptr)
        throw std::runtime_error(
            concatenate("Kernsel::can not find default kernel, ", aTag, " ", cTag, " ", computeTag));

    const std::string betaTag = t.useBeta ? "1" : "0";
    const std::string suffix =
        aTag == "i8" ? concatenate(opsTag, "_", aTag, "_", cTag, "_", computeTag, "_", batchTag, "_", betaTag, "_0")
                     : concatenate(aTag, "_", cTag, "_", computeTag, "_", batchTag, "_", opsTag, "_", betaTag,
                                   "_256_", kernel.tileM, "x", kernel.tileN, "_0");
    auto desc = std::make_shared<GemmKernelDesc>(concatenate("zqblas__", kernel.baseName, "_", suffix), true, 256,
                                                 kernel.tileM, kernel.tileN, kernel.tileK, 1, 1, 1,
                                                 ZQBLASLT_SPLITK_NONE, ZQBLASLT_KERNEL_LANGUAGE_MODULE);
    return std::make_shared<GemmSolution>(std::move(desc), 0, 0, 0);
}

}  // namespace Kernsel
