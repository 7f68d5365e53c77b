#include "kernsel/gemv_records.h"

#include <stdexcept>
#include <utility>

#include "kernsel/hash_combine.h"
#include "kernsel/type_text.h"

namespace Kernsel {

size_t GemvProblem::ProbKeySizeHash::operator()(const ProbKeySize& s) const {
    return hash_fields(s.M, s.N, s.batch);
}

bool GemvProblem::ProbKeySizeEqual::operator()(const ProbKeySize& a, const ProbKeySize& b) const {
    return a.M == b.M && a.N == b.N && a.batch == b.batch;
}

std::string GemvProblem::description() const { return "This is a gemv problem"; }

KernselGemvProblemType_ GetKernselGemvProblemType(const GemvProblem::ProbType& t) {
    const bool n = t.trans == ZQBLAS_OP_N;
    const bool transposed = t.trans == ZQBLAS_OP_T;  // complex types tell T from C
    switch (t.dataTypeA) {
        case R_32F:
            if (t.computeType == ZQBLAS_COMPUTE_32F_FAST_TF32) return n ? tf32_n : tf32_t;
            return n ? fp32_n : fp32_t;
        case R_64F: return n ? fp64_n : fp64_t;
        case R_16F: return n ? fp16_n : fp16_t;
        case R_8I: return n ? i8_n : i8_t;
        case C_32F: return n ? fp32c_n : transposed ? fp32c_t : fp32c_c;
        case C_64F: return n ? fp64c_n : transposed ? fp64c_t : fp64c_c;
        case R_16BF: return n ? bf16_n : bf16_t;
        default: break;
    }
    throw std::runtime_error(concatenate("Kernsel gemv::can not convert KernselGemvProblemType, ",
                                         static_cast<int>(t.trans), " ", static_cast<int>(t.dataTypeA), " ",
                                         static_cast<int>(t.computeType)));
}

GemvKernelDesc::GemvKernelDesc(std::string name_, int blockSize_, int tileM_, int aVecSize_, int xVecSize_,
                               zqblasLtSplitkType splitkType_, zqblasLtKernelLanguage kernelLanguage_)
    : name(std::move(name_)),
      blockSize(blockSize_),
      tileM(tileM_),
      aVecSize(aVecSize_),
      xVecSize(xVecSize_),
      splitkType(splitkType_),
      kernelLanguage(kernelLanguage_) {}

std::string GemvBlockSwizzleParams::paramsName() const { return std::to_string(splitkNum); }

GemvSolution::GemvSolution(std::shared_ptr<GemvKernelDesc> desc, int splitkNum)
    : KernelSolution(std::move(desc), {splitkNum}) {}

std::string GemvSolution::description() const { return "This is a gemv solution"; }

}  // namespace Kernsel
