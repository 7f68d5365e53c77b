/*
 * Decides from sizes, operations, scalars and null pointers whether a product is invalid, already
 * finished or still to be computed. The checks run in order and the first that settles the answer
 * returns. The scalars are dereferenced only once the handle is known to be in host pointer mode.
 */
#include "gemm/core/validate_args.h"

#include <algorithm>

#include "common/log.h"
#include "context/handle.h"
#include "gemm/core/scalar_tests.h"

namespace zqblaslt {

template <class T>
zqblasStatus_t validateArgs(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb, int m,
                            int n, int k, const T* alpha, const void* A, int lda, const void* B, int ldb,
                            const T* beta, const void* C, int ldc, const void* D, int, int batch_count)
{
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    // The cast turns negative values into large ones, so one comparison rejects both ends.
    if (static_cast<unsigned>(transa) > 2 || static_cast<unsigned>(transb) > 2)
        return ZQBLAS_STATUS_INVALID_VALUE;
    if (m < 0 || n < 0 || k < 0 || batch_count < 0)
        return ZQBLAS_STATUS_INVALID_VALUE;
    // A transposed A is stored with k rows, so m 8 and k 4 need an lda of 4, not 8.
    if (lda < std::max(1, transa == ZQBLAS_OP_N ? m : k) || ldb < std::max(1, transb == ZQBLAS_OP_N ? k : n))
        return ZQBLAS_STATUS_INVALID_VALUE;
    const bool inPlace = C == D;
    if (inPlace && ldc < std::max(1, m))
        return ZQBLAS_STATUS_INVALID_VALUE;
    // Comes after the size checks, so an empty product with a bad lda is still invalid, but before
    // beta is tested for null.
    if (m == 0 || n == 0 || batch_count == 0) {
        ZQBLASLT_LOG(1, "m or n or batch_count is zero in validateArgs.\n");
        return ZQBLAS_STATUS_SUCCESS;
    }
    if (beta == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    if (handle->call_pointer_mode() != ZQBLAS_POINTER_MODE_HOST)
        return kArgumentsValid;

    // With beta zero and C null only a zero alpha succeeds; any other alpha falls through to the C
    // test below and is invalid.
    if (is_zero(*beta) && C == nullptr) {
        if (alpha == nullptr)
            return ZQBLAS_STATUS_INVALID_VALUE;
        if (is_zero(*alpha))
            return ZQBLAS_STATUS_SUCCESS;
    }
    // Whether A and B need not be read, or are there to be read.
    bool operandsReady = false;
    if (is_one(*beta)) {
        if (k == 0) {
            if (inPlace)
                return ZQBLAS_STATUS_SUCCESS;
            operandsReady = true;  // nothing is multiplied
        } else if (alpha == nullptr) {
            return ZQBLAS_STATUS_INVALID_VALUE;
        } else if (is_zero(*alpha)) {
            if (inPlace)
                return ZQBLAS_STATUS_SUCCESS;
            operandsReady = true;
        } else {
            operandsReady = A != nullptr && B != nullptr;
        }
    } else if (alpha != nullptr) {
        // A null alpha leaves operandsReady false, which the last line accepts only when k is 0.
        operandsReady = is_zero(*alpha) || (A != nullptr && B != nullptr);
    }
    if (C == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    return operandsReady || k == 0 ? kArgumentsValid : ZQBLAS_STATUS_INVALID_VALUE;
}

#define ZQ_VALIDATE_ARGS_INSTANCE(T)                                                          \
    template zqblasStatus_t validateArgs<T>(zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, \
                                            int, const T*, const void*, int, const void*, int, const T*,      \
                                            const void*, int, const void*, int, int);
ZQ_GEMM_FRONT_TYPES(ZQ_VALIDATE_ARGS_INSTANCE)
ZQ_VALIDATE_ARGS_INSTANCE(int32_t)
#undef ZQ_VALIDATE_ARGS_INSTANCE

}  // namespace zqblaslt
