// zqblasLtMatmulAlgoGetHeuristic: the library picks its kernels itself when the
// product runs, so the query validates its arguments and reports one algorithm
// for the layouts a matmul computes. The result records are neither written nor read.
#include <initializer_list>

#include "api/matmul_validation.h"
#include "common/log.h"
#include "common/status.h"
#include "context/matrix_layout.h"

zqblasStatus_t zqblaslt_matmul_algo_get_heuristic(zqblasLtHandle_t handle, zqblasLtMatmulDesc_t operationDesc,
                                                  zqblasLtMatrixLayout_t Adesc, zqblasLtMatrixLayout_t Bdesc,
                                                  zqblasLtMatrixLayout_t Cdesc, zqblasLtMatrixLayout_t Ddesc,
                                                  zqblasLtMatmulPreference_t preference, int requestedAlgoCount,
                                                  zqblasLtMatmulHeuristicResult_t[], int* returnAlgoCount)
{
    if (handle == nullptr) {
        ZQBLASLT_LOG(4, "invalid handle: %p\n", static_cast<void*>(handle));
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    }
    // The count is written through returnAlgoCount, so it is checked with the records.
    for (const void* p : {static_cast<const void*>(operationDesc), static_cast<const void*>(preference),
                          static_cast<const void*>(Adesc), static_cast<const void*>(Bdesc),
                          static_cast<const void*>(Cdesc), static_cast<const void*>(Ddesc),
                          static_cast<const void*>(returnAlgoCount)}) {
        if (p == nullptr) {
            ZQBLASLT_LOG(4, "invalid pointer: %p\n", p);
            return ZQBLAS_STATUS_INVALID_VALUE;
        }
    }
    if (requestedAlgoCount < 1) {
        ZQBLASLT_LOG(4, "invalid requested count: %d\n", requestedAlgoCount);
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // No algorithm computes the product of layouts that a matmul would refuse.
    if (const auto status = zqblaslt_check_layout_orders(*zqblaslt::impl(Adesc), *zqblaslt::impl(Bdesc),
                                                         *zqblaslt::impl(Cdesc), *zqblaslt::impl(Ddesc));
        status != ZQBLAS_STATUS_SUCCESS)
        return status;
    *returnAlgoCount = 1;
    return ZQBLAS_STATUS_SUCCESS;
}

extern "C" ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulAlgoGetHeuristic(
    zqblasLtHandle_t handle, zqblasLtMatmulDesc_t operationDesc, zqblasLtMatrixLayout_t Adesc,
    zqblasLtMatrixLayout_t Bdesc, zqblasLtMatrixLayout_t Cdesc, zqblasLtMatrixLayout_t Ddesc,
    zqblasLtMatmulPreference_t preference, int requestedAlgoCount,
    zqblasLtMatmulHeuristicResult_t heuristicResultsArray[], int* returnAlgoCount)
{
    return zqblaslt::guarded([&] {
        return zqblaslt_matmul_algo_get_heuristic(handle, operationDesc, Adesc, Bdesc, Cdesc, Ddesc, preference,
                                                  requestedAlgoCount, heuristicResultsArray, returnAlgoCount);
    });
}
