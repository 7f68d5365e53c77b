/*
 * Supplies the out-of-line parts of the GEMM records: hash and equality functors for the two
 * lookup keys, constructors, and the text forms. A lookup goes by problem type first and by size
 * second, so each key has its own functor pair, and both functors of a pair read the same fields.
 * A solution holds its kernel descriptor through a shared pointer next to its own swizzle
 * parameters.
 */
#include "kernsel/gemm_records.h"

#include <utility>

#include "kernsel/hash_combine.h"

namespace Kernsel {

// Must cover no field that ProbTypeEqual ignores, or equal keys could hash apart and lookups would
// miss.
size_t GemmProblem::ProbTypeHash::operator()(const ProbType& t) const {
    return hash_fields(t.batched, t.transA, t.transB, t.dataTypeA, t.dataTypeB, t.dataTypeC, t.computeType,
                       t.useBeta);
}

bool GemmProblem::ProbTypeEqual::operator()(const ProbType& a, const ProbType& b) const {
    return a.batched == b.batched && a.transA == b.transA && a.transB == b.transB && a.dataTypeA == b.dataTypeA &&
           a.dataTypeB == b.dataTypeB && a.dataTypeC == b.dataTypeC && a.computeType == b.computeType &&
           a.useBeta == b.useBeta;
}

size_t GemmProblem::ProbSizeHash::operator()(const ProbSize& s) const {
    return hash_fields(s.M, s.N, s.batch, s.K);
}

bool GemmProblem::ProbSizeEqual::operator()(const ProbSize& a, const ProbSize& b) const {
    return a.M == b.M && a.N == b.N && a.batch == b.batch && a.K == b.K;
}

std::string GemmProblem::description() const { return "This is a gemm problem"; }

GemmKernelDesc::GemmKernelDesc(std::string name_, bool fullKernel_, int blockSize_, int tileM_, int tileN_,
                               int tileK_, int alignM_, int alignN_, int alignK_, zqblasLtSplitkType splitkType_,
                               zqblasLtKernelLanguage kernelLanguage_)
    : name(std::move(name_)),
      fullKernel(fullKernel_),
      blockSize(blockSize_),
      tileM(tileM_),
      tileN(tileN_),
      tileK(tileK_),
      alignM(alignM_),
      alignN(alignN_),
      alignK(alignK_),
      splitkType(splitkType_),
      kernelLanguage(kernelLanguage_) {}

// Swizzle 3, direction 0 and split 1 give "3_0_1".
std::string GemmBlockSwizzleParams::paramsName() const {
    return std::to_string(swizzle) + "_" + std::to_string(direction) + "_" + std::to_string(splitK);
}

// The braces fill GemmBlockSwizzleParams by position, so the order must follow its fields.
GemmSolution::GemmSolution(std::shared_ptr<GemmKernelDesc> desc, int swizzle, int direction, int splitK)
    : KernelSolution(std::move(desc), {swizzle, direction, splitK}) {}

std::string GemmSolution::description() const { return "This is a gemm solution"; }

}  // namespace Kernsel
