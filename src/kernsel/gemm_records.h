// GEMM selection records: the problem (type and size keys), the kernel
// descriptor that many solutions share, and the solution handed to callers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <zqblasLt.h>

#include "kernsel/solution_library.h"

namespace Kernsel {

class GemmProblem : public Problem {
public:
    struct ProbType {
        bool batched;
        zqblasOperation_t transA;
        zqblasOperation_t transB;
        tovaDataType_t dataTypeA;
        tovaDataType_t dataTypeB;
        tovaDataType_t dataTypeC;
        zqblasComputeType_t computeType;
        bool useBeta;
    };
    struct ProbSize {
        int32_t M;
        int32_t N;
        int32_t batch;
        int32_t K;
    };
    struct ProbTypeHash {
        size_t operator()(const ProbType& t) const;
    };
    struct ProbTypeEqual {
        bool operator()(const ProbType& a, const ProbType& b) const;
    };
    struct ProbSizeHash {
        size_t operator()(const ProbSize& s) const;
    };
    struct ProbSizeEqual {
        bool operator()(const ProbSize& a, const ProbSize& b) const;
    };

    std::string description() const override;

    ProbType probType;
    ProbSize probSize;
};

struct GemmKernelDesc {
    GemmKernelDesc(std::string name, bool fullKernel, int blockSize, int tileM, int tileN, int tileK, int alignM,
                   int alignN, int alignK, zqblasLtSplitkType splitkType,
                   zqblasLtKernelLanguage kernelLanguage = ZQBLASLT_KERNEL_LANGUAGE_MODULE);

    std::string name;
    bool fullKernel;
    int blockSize;
    int tileM;
    int tileN;
    int tileK;
    int alignM;
    int alignN;
    int alignK;
    zqblasLtSplitkType splitkType;
    zqblasLtKernelLanguage kernelLanguage;
};

struct GemmBlockSwizzleParams {
    int32_t swizzle;    // log2 of the block tiles in one swizzle group
    int32_t direction;  // 0: swizzle along M, otherwise along N
    int32_t splitK;     // slices along K for split-k kernels
    std::string paramsName() const;
};

class GemmSolution : public KernelSolution<GemmKernelDesc, GemmBlockSwizzleParams> {
public:
    using KernelSolution::KernelSolution;
    GemmSolution(std::shared_ptr<GemmKernelDesc> desc, int swizzle, int direction, int splitK);

    std::string description() const override;
    std::string kernelName() const { return kernelDesc->name; }
};

}  // namespace Kernsel
