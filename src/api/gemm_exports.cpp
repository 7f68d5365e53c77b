// The exported typed and GemmEx GEMM entries: each hands its arguments to the
// GEMM front unchanged (the batched GemmEx entries as one product record) and
// turns anything thrown below into a status.
#include "common/status.h"
#include "common/type_catalog.h"
#include "context/handle.h"
#include "gemm/core/entry_problem.h"
#include "gemm/front/int8_jrt_gemm.h"
#include "gemm/front/typed_gemm.h"
#include "gemm/gemmex.h"

#define ZQ_TYPED_GEMM_EXPORTS(T, P)                                                                                  \
    extern "C" ZQBLASLT_EXPORT zqblasStatus_t zqblasLt##P##gemm(                                                     \
        zqblasLtHandle_t handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,            \
        const T* alpha, const T* A, int lda, const T* B, int ldb, const T* beta, T* C, int ldc)                      \
    {                                                                                                                \
        return zqblaslt::guarded([&] {                                                                               \
            const zqblasLtCall call(handle);                                                                         \
            return zqblaslt::zqblas_gemm_impl<T>(handle, transa, transb, m, n, k, alpha, A, lda, B, ldb, beta, C,    \
                                                 ldc);                                                               \
        });                                                                                                          \
    }                                                                                                                \
    extern "C" ZQBLASLT_EXPORT zqblasStatus_t zqblasLt##P##gemmBatched(                                              \
        zqblasLtHandle_t handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,            \
        const T* alpha, const T* const A[], int lda, const T* const B[], int ldb, const T* beta, T* const C[],       \
        int ldc, int batchCount)                                                                                     \
    {                                                                                                                \
        return zqblaslt::guarded([&] {                                                                               \
            const zqblasLtCall call(handle);                                                                         \
            return zqblaslt::zqblas_gemm_batched_impl<T>(handle, transa, transb, m, n, k, alpha, A, lda, B, ldb,     \
                                                         beta, C, ldc, batchCount);                                  \
        });                                                                                                          \
    }                                                                                                                \
    extern "C" ZQBLASLT_EXPORT zqblasStatus_t zqblasLt##P##gemmStridedBatched(                                       \
        zqblasLtHandle_t handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,            \
        const T* alpha, const T* A, int lda, long long strideA, const T* B, int ldb, long long strideB,              \
        const T* beta, T* C, int ldc, long long strideC, int batchCount)                                             \
    {                                                                                                                \
        return zqblaslt::guarded([&] {                                                                               \
            const zqblasLtCall call(handle);                                                                         \
            return zqblaslt::zqblas_gemm_strided_batched_impl<T>(handle, transa, transb, m, n, k, alpha, A, lda,     \
                                                                 strideA, B, ldb, strideB, beta, C, ldc, strideC,    \
                                                                 batchCount);                                        \
        });                                                                                                          \
    }
ZQ_TYPED_GEMM_TYPES(ZQ_TYPED_GEMM_EXPORTS)
#undef ZQ_TYPED_GEMM_EXPORTS

extern "C" ZQBLASLT_EXPORT zqblasStatus_t zqblasLtGemmEx(zqblasLtHandle_t handle, zqblasOperation_t transa,
                                                         zqblasOperation_t transb, int m, int n, int k,
                                                         const void* alpha, const void* A, tovaDataType_t Atype,
                                                         int lda, const void* B, tovaDataType_t Btype, int ldb,
                                                         const void* beta, void* C, tovaDataType_t Ctype, int ldc,
                                                         zqblasComputeType_t computeType,
                                                         zqblasGemmAlgo_t /*algo: not read*/)
{
    return zqblaslt::guarded([&] {
        const zqblasLtCall call(handle);
        zqblaslt::GemmProblem p = zqblaslt::in_place_product(
            zqblaslt::product_shape(transa, transb, m, n, k, alpha, beta), {.data = A, .type = Atype, .ld = lda},
            {.data = B, .type = Btype, .ld = ldb}, {.data = C, .type = Ctype, .ld = ldc});
        p.compute = computeType;
        return zqblaslt::run_gemm_ex(handle, p);
    });
}

extern "C" ZQBLASLT_EXPORT zqblasStatus_t zqblasLtGemmBatchedEx(
    zqblasLtHandle_t handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
    const void* alpha, const void* const A[], tovaDataType_t Atype, int lda, const void* const B[],
    tovaDataType_t Btype, int ldb, const void* beta, void* const C[], tovaDataType_t Ctype, int ldc, int batchCount,
    zqblasComputeType_t computeType, zqblasGemmAlgo_t /*algo: not read*/)
{
    return zqblaslt::guarded([&] {
        const zqblasLtCall call(handle);
        zqblaslt::GemmProblem p = zqblaslt::in_place_product(
            zqblaslt::product_shape(transa, transb, m, n, k, alpha, beta), {.data = A, .type = Atype, .ld = lda},
            {.data = B, .type = Btype, .ld = ldb}, {.data = const_cast<void**>(C), .type = Ctype, .ld = ldc});
        p.compute = computeType;
        p.batchCount = batchCount, p.pointerArrays = true;
        return zqblaslt::run_gemm(handle, p);
    });
}

extern "C" ZQBLASLT_EXPORT zqblasStatus_t zqblasLtGemmStridedBatchedEx(
    zqblasLtHandle_t handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
    const void* alpha, const void* A, tovaDataType_t Atype, int lda, long long strideA, const void* B,
    tovaDataType_t Btype, int ldb, long long strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc,
    long long strideC, int batchCount, zqblasComputeType_t computeType, zqblasGemmAlgo_t /*algo: not read*/)
{
    return zqblaslt::guarded([&] {
        const zqblasLtCall call(handle);
        zqblaslt::GemmProblem p = zqblaslt::in_place_product(
            zqblaslt::product_shape(transa, transb, m, n, k, alpha, beta),
            {.data = A, .type = Atype, .ld = lda, .stride = strideA},
            {.data = B, .type = Btype, .ld = ldb, .stride = strideB},
            {.data = C, .type = Ctype, .ld = ldc, .stride = strideC});
        p.compute = computeType;
        p.batchCount = batchCount;
        return zqblaslt::run_gemm(handle, p);
    });
}

zqblasStatus_t zqblasGemmEx_internal_int8_JRT(zqblasLtHandle_t handle, zqblasOperation_t transa,
                                              zqblasOperation_t transb, int m, int n, int k, const float* alpha,
                                              const signed char* A, int lda, const signed char* B, int ldb,
                                              signed char* C, int ldc, int /*unused*/, int variant, const float* bias)
{
    return zqblaslt::guarded([&] {
        const zqblasLtCall call(handle);
        return zqblaslt::gemm_ex_internal_int8_jrt(handle, transa, transb, m, n, k, alpha, A, lda, B, ldb, C, ldc,
                                                   variant, bias);
    });
}
