// The sibling library's GEMM entries; an exception below them becomes their
// status (a thrown status passes, allocation failure 11, anything else 14).
#include "common/status.h"
#include "context/handle.h"
#include "gemm/core/entry_problem.h"
#include "gemm/sibling/sibling_gemm.h"

// The entries' product, in place, from their parameters.
#define ZQ_SIBLING_PRODUCT(pointer_arrays)                                                                           \
    [&] {                                                                                                             \
        zqblaslt::GemmProblem p = zqblaslt::in_place_product(                                                        \
            zqblaslt::product_shape(transa, transb, m, n, k, alpha, beta),                                           \
            {.data = A, .ld = lda, .stride = strideA, .offset = offsetA},                                            \
            {.data = B, .ld = ldb, .stride = strideB, .offset = offsetB},                                            \
            {.data = C, .ld = ldc, .stride = strideC, .offset = offsetC});                                           \
        p.batchCount = batchCount, p.pointerArrays = pointer_arrays;                                                 \
        return p;                                                                                                     \
    }()

extern "C" {

// A, B and C are the matrices' own addresses here. No element type is set on the problem in this
// function; the precision character is handed on unread beside it.
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_for_zqblas_gemm(zqblasLtHandle_t handle, zqblasOperation_t transa,
                                                        zqblasOperation_t transb, int m, int n, int k,
                                                        const void* alpha, const void* A, long long offsetA, int lda,
                                                        long long strideA, const void* B, long long offsetB, int ldb,
                                                        long long strideB, const void* beta, void* C,
                                                        long long offsetC, int ldc, long long strideC, int batchCount,
                                                        char precision)
{
    // The whole body sits inside the lambda, so an exception from building the call object or the
    // problem is also turned into a status and does not leave the extern "C" function.
    return zqblaslt::guarded([&] {
        // Needs a name: an unnamed temporary would be destroyed at the semicolon, while this
        // object lives until sibling_gemm has returned.
        const zqblasLtCall call(handle);
        // The macro picks up the parameters by name, so transa, offsetA, strideC, batchCount and
        // the others must keep exactly these names in each entry that uses it.
        return zqblaslt::sibling_gemm(handle, ZQ_SIBLING_PRODUCT(false), precision);
    });
}

// A, B and C are arrays of matrix pointers. They travel in the same data fields as the plain
// addresses of zqblaslt_for_zqblas_gemm, and offsets and strides are passed along as well.
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_for_zqblas_gemm_batched(
    zqblasLtHandle_t handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
    const void* alpha, const void* const A[], long long offsetA, int lda, long long strideA, const void* const B[],
    long long offsetB, int ldb, long long strideB, const void* beta, void* const C[], long long offsetC, int ldc,
    long long strideC, int batchCount, char precision)
{
    return zqblaslt::guarded([&] {
        const zqblasLtCall call(handle);
        // The argument true becomes p.pointerArrays, which marks the data fields as pointer
        // arrays; the rest of the problem is filled in as for plain addresses.
        return zqblaslt::sibling_gemm(handle, ZQ_SIBLING_PRODUCT(true), precision);
    });
}

// Unlike the precision entries, this one gets the type of C and the compute type explicitly. For A
// and B there is only the typeAB character, which is passed on beside the problem.
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_for_zqblas_gemmex(
    zqblasLtHandle_t handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
    const void* alpha, const void* A, long long offsetA, int lda, long long strideA, const void* B, long long offsetB,
    int ldb, long long strideB, const void* beta, void* C, long long offsetC, int ldc, long long strideC,
    int batchCount, tovaDataType_t Ctype, zqblasComputeType_t computeType, char typeAB, char typeC, char typeCompute)
{
    return zqblaslt::guarded([&] {
        const zqblasLtCall call(handle);
        // Kept in a variable because the macro fills in no types; they have to be added before the
        // problem is handed on.
        zqblaslt::GemmProblem p = ZQ_SIBLING_PRODUCT(false);
        // The product is in place, so the output D must have the same type as the input C; the
        // chained assignment sets both from Ctype.
        p.D.type = p.C.type = Ctype, p.compute = computeType;
        return zqblaslt::sibling_gemmex(handle, p, typeAB, typeC, typeCompute);
    });
}

// Combines the pointer arrays of zqblaslt_for_zqblas_gemm_batched with the explicit types of
// zqblaslt_for_zqblas_gemmex.
ZQBLASLT_EXPORT zqblasStatus_t zqblaslt_for_zqblas_gemmex_batched(
    zqblasLtHandle_t handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
    const void* alpha, const void* const A[], long long offsetA, int lda, long long strideA, const void* const B[],
    long long offsetB, int ldb, long long strideB, const void* beta, void* const C[], long long offsetC, int ldc,
    long long strideC, int batchCount, tovaDataType_t Ctype, zqblasComputeType_t computeType, char typeAB, char typeC,
    char typeCompute)
{
    return zqblaslt::guarded([&] {
        const zqblasLtCall call(handle);
        zqblaslt::GemmProblem p = ZQ_SIBLING_PRODUCT(true);
        // As in zqblaslt_for_zqblas_gemmex, C and D change type together. Ctype describes the
        // elements of the matrices, not the pointers in the array.
        p.D.type = p.C.type = Ctype, p.compute = computeType;
        return zqblaslt::sibling_gemmex(handle, p, typeAB, typeC, typeCompute);
    });
}

}  // extern "C"
