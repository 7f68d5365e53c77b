// The built-in grouped GEMM for 16-bit A and B: the launcher flattens a grouped
// request into group, problem and tile records in handle workspace and starts
// one launch whose blocks walk the 64 x 64 output tiles of every product. It
// needs no module file; nothing in the library calls it (it is exported for
// users). Instances: ZQ_GROUPED_B16_INSTANCES.
#pragma once

#include <cstdint>

#include <zqblasLt.h>

struct zqblasLtContext;

namespace zqblas {

// The grouped driver's 17 arguments, already checked as the driver checks
// them. alpha and beta: one TCompute per group in host memory; computeType is
// not read. Problems and tiles are counted in 64 bits. 0;
// ZQBLAS_STATUS_INVALID_VALUE when the group sizes add up beyond the 32-bit
// problem numbers of the descriptor; ZQBLAS_STATUS_ALLOC_FAILED when the
// workspace cannot hold the descriptor (nothing is enqueued for either); the
// mapped runtime error when the descriptor's copy or the launch is refused.
template <class TAB, class TC, class TCompute>
ZQBLASLT_EXPORT zqblasStatus_t b16GemmGroupedBatched(zqblasLtContext* handle, const zqblasOperation_t* transA,
                                                     const zqblasOperation_t* transB, const int* m, const int* n,
                                                     const int* k, const void* alpha, const void* const* A,
                                                     const int* lda, const void* const* B, const int* ldb,
                                                     const void* beta, void* const* C, const int* ldc,
                                                     int groupCount, const int* groupSize,
                                                     zqblasComputeType_t computeType);

namespace gemmGrouped {

// The descriptor's records, back to back: groupCount group records, one
// problem record per product, one tile record per 64 x 64 output tile. Tile
// numbers are 64-bit: a request's tiles may outnumber the 32-bit range.
#pragma pack(push, 1)
template <class TCompute>
struct GroupParam {
    int32_t transA, transB, m, n, k, lda, ldb, ldc;
    TCompute alpha, beta;
};
struct GemmParam {
    int32_t group;
    int32_t problem;
    int64_t firstTile;
};
struct TileParam {
    int32_t problem;
};
#pragma pack(pop)
static_assert(sizeof(GroupParam<float>) == 40 && sizeof(GemmParam) == 16 && sizeof(TileParam) == 4);

inline constexpr unsigned kGroupedBlocks = 208;
inline constexpr unsigned kGroupedThreads = 256;
inline constexpr int kTile = 64;

}  // namespace gemmGrouped
}  // namespace zqblas
