// Definitions of the GEMM template and its dispatcher, included only by their
// generated instantiation units.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "gemm/core/call_scope.h"
#include "gemm/core/compute_type_mapping.h"
#include "gemm/front/gemm_template.h"
#include "gemm/core/gemv_mapping.h"
#include "gemm/core/roads.h"
#include "gemm/core/scalar_tests.h"
#include "gemm/selector/kernel_selector.h"
#include "gemm/core/beta_scaling.h"

namespace zqblaslt::front_detail {

// Whether n * batch columns still fit the 32-bit count the roads take.
inline bool folded_width_fits(int n, int batch_count)
{
    return static_cast<int64_t>(n) * batch_count <= std::numeric_limits<int>::max();
}

}  // namespace zqblaslt::front_detail

template <bool Batched, class T, class TA, class TD>
zqblasStatus_t zqblaslt::zqblaslt_gemm_template(zqblasLtContext* handle, zqblasOperation_t transa,
                                                zqblasOperation_t transb, int m, int n, int k, const T* alpha,
                                                TA* A, long long offsetA, int lda, long long strideA, TA* B,
                                                long long offsetB, int ldb, long long strideB, const T* beta, TD* C,
                                                long long offsetC, int ldc, long long strideC, int batch_count)
{
    if (m == 0 || n == 0 || batch_count == 0)
        return ZQBLAS_STATUS_SUCCESS;

    T hostAlpha{}, hostBeta{};
    if (const zqblasStatus_t status = bring_scalars_to_host(handle, alpha, beta, hostAlpha, hostBeta, k);
        status != ZQBLAS_STATUS_SUCCESS)
        return status;
    // Callers without a check of their own may pass a scalar that must be read as null.
    if (beta == nullptr || (k != 0 && alpha == nullptr))
        return ZQBLAS_STATUS_INVALID_VALUE;

    if (k == 0 || is_zero(*alpha)) {
        if (is_one(*beta))
            return ZQBLAS_STATUS_SUCCESS;
        return get_zqblas_status_for_zq_status(zqblas::CalcBetaMultiDst<T, TD*, TD*, T, 0>(
            handle->call_stream(), C, C, m, n, ldc, ldc, offsetC, offsetC, strideC, strideC, *beta, batch_count,
            ZQBLAS_FILL_MODE_FULL, false));
    }

    if constexpr (!Batched) {
        if (batch_count >= 2 && transa == ZQBLAS_OP_T && transb == ZQBLAS_OP_N && offsetA == 0 && strideA == 0 &&
            offsetB == 0 && offsetC == 0 && strideB == static_cast<long long>(ldb) * n &&
            strideC == static_cast<long long>(ldc) * n && front_detail::folded_width_fits(n, batch_count)) {
            ZQBLASLT_LOG(2, "enable strided batch combination\n");
            n *= batch_count;
            strideB = 0;
            strideC = 0;
            batch_count = 1;
        }
    }
    return zqblas_gemm_launch<Batched, T, TA, TD>(handle, transa, transb, m, n, k, *alpha, A, lda, strideA, offsetA,
                                                  B, ldb, strideB, offsetB, *beta, C, ldc, strideC, offsetC,
                                                  batch_count);
}

template <bool Batched, class T, class TA, class TD>
zqblasStatus_t zqblaslt::zqblas_gemm_launch(zqblasLtContext* handle, zqblasOperation_t transa,
                                            zqblasOperation_t transb, int m, int n, int k, T alpha, TA* A, int lda,
                                            long long strideA, long long offsetA, TA* B, int ldb, long long strideB,
                                            long long offsetB, T beta, TD* C, int ldc, long long strideC,
                                            long long offsetC, int batch_count)
{
    constexpr bool complex = is_complex_scalar<T>;
    constexpr tovaDataType_t type = types::code_of<T>;
    const zqblasComputeType_t computeType = kernsel_computetype<T>(handle->call_math_mode());
    const auto gemv = [&](GemvShape shape) {
        return gemv_for_gemm<Batched, T, T, T, T>(shape, handle, transa, transb, m, n, k, &alpha, A, offsetA, lda,
                                                   strideA, B, offsetB, ldb, strideB, &beta, C, offsetC, ldc,
                                                   strideC, batch_count);
    };
    const bool columnGemv = n == 1 && (!complex || transb != ZQBLAS_OP_C);
    const bool rowGemv = m == 1 && (!complex || (transa != ZQBLAS_OP_C && transb != ZQBLAS_OP_C));

    if (is_q200_family(*handle)) {
        if (columnGemv)
            return gemv(GemvShape::Column);
        if (rowGemv)
            return gemv(GemvShape::Row);
        return KernelCompletenessForQ200<Batched, T, T, T, TA, TD>(
            handle, transa, transb, m, n, k, &alpha, A, offsetA, lda, strideA, B, offsetB, ldb, strideB, &beta, C,
            offsetC, ldc, strideC, C, offsetC, ldc, strideC, batch_count, type, computeType, nullptr);
    }

    if (deterministic_mode_requested())
        return DeterministicComputeWithFullKernel<Batched, T, T, T, TA, TD>(
            handle, transa, transb, m, n, k, &alpha, A, offsetA, lda, strideA, B, offsetB, ldb, strideB, &beta, C,
            offsetC, ldc, strideC, batch_count, type, computeType);

    const bool offsetsZero = offsetA == 0 && offsetB == 0 && offsetC == 0;
    const bool tf32 = handle->call_math_mode() == ZQBLAS_TF32_TENSOR_OP_MATH;
    if constexpr (std::is_same_v<T, float>) {
        if (offsetsZero && !tf32) {
            if (const GemmKernelStatus r = DealWithFP32FullKernelOpt<Batched, T, TA, TD>(
                    handle, transa, transb, m, n, k, &alpha, A, lda, strideA, offsetA, B, ldb, strideB, offsetB,
                    &beta, C, ldc, strideC, offsetC, batch_count);
                r.handled)
                return r.status;
        }
        if constexpr (!Batched) {
            if (offsetsZero && tf32) {
                if (batch_count == 1) {
                    if (n == 1) {
                        if (const GemmKernelStatus r = DealTF32WithGemvHighLevelNN(handle, transa, transb, m, 1, k,
                                                                                   alpha, A, lda, B, beta, C);
                            r.handled)
                            return r.status;
                    }
                    if (const GemmKernelStatus r = zqblasGemm_tf32_splitk_opt_full_kernel(
                            handle, transa, transb, m, n, k, &alpha, A, lda, strideA, offsetA, B, ldb, strideB,
                            offsetB, &beta, C, ldc, strideC, offsetC, 1);
                        r.handled)
                        return r.status;
                }
                if (const GemmKernelStatus r =
                        Tf32HighLevelSplitkRoad(handle, transa, transb, m, n, k, &alpha, A, offsetA, lda, strideA, B,
                                                offsetB, ldb, strideB, &beta, C, offsetC, ldc, strideC, batch_count);
                    r.handled)
                    return r.status;
            }
        }
    } else if constexpr (std::is_same_v<T, double2>) {
        if (const GemmKernelStatus r = DealWithFP64ComplexKernelOpt<Batched, T, TA, TD>(
                handle, transa, transb, m, n, k, &alpha, A, lda, strideA, offsetA, B, ldb, strideB, offsetB, &beta,
                C, ldc, strideC, offsetC, batch_count);
            r.handled)
            return r.status;
    }

    if (columnGemv && !gemv_shape_exception(true, transa, transb, m, n, k, batch_count))
        return gemv(GemvShape::Column);
    if (rowGemv && !gemv_shape_exception(false, transa, transb, m, n, k, batch_count))
        return gemv(GemvShape::Row);

    const bool betaIsZero = is_zero(beta);
    if constexpr (!Batched) {
        if (batch_count == 1 && offsetsZero) {
            if (const GemmKernelStatus r =
                    SplitkDatabaseRoad<T>(handle, transa, transb, m, n, k, &alpha, A, offsetA, lda, strideA, B,
                                          offsetB, ldb, strideB, &beta, C, offsetC, ldc, strideC, betaIsZero);
                r.handled)
                return r.status;
        }
    }
    return RunKernelSelector<Batched, T, T, T, TA, TD>(handle, transa, transb, m, n, k, &alpha, A, offsetA, lda,
                                                        strideA, B, offsetB, ldb, strideB, &beta, C, offsetC, ldc,
                                                        strideC, C, offsetC, ldc, strideC, batch_count, computeType,
                                                        betaIsZero, nullptr);
}
