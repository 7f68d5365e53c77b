// The grouped batched GEMM entries; an exception below them becomes their
// status (a thrown status passes, allocation failure 11, anything else 14).
#include "common/status.h"
#include "context/handle.h"
#include "grouped/grouped_entries.h"

extern "C" {

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtSgemmGroupedBatched(
    zqblasLtHandle_t handle, const zqblasOperation_t transa[], const zqblasOperation_t transb[], const int m[],
    const int n[], const int k[], const float alpha[], const float* const A[], const int lda[],
    const float* const B[], const int ldb[], const float beta[], float* const C[], const int ldc[], int groupCount,
    const int groupSize[])
{
    return zqblaslt::guarded([&] {
        const zqblasLtCall call(handle);
        return zqblas::zqblas_gemm_grouped_batched_impl<float>(handle, transa, transb, m, n, k, alpha, A, lda, B, ldb,
                                                               beta, C, ldc, groupCount, groupSize);
    });
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtDgemmGroupedBatched(
    zqblasLtHandle_t handle, const zqblasOperation_t transa[], const zqblasOperation_t transb[], const int m[],
    const int n[], const int k[], const double alpha[], const double* const A[], const int lda[],
    const double* const B[], const int ldb[], const double beta[], double* const C[], const int ldc[],
    int groupCount, const int groupSize[])
{
    return zqblaslt::guarded([&] {
        const zqblasLtCall call(handle);
        return zqblas::zqblas_gemm_grouped_batched_impl<double>(handle, transa, transb, m, n, k, alpha, A, lda, B,
                                                                ldb, beta, C, ldc, groupCount, groupSize);
    });
}

ZQBLASLT_EXPORT zqblasStatus_t zqblasLtGemmGroupedBatchedEx(
    zqblasLtHandle_t handle, const zqblasOperation_t transa[], const zqblasOperation_t transb[], const int m[],
    const int n[], const int k[], const void* alpha, const void* const A[], tovaDataType_t Atype, const int lda[],
    const void* const B[], tovaDataType_t Btype, const int ldb[], const void* beta, void* const C[],
    tovaDataType_t Ctype, const int ldc[], int groupCount, const int groupSize[], zqblasComputeType_t computeType)
{
    return zqblaslt::guarded([&] {
        const zqblasLtCall call(handle);
        return zqblas::run_grouped_ex(handle,
                                      {transa, transb, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc, groupCount,
                                       groupSize, computeType},
                                      {Atype, Btype, Ctype});
    });
}

ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_for_zqblas_gemm_grouped_batched(
    zqblasLtHandle_t handle, const zqblasOperation_t transa[], const zqblasOperation_t transb[], const int m[],
    const int n[], const int k[], const void* alpha, const void* const A[], const int lda[], const void* const B[],
    const int ldb[], const void* beta, void* const C[], const int ldc[], int groupCount, const int groupSize[],
    zqblasComputeType_t computeType, char typeAB, char typeC, char typeCompute)
{
    return zqblaslt::guarded([&] {
        const zqblasLtCall call(handle);
        return zqblas::run_sibling_grouped(handle,
                                           {transa, transb, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc, groupCount,
                                            groupSize, computeType},
                                           typeAB, typeC, typeCompute);
    });
}

}  // extern "C"
