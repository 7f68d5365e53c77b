// Definition of the GemmEx template, included only by its generated
// instantiation units.
#pragma once

#include <cstdint>
#include <string>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "gemm/front/call_scope.h"
#include "gemm/front/compute_type_mapping.h"
#include "gemm/front/gemv_mapping.h"
#include "gemm/front/roads.h"
#include "gemm/front/scalar_tests.h"
#include "gemm/front/validate_args.h"
#include "gemm/gemmex.h"
#include "gemm/mixed/gemmex_rows.h"
#include "gemm/reference/reference_gemm.h"
#include "gemm/selector/kernel_selector.h"
#include "gemm/splitk/beta_scaling.h"

namespace zqblaslt::gemmex_detail {

template <bool Batched, class Ti, class To, class Tc>
std::string instance_name()
{
    return std::string(Batched ? "zqblaslt_gemmex_template_batched<" : "zqblaslt_gemmex_template<") +
           types::cxx_name<Ti> + ", " + types::cxx_name<To> + ", " + types::cxx_name<Tc> + ">";
}

template <class P>
void* writable_operand(P* p)
{
    return const_cast<void*>(static_cast<const void*>(p));
}

inline bool is_pedantic(zqblasComputeType_t c)
{
    return c == ZQBLAS_COMPUTE_16F_PEDANTIC || c == ZQBLAS_COMPUTE_32F_PEDANTIC ||
           c == ZQBLAS_COMPUTE_64F_PEDANTIC || c == ZQBLAS_COMPUTE_32I_PEDANTIC;
}

}  // namespace zqblaslt::gemmex_detail

template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t zqblaslt::zqblaslt_gemmex_template(zqblasLtContext* handle, zqblasOperation_t transa,
                                                  zqblasOperation_t transb, int m, int n, int k, const Tc* alpha,
                                                  TA* A, long long offsetA, int lda, long long strideA, TA* B,
                                                  long long offsetB, int ldb, long long strideB, const Tc* beta,
                                                  TD* C, long long offsetC, int ldc, long long strideC, TD* D,
                                                  long long offsetD, int ldd, long long strideD, int batchCount,
                                                  tovaDataType_t Ctype, zqblasComputeType_t computeType,
                                                  _zqblaslt_impl_matmul_desc* matmulDesc)
{
    using Row = GemmExRow<Ti, To, Tc>;
    if constexpr (!Row::built) {
        return gemmex_unbuilt_row(gemmex_detail::instance_name<Batched, Ti, To, Tc>().c_str(), handle, transa,
                                  transb, m, n, k, alpha, A, offsetA, lda, strideA, B, offsetB, ldb, strideB, beta,
                                  C, offsetC, ldc, strideC, gemmex_detail::writable_operand(D), offsetD, ldd, strideD, batchCount,
                                  Ctype, computeType, matmulDesc);
    } else {
        if (handle == nullptr)
            return ZQBLAS_STATUS_NOT_INITIALIZED;
        if (handle->is_size_query)
            return ZQBLAS_STATUS_SUCCESS;
        Tc hostAlpha{}, hostBeta{};
        if (const zqblasStatus_t status = bring_scalars_to_host(handle, alpha, beta, hostAlpha, hostBeta, k);
            status != ZQBLAS_STATUS_SUCCESS)
            return status;
        HostPointerModeScope hostMode(handle);

        const zqblasStatus_t valid = validateArgs<Tc>(handle, transa, transb, m, n, k, alpha, A, lda, B, ldb, beta,
                                                      C, ldc, D, ldd, batchCount);
        if (valid == ZQBLAS_STATUS_SUCCESS) {
            ZQBLASLT_LOG(2, "zqblaslt_gemmex_template return success after validateArgs.\n");
            return valid;
        }
        if (valid != kArgsValid) {
            ZQBLASLT_LOG(4, "invalid arguments for zqblaslt_gemmex_template\n");
            return valid;
        }

        // Nothing is multiplied: D = beta * C, unless that is D already.
        if (k == 0 || (alpha != nullptr && is_zero(*alpha))) {
            if (is_one(*beta) && C == D)
                return ZQBLAS_STATUS_SUCCESS;
            return get_zqblas_status_for_zq_status(zqblas::CalcBetaMultiDst<To, TD*, TD*, Tc, 0>(
                handle->stream, D, C, m, n, ldd, ldc, offsetD, offsetC, strideD, strideC, *beta, batchCount,
                ZQBLAS_FILL_MODE_FULL, false));
        }

        const bool betaIsZero = is_zero(*beta);
        if constexpr (!Row::complex) {
            if (transa == ZQBLAS_OP_C)
                transa = ZQBLAS_OP_T;
            if (transb == ZQBLAS_OP_C)
                transb = ZQBLAS_OP_T;
        }

        if (gemmex_detail::is_pedantic(computeType))
            return get_zqblas_status_for_zq_status(launch_gemm_comm<Batched, Tc, TA, TD>(
                transa, transb, m, n, k, *alpha, A, lda, strideA, offsetA, B, ldb, strideB, offsetB, *beta, C, ldc,
                strideC, offsetC, D, ldd, strideD, offsetD, batchCount, handle->stream));

        if constexpr (!Batched) {
            if (batchCount >= 2 && transa == ZQBLAS_OP_T && transb == ZQBLAS_OP_N && strideA == 0 && offsetA == 0 &&
                offsetB == 0 && offsetC == 0 && offsetD == 0 && strideB == static_cast<long long>(ldb) * n &&
                strideC == static_cast<long long>(ldc) * n && strideD == static_cast<long long>(ldd) * n &&
                static_cast<long long>(n) * batchCount <= INT32_MAX) {
                ZQBLASLT_LOG(2, "enable strided batch combination\n");
                n *= batchCount;
                batchCount = 1;
                strideB = strideC = strideD = 0;
            }
        }

        const bool q200 = is_q200_family(*handle);
        const auto q200_road = [&](_zqblaslt_impl_matmul_desc* desc) {
            return KernelCompletenessForQ200<Batched, Ti, To, Tc, TA, TD>(
                handle, transa, transb, m, n, k, alpha, A, offsetA, lda, strideA, B, offsetB, ldb, strideB, beta, C,
                offsetC, ldc, strideC, D, offsetD, ldd, strideD, batchCount, types::code_of<Ti>, computeType, desc);
        };
        const auto selector = [&](_zqblaslt_impl_matmul_desc* desc) {
            return RunKernelSelector<Batched, Ti, To, Tc, TA, TD>(
                handle, transa, transb, m, n, k, alpha, A, offsetA, lda, strideA, B, offsetB, ldb, strideB, beta, C,
                offsetC, ldc, strideC, D, offsetD, ldd, strideD, batchCount, kernsel_computetype(computeType),
                betaIsZero, desc);
        };
        if (C != D)
            return q200 ? q200_road(matmulDesc) : selector(matmulDesc);

        // In place: the output is C with its own offset, leading dimension and stride.
        const auto gemv = [&](GemvShape shape) {
            return gemv_for_gemm<Batched, Tc, Tc, Ti, To>(shape, handle, transa, transb, m, n, k, alpha, A, offsetA,
                                                           lda, strideA, B, offsetB, ldb, strideB, beta, C, offsetC,
                                                           ldc, strideC, batchCount);
        };
        if (n == 1 && (!Row::complex || transb != ZQBLAS_OP_C))
            return gemv(GemvShape::Column);
        if (m == 1 && (!Row::complex || (transa != ZQBLAS_OP_C && transb != ZQBLAS_OP_C)))
            return gemv(GemvShape::Row);
        if (q200)
            return q200_road(matmulDesc);
        if (deterministic_mode_requested())
            return DeterministicComputeWithFullKernel<Batched, Ti, To, Tc, TA, TD>(
                handle, transa, transb, m, n, k, alpha, A, offsetA, lda, strideA, B, offsetB, ldb, strideB, beta, C,
                offsetC, ldc, strideC, batchCount, Ctype, computeType);
        return selector(nullptr);
    }
}
