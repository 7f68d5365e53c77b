// GEMV selection records: the problem (filed under one of 18 problem-type
// numbers, with an (M, N, batch) size key), the shared kernel descriptor and
// the solution handed to callers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <zqblasLt.h>

#include "kernsel/solution_library.h"

namespace Kernsel {

enum KernselGemvProblemType_ : int32_t {
    fp32_n = 0,
    fp32_t = 1,
    tf32_n = 2,
    tf32_t = 3,
    fp64_n = 4,
    fp64_t = 5,
    fp32c_n = 6,
    fp32c_t = 7,
    fp32c_c = 8,
    fp64c_n = 9,
    fp64c_t = 10,
    fp64c_c = 11,
    fp16_n = 12,
    fp16_t = 13,
    bf16_n = 14,
    bf16_t = 15,
    i8_n = 16,
    i8_t = 17,
};
inline constexpr int kGemvProblemTypeCount = 18;

class GemvProblem : public Problem {
public:
    struct ProbType {
        bool batched;
        zqblasOperation_t trans;
        tovaDataType_t dataTypeA;
        tovaDataType_t dataTypeX;
        tovaDataType_t dataTypeY;
        zqblasComputeType_t computeType;
    };
    struct ProbKeySize {
        int32_t M;  // length of y
        int32_t N;  // length of x, the dimension a split-k kernel splits
        int32_t batch;
    };
    struct ProbKeySizeHash {
        size_t operator()(const ProbKeySize& s) const;
    };
    struct ProbKeySizeEqual {
        bool operator()(const ProbKeySize& a, const ProbKeySize& b) const;
    };

    std::string description() const override;

    ProbType type;
    ProbKeySize size;
    int32_t lda;
    int32_t incx;
    int32_t incy;
    int64_t shiftA;
    int64_t shiftX;
    int64_t shiftY;
    int64_t strideA;
    int64_t strideX;
    int64_t strideY;
};

// Throws std::runtime_error for an element type without a GEMV problem type.
KernselGemvProblemType_ GetKernselGemvProblemType(const GemvProblem::ProbType& type);

struct GemvKernelDesc {
    GemvKernelDesc(std::string name, int blockSize, int tileM, int aVecSize, int xVecSize,
                   zqblasLtSplitkType splitkType, zqblasLtKernelLanguage kernelLanguage);

    std::string name;
    int blockSize;
    int tileM;
    int aVecSize;
    int xVecSize;
    zqblasLtSplitkType splitkType;
    zqblasLtKernelLanguage kernelLanguage;
};

struct GemvBlockSwizzleParams {
    int32_t splitkNum;  // 0 or 1: no split
    std::string paramsName() const;
};

class GemvSolution : public KernelSolution<GemvKernelDesc, GemvBlockSwizzleParams> {
public:
    using KernelSolution::KernelSolution;
    GemvSolution(std::shared_ptr<GemvKernelDesc> desc, int splitkNum);

    std::string description() const override;
};

}  // namespace Kernsel
