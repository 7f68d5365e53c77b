// The records of the fusion tuning data: a fused kernel, the solution a lookup
// answers, the key of a tuning set and the key of a problem inside a set, and
// the set-name tables that the built-in tables and the user file share. The
// sets themselves are listed once, in kFusionCatalogue, which the table
// generator and the tables' loader both read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <zqblasLt.h>

namespace zqblaslt::fuse_tune {

struct CommFuseKernelDesc {
    int32_t blockSize = 0;
    int32_t tileM = 0;
    int32_t tileN = 0;
    int32_t tileK = 0;
    int32_t alignM = 0;
    int32_t alignN = 0;
    int32_t alignK = 0;
    int32_t splitkType = 0;
    std::string baseName;
    bool normalMode = false;
    std::string kernelName;

    CommFuseKernelDesc() = default;
    // The kernel name comes before the base name here, unlike the field order.
    CommFuseKernelDesc(int32_t blockSize_, int32_t tileM_, int32_t tileN_, int32_t tileK_, int32_t alignM_,
                       int32_t alignN_, int32_t alignK_, int32_t splitkType_, bool normalMode_,
                       const std::string& kernelName_, const std::string& baseName_)
        : blockSize(blockSize_), tileM(tileM_), tileN(tileN_), tileK(tileK_), alignM(alignM_), alignN(alignN_),
          alignK(alignK_), splitkType(splitkType_), baseName(baseName_), normalMode(normalMode_),
          kernelName(kernelName_)
    {
    }
};

// What a lookup answers. The default record (a miss) has tuneParams {0, 0, 0, 1}
// and valid false. tuneParams[1]: reduce-scatter grid swap; [3]: all-gather
// copy chunks; [0] and [2] are carried only.
struct CommFuseKernelDescSolution : CommFuseKernelDesc {
    std::array<int32_t, 4> tuneParams{0, 0, 0, 1};
    bool valid = false;
};

struct CommFuseSetKind {
    int32_t commType = 0;
    tovaDataType_t abType = R_16BF;
    tovaDataType_t cType = R_16BF;
    zqblasComputeType_t computeType = ZQBLAS_COMPUTE_32F;
    zqblasOperation_t transA = ZQBLAS_OP_N;
    zqblasOperation_t transB = ZQBLAS_OP_N;
    bool batched = false;
    bool useBeta = false;
};

struct CommFuseSetKindHash {
    size_t operator()(const CommFuseSetKind& k) const;
};
struct CommFuseSetKindEqual {
    bool operator()(const CommFuseSetKind& a, const CommFuseSetKind& b) const;
};

struct CommFuseProblemSizeDesc {
    int32_t M = 0;
    int32_t N = 0;
    int32_t batch = 0;
    int32_t K = 0;
    int32_t rankNum = 0;
    std::string tag;  // takes no part in hashing, equality or order
    std::tuple<int, int, int, int, int> orderKey{0, 0, 0, 0, 0};

    CommFuseProblemSizeDesc() = default;
    CommFuseProblemSizeDesc(int32_t m, int32_t n, int32_t b, int32_t k, int32_t ranks)
        : M(m), N(n), batch(b), K(k), rankNum(ranks), orderKey(m, n, b, k, ranks)
    {
    }
};

struct CommFuseProblemSizeDescHash {
    size_t operator()(const CommFuseProblemSizeDesc& s) const;
};
struct CommFuseProblemSizeDescEqual {
    bool operator()(const CommFuseProblemSizeDesc& a, const CommFuseProblemSizeDesc& b) const;
};

struct GemmCommFuseProblem {
    CommFuseSetKind kind;
    CommFuseProblemSizeDesc size;
};

// One problem entry of the user file.
struct CommFuseProblemSolution {
    CommFuseProblemSizeDesc size;
    int32_t kernelIndex = 0;
    std::array<int32_t, 4> tuneParams{0, 0, 0, 0};
    float metric = 0.0f;

    bool operator<(const CommFuseProblemSolution& other) const { return size.orderKey < other.size.orderKey; }
};

using KernelListMap =
    std::unordered_map<CommFuseSetKind, std::vector<CommFuseKernelDesc>, CommFuseSetKindHash, CommFuseSetKindEqual>;
using SolutionsOfSet = std::unordered_map<CommFuseProblemSizeDesc, CommFuseKernelDescSolution,
                                          CommFuseProblemSizeDescHash, CommFuseProblemSizeDescEqual>;
using SolutionMap = std::unordered_map<CommFuseSetKind, SolutionsOfSet, CommFuseSetKindHash, CommFuseSetKindEqual>;

// (communication type, element type, transA, transB, 1).
struct CommFuseProbKind {
    int32_t commType = 0;
    int32_t elemType = 0;
    int32_t transA = 0;
    int32_t transB = 0;
    int32_t one = 1;
};

}  // namespace zqblaslt::fuse_tune

namespace Kernsel {

// The tuning sets in load order: the set name (as the built-in tables and the
// user file name it) and its key.
struct FusionCatalogueEntry {
    const char* name;
    zqblaslt::fuse_tune::CommFuseSetKind kind;
};

inline constexpr zqblaslt::fuse_tune::CommFuseSetKind fusionSetKind(int32_t commType, zqblasOperation_t transA) {
    return {commType, R_16BF, R_16BF, ZQBLAS_COMPUTE_32F, transA, ZQBLAS_OP_N, false, false};
}

inline constexpr std::array<FusionCatalogueEntry, 3> kFusionCatalogue = {{
    {"fuse_ag_bf16_bf16_fp32_nn_0_0", fusionSetKind(2, ZQBLAS_OP_N)},
    {"fuse_ag_bf16_bf16_fp32_tn_0_0", fusionSetKind(2, ZQBLAS_OP_T)},
    {"fuse_rs_bf16_bf16_fp32_tn_0_0", fusionSetKind(1, ZQBLAS_OP_T)},
}};

}  // namespace Kernsel

namespace zqblaslt::fuse_tune {

namespace common {

inline constexpr CommFuseSetKind fuse_ag_bf16_bf16_fp32_nn_0_0 = Kernsel::kFusionCatalogue[0].kind;
inline constexpr CommFuseSetKind fuse_ag_bf16_bf16_fp32_tn_0_0 = Kernsel::kFusionCatalogue[1].kind;
inline constexpr CommFuseSetKind fuse_rs_bf16_bf16_fp32_tn_0_0 = Kernsel::kFusionCatalogue[2].kind;

extern const std::unordered_map<std::string, CommFuseSetKind> candidate_tune_kinds;
extern const std::unordered_map<CommFuseSetKind, std::string, CommFuseSetKindHash, CommFuseSetKindEqual>
    candidate_tune_str;
extern const std::vector<CommFuseSetKind> fuse_type_seq;

}  // namespace common

extern const CommFuseProbKind fuse_ag_bf16_0_0_1;
extern const CommFuseProbKind fuse_ag_bf16_1_0_1;
extern const CommFuseProbKind fuse_rs_bf16_1_0_1;
extern const std::unordered_map<CommFuseSetKind, CommFuseProbKind, CommFuseSetKindHash, CommFuseSetKindEqual>
    candidate_tune_types;

}  // namespace zqblaslt::fuse_tune
