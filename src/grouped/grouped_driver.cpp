#include "grouped/grouped_gemm.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "common/log.h"
#include "common/status.h"
#include "common/type_catalog.h"
#include "context/handle.h"
#include "gemm/gemmex.h"
#include "grouped/assemble_eligibility.h"
#include "grouped/assemble_launch.h"
#include "grouped/grouped_instances.h"

namespace zqblas {
namespace {

template <class T>
constexpr bool kSixteenBit = std::is_same_v<T, __half> || std::is_same_v<T, __tova_bfloat16>;

bool validOp(zqblasOperation_t op) { return static_cast<unsigned>(op) <= 2u; }

// The request's checks in their fixed order; the first failing group and test
// decide, and later groups are not read.
zqblasStatus_t checkGroups(const zqblasOperation_t* transA, const zqblasOperation_t* transB, const int* m,
                           const int* n, const int* k, const int* lda, const int* ldb, const int* ldc,
                           int groupCount, const int* groupSize)
{
    int64_t problems = 0;
    for (int i = 0; i < groupCount; ++i) {
        if (m[i] < 0 || n[i] < 0 || k[i] < 0 || groupSize[i] < 0)
            return ZQBLAS_STATUS_INVALID_VALUE;
        if (!validOp(transA[i]) || !validOp(transB[i]))
            return ZQBLAS_STATUS_INVALID_VALUE;
        const int rowsA = transA[i] == ZQBLAS_OP_N ? m[i] : k[i];
        const int rowsB = transB[i] == ZQBLAS_OP_N ? k[i] : n[i];
        if (lda[i] < std::max(1, rowsA) || ldb[i] < std::max(1, rowsB) || ldc[i] < std::max(1, m[i]))
            return ZQBLAS_STATUS_INVALID_VALUE;
        // The pointer arrays are walked with a 32-bit offset.
        problems += groupSize[i];
        if (problems > INT32_MAX)
            return ZQBLAS_STATUS_INVALID_VALUE;
    }
    return ZQBLAS_STATUS_SUCCESS;
}

}  // namespace

zqblasStatus_t check_grouped_arguments(const zqblasOperation_t* transA, const zqblasOperation_t* transB,
                                       const int* m, const int* n, const int* k, const void* alpha, const int* lda,
                                       const int* ldb, const void* beta, const int* ldc, int groupCount,
                                       const int* groupSize, const void* const* A, const void* const* B,
                                       void* const* C)
{
    if (transA == nullptr || transB == nullptr || m == nullptr || n == nullptr || k == nullptr || alpha == nullptr ||
        lda == nullptr || ldb == nullptr || beta == nullptr || ldc == nullptr || groupSize == nullptr ||
        groupCount < 0)
        return ZQBLAS_STATUS_INVALID_VALUE;
    if (groupCount > 0)
        if (const zqblasStatus_t s = checkGroups(transA, transB, m, n, k, lda, ldb, ldc, groupCount, groupSize))
            return s;
    return A == nullptr || B == nullptr || C == nullptr ? ZQBLAS_STATUS_INVALID_VALUE : ZQBLAS_STATUS_SUCCESS;
}

template <class TAB, class TC, class TCompute>
zqblasStatus_t zqblasMultiStreamGemmGroupedBatched(zqblasLtContext* handle, const zqblasOperation_t* transA,
                                                   const zqblasOperation_t* transB, const int* m, const int* n,
                                                   const int* k, const void* alpha, const void* const* A,
                                                   const int* lda, const void* const* B, const int* ldb,
                                                   const void* beta, void* const* C, const int* ldc, int groupCount,
                                                   const int* groupSize, zqblasComputeType_t computeType)
{
    using zqblaslt::types::code_of;
    ZQBLASLT_LOG(2, "UseSingleStream\n");
    zqblasStatus_t first = ZQBLAS_STATUS_SUCCESS;
    int32_t p = 0;
    for (int i = 0; i < groupCount; ++i) {
        // Every group runs; a group that was not computed must not be reported
        // as computed, so the first failure is the request's answer.
        const zqblasStatus_t s = zqblaslt::guarded([&] {
            return zqblaslt::gemm_batched_ex(handle, transA[i], transB[i], m[i], n[i], k[i],
                                             static_cast<const TCompute*>(alpha) + i, A + p, code_of<TAB>, lda[i],
                                             B + p, code_of<TAB>, ldb[i], static_cast<const TCompute*>(beta) + i,
                                             C + p, code_of<TC>, ldc[i], groupSize[i], computeType,
                                             ZQBLAS_GEMM_DEFAULT);
        });
        if (first == ZQBLAS_STATUS_SUCCESS)
            first = s;
        p += groupSize[i];
    }
    return first;
}

template <class TAB, class TC, class TCompute>
zqblasStatus_t zqblaslt_gemm_grouped_batched_template(zqblasLtContext* handle, const zqblasOperation_t* transA,
                                                      const zqblasOperation_t* transB, const int* m, const int* n,
                                                      const int* k, const void* alpha, const void* const* A,
                                                      const int* lda, const void* const* B, const int* ldb,
                                                      const void* beta, void* const* C, const int* ldc,
                                                      int groupCount, const int* groupSize,
                                                      zqblasComputeType_t computeType)
{
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    if (handle->is_size_query)
        return ZQBLAS_STATUS_SUCCESS;
    if (const zqblasStatus_t s = check_grouped_arguments(transA, transB, m, n, k, alpha, lda, ldb, beta, ldc,
                                                         groupCount, groupSize, A, B, C))
        return s;
    if (groupCount == 0)
        return ZQBLAS_STATUS_SUCCESS;

    if constexpr (kSixteenBit<TAB>) {
        if (gemmGrouped::canUseAssembleKernel<TCompute>(transA, transB, m, n, k, alpha, lda, ldb, beta, ldc,
                                                        groupCount, groupSize)) {
            ZQBLASLT_LOG(2, "zqBlas may use assembly kernels for the GroupedBatchedGemm.\n");
            gemmGrouped::zqblas_print_gemm_grouped_batched_assemble_params<TAB, TC, TCompute>(
                transA, transB, m, n, k, alpha, lda, ldb, beta, ldc, groupCount, groupSize, computeType);
            const TCompute* a = static_cast<const TCompute*>(alpha);
            const TCompute* b = static_cast<const TCompute*>(beta);
            if (gemmGrouped::GemmGroupedUseAssembleKernel<TAB, TC, TCompute>(handle, transA[0], transB[0], m[0], n,
                                                                             k, a[0], A, lda[0], B, ldb[0], b[0], C,
                                                                             ldc[0], groupCount))
                return ZQBLAS_STATUS_SUCCESS;
        }
    }
    return zqblasMultiStreamGemmGroupedBatched<TAB, TC, TCompute>(handle, transA, transB, m, n, k, alpha, A, lda, B,
                                                                  ldb, beta, C, ldc, groupCount, groupSize,
                                                                  computeType);
}

template <class TAB, class TC>
bool zqblasUseMultiStreamGemmGroupedBatched(const zqblasOperation_t* transA, const zqblasOperation_t* transB,
                                            const int* m, const int* n, const int* k, const int* lda, const int* ldb,
                                            const int* ldc, int groupCount)
{
    struct Multiples {
        int m, n, k;
    };
    const auto transposed = [](zqblasOperation_t op) { return op != ZQBLAS_OP_N; };  // OP_C reads as OP_T
    for (int i = 0; i < groupCount; ++i) {
        const bool ta = transposed(transA[i]);
        const bool tb = transposed(transB[i]);
        const Multiples need = !ta && !tb ? Multiples{2, 1, 4}
                             : !ta && tb  ? Multiples{4, 4, 1}
                             : ta && !tb  ? Multiples{2, 1, 8}
                                          : Multiples{2, 2, 4};
        if (m[i] % need.m != 0 || n[i] % need.n != 0 || k[i] % need.k != 0)
            return false;
        if (lda[i] % 2 != 0 || ldb[i] % 2 != 0)
            return false;
        if (kSixteenBit<TC> && ldc[i] % 2 != 0)
            return false;
    }
    return true;
}

#define ZQ_GROUPED_DRIVER_ARGS                                                                                       \
    zqblasLtContext*, const zqblasOperation_t*, const zqblasOperation_t*, const int*, const int*, const int*,        \
        const void*, const void* const*, const int*, const void* const*, const int*, const void*, void* const*,     \
        const int*, int, const int*, zqblasComputeType_t
#define ZQ_GROUPED_DRIVER_INSTANCE(TAB, TC, TCompute)                                                                \
    template zqblasStatus_t zqblaslt_gemm_grouped_batched_template<TAB, TC, TCompute>(ZQ_GROUPED_DRIVER_ARGS);      \
    template zqblasStatus_t zqblasMultiStreamGemmGroupedBatched<TAB, TC, TCompute>(ZQ_GROUPED_DRIVER_ARGS);
ZQ_GROUPED_GEMM_INSTANCES(ZQ_GROUPED_DRIVER_INSTANCE)
#undef ZQ_GROUPED_DRIVER_INSTANCE
#undef ZQ_GROUPED_DRIVER_ARGS

// One instance per (A, C) pair of the 16-bit rows.
#define ZQ_GROUPED_PREDICATE_INSTANCE(TAB, TC)                                                                      \
    template bool zqblasUseMultiStreamGemmGroupedBatched<TAB, TC>(const zqblasOperation_t*, const zqblasOperation_t*, \
                                                                  const int*, const int*, const int*, const int*,    \
                                                                  const int*, const int*, int);
ZQ_GROUPED_PREDICATE_INSTANCE(__half, __half)
ZQ_GROUPED_PREDICATE_INSTANCE(__half, float)
ZQ_GROUPED_PREDICATE_INSTANCE(__tova_bfloat16, __tova_bfloat16)
ZQ_GROUPED_PREDICATE_INSTANCE(__tova_bfloat16, float)
#undef ZQ_GROUPED_PREDICATE_INSTANCE

}  // namespace zqblas
