// Algorithm-record and heuristics-cache functions of the public interface: the
// library chooses its kernels itself, so each answers at once that it is not
// supported, touching none of its arguments.
#include <zqblasLt.h>

extern "C" {

// The caller's variable keeps whatever it held before, so the status has to be tested before the
// capacity is read.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtHeuristicsCacheGetCapacity(size_t*)
{
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

// The requested capacity is dropped: nothing is stored that zqblasLtHeuristicsCacheGetCapacity
// could report later.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtHeuristicsCacheSetCapacity(size_t)
{
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

// Neither the id array nor the count is written, not even a count of 0, so a loop over the count
// must depend on the status.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulAlgoGetIds(zqblasLtHandle_t, zqblasComputeType_t, tovaDataType_t,
                                                        tovaDataType_t, tovaDataType_t, tovaDataType_t,
                                                        tovaDataType_t, int, int[], int*)
{
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

// The record stays as the caller passed it; if it was uninitialised, it still is after this call.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulAlgoInit(zqblasLtHandle_t, zqblasComputeType_t, tovaDataType_t,
                                                      tovaDataType_t, tovaDataType_t, tovaDataType_t, tovaDataType_t,
                                                      int, zqblasLtMatmulAlgo_t*)
{
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

// The answer is the same for every descriptor, layout and record, so it tells nothing about
// whether an algorithm fits the product. The heuristic result is not filled in.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulAlgoCheck(zqblasLtHandle_t, zqblasLtMatmulDesc_t, zqblasLtMatrixLayout_t,
                                                       zqblasLtMatrixLayout_t, zqblasLtMatrixLayout_t,
                                                       zqblasLtMatrixLayout_t, const zqblasLtMatmulAlgo_t*,
                                                       zqblasLtMatmulHeuristicResult_t*)
{
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

// A call made only to learn the attribute's size gets this status too, and the size is not
// written.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulAlgoCapGetAttribute(const zqblasLtMatmulAlgo_t*,
                                                                 zqblasLtMatmulAlgoCapAttributes_t, void*, size_t,
                                                                 size_t*)
{
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

// The record does not change, so a setting passed here has no effect on it.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulAlgoConfigSetAttribute(zqblasLtMatmulAlgo_t*,
                                                                    zqblasLtMatmulAlgoConfigAttributes_t, const void*,
                                                                    size_t)
{
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

// Neither the value buffer nor the written size is set, whatever buffer size is passed.
ZQBLASLT_EXPORT zqblasStatus_t zqblasLtMatmulAlgoConfigGetAttribute(const zqblasLtMatmulAlgo_t*,
                                                                    zqblasLtMatmulAlgoConfigAttributes_t, void*,
                                                                    size_t, size_t*)
{
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

}  // extern "C"
