// The fixed full kernel per element type of A that a GEMM problem falls back to.
#include <stdexcept>
#include <string>

#include <zq_gemm_kernel_name.h>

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
    // transA is named (and can fail) first.
    const std::string opA = Operation2Str(t.transA);
    const std::string opB = Operation2Str(t.transB);
    zqname::TypeTags tags{DataType2Str(t.dataTypeA), DataType2Str(t.dataTypeC), ComputeType2Str(t.computeType)};
    if (t.dataTypeA == R_8F_E4M3) return placeholder();

    const DefaultKernel kernel = defaultKernelFor(t.dataTypeA, t.computeType);
    if (kernel.baseName == nullptr)
        throw std::runtime_error(
            concatenate("Kernsel::can not find default kernel, ", tags.a, " ", tags.c, " ", tags.compute));

    const std::string name =
        tags.a == "i8"
            ? zqname::GemmInt8FullKernelName{kernel.baseName, opA[0], opB[0], std::move(tags), t.batched, t.useBeta}
                  .compose()
            : zqname::GemmTableFullKernelName{kernel.baseName, std::move(tags), t.batched, opA[0], opB[0], t.useBeta,
                                              {256, kernel.tileM, kernel.tileN}}
                  .compose();
    auto desc = std::make_shared<GemmKernelDesc>(name, true, 256, kernel.tileM, kernel.tileN, kernel.tileK, 1, 1, 1,
                                                 ZQBLASLT_SPLITK_NONE, ZQBLASLT_KERNEL_LANGUAGE_MODULE);
    return std::make_shared<GemmSolution>(std::move(desc), 0, 0, 0);
}

}  // namespace Kernsel
