// Definition of the GemmEx template, included only by its generated
// instantiation units.
#pragma once

#include <cstdint>
#include <type_traits>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "gemm/core/call_scope.h"
#include "gemm/core/compute_type_mapping.h"
#include "gemm/core/gemv_mapping.h"
#include "gemm/core/roads.h"
#include "gemm/core/scalar_tests.h"
#include "gemm/core/validate_args.h"
#include "gemm/gemmex.h"
#include "gemm/mixed/fp8_scale_gemm.h"
#include "gemm/mixed/gemmex_rows.h"
#include "gemm/reference/reference_gemm.h"
#include "gemm/selector/kernel_selector.h"
#include "gemm/core/beta_scaling.h"
#include "gemm/builtin/cpp_gemm_1m1n1k.h"
#include "gemm/core/splitk_workspace.h"
#include "gemm/splitk/splitk_database.h"
#include "gemm/splitk/splitk_executor.h"

namespace zqblaslt::gemmex_detail {

template <class P>
bool aligned4(P* p)
{
    return reinterpret_cast<uintptr_t>(p) % 4 == 0;
}

// The Q200 database's refusal of a type it has no tag for.
[[noreturn]] void refuse_database_type(tovaDataType_t type);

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
    if constexpr (!Row::built || (Row::fp8 && Batched)) {
        return ZQBLAS_STATUS_NOT_SUPPORTED;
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
                handle->call_stream(), D, C, m, n, ldd, ldc, offsetD, offsetC, strideD, strideC, *beta, batchCount,
                ZQBLAS_FILL_MODE_FULL, false));
        }

        const bool betaIsZero = is_zero(*beta);
        if constexpr (!Row::complex && !Row::fp8) {
            if (transa == ZQBLAS_OP_C)
                transa = ZQBLAS_OP_T;
            if (transb == ZQBLAS_OP_C)
                transb = ZQBLAS_OP_T;
        }

        if constexpr (!Row::fp8) {
            if (gemmex_detail::is_pedantic(computeType))
                return get_zqblas_status_for_zq_status(launch_gemm_comm<Batched, Tc, TA, TD>(
                    transa, transb, m, n, k, *alpha, A, lda, strideA, offsetA, B, ldb, strideB, offsetB, *beta, C,
                    ldc, strideC, offsetC, D, ldd, strideD, offsetD, batchCount, handle->call_stream()));
        }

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
        const auto q200_road = [&](_zqblaslt_impl_matmul_desc* desc) -> zqblasStatus_t {
            if constexpr (std::is_same_v<Ti, char2>) {
                // The family's kernel database has no type tag for complex int8.
                gemmex_detail::refuse_database_type(types::code_of<Ti>);
            } else {
                return KernelCompletenessForQ200<Batched, Ti, To, Tc, TA, TD>(
                    handle, transa, transb, m, n, k, alpha, A, offsetA, lda, strideA, B, offsetB, ldb, strideB,
                    beta, C, offsetC, ldc, strideC, D, offsetD, ldd, strideD, batchCount, Ctype, computeType, desc);
            }
        };
        const auto selector = [&](_zqblaslt_impl_matmul_desc* desc) {
            return RunKernelSelector<Batched, Ti, To, Tc, TA, TD>(
                handle, transa, transb, m, n, k, alpha, A, offsetA, lda, strideA, B, offsetB, ldb, strideB, beta, C,
                offsetC, ldc, strideC, D, offsetD, ldd, strideD, batchCount, kernsel_computetype(computeType),
                betaIsZero, desc);
        };
        if constexpr (Row::fp8) {
            if (handle->cc_major == 16 && transa == ZQBLAS_OP_T && transb == ZQBLAS_OP_N && m % 4 == 0 &&
                n % 4 == 0 && k % 16 == 0)
                return LaunchScaleGemmQ200<false, Ti, To, Tc, TA, TD>(
                    handle, transa, transb, m, n, k, alpha, A, offsetA, lda, strideA, B, offsetB, ldb, strideB, beta,
                    C, offsetC, ldc, strideC, D, offsetD, ldd, strideD, batchCount, Ctype, computeType, matmulDesc);
            // The family's database has no fp8 entries: its road is the selector's.
            if (q200 || C != D)
                return selector(matmulDesc);
            const bool misaligned = !gemmex_detail::aligned4(A) || !gemmex_detail::aligned4(B);
            if (misaligned)
                ZQBLASLT_LOG(2, "Address is not 4byte aligned\n");
            if (misaligned || deterministic_mode_requested())
                return DeterministicComputeWithFullKernel<false, Ti, To, Tc, TA, TD>(
                    handle, transa, transb, m, n, k, alpha, A, offsetA, lda, strideA, B, offsetB, ldb, strideB, beta,
                    C, offsetC, ldc, strideC, batchCount, Ctype, computeType);
            // In place, the selector's fp8 road still needs the descriptor's scales.
            return selector(matmulDesc);
        } else {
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

        bool misaligned = false;
        if constexpr (!Batched && Row::alignment != AlignmentTest::None) {
            misaligned = !gemmex_detail::aligned4(A) || !gemmex_detail::aligned4(B) ||
                         (Row::alignment == AlignmentTest::ABC && !gemmex_detail::aligned4(C));
            if (misaligned)
                ZQBLASLT_LOG(2, "Address is not 4byte aligned\n");
        }
        if (misaligned || deterministic_mode_requested())
            return DeterministicComputeWithFullKernel<Batched, Ti, To, Tc, TA, TD>(
                handle, transa, transb, m, n, k, alpha, A, offsetA, lda, strideA, B, offsetB, ldb, strideB, beta, C,
                offsetC, ldc, strideC, batchCount, Ctype, computeType);

        if constexpr (!Batched) {
            const bool offsetsZero = offsetA == 0 && offsetB == 0 && offsetC == 0;
            if constexpr (Row::splitk_database) {
                if ((lda & 1) == 0 && (ldb & 1) == 0 && (ldc & 1) == 0 && batchCount == 1 && offsetsZero) {
                    KernelSplitkInfo info;
                    KernelSplitkDBManage::search(info, transa, transb, m, n, k, types::code_of<Ti>, Ctype,
                                                 computeType, static_cast<zqblasMath_t>(0), false, betaIsZero);
                    if (info.splitk_type != ZQBLASLT_SPLITK_NONE) {
                        const uint64_t need = splitk_database_workspace<Ti, To>(
                            static_cast<zqblasLtSplitkType>(info.splitk_type), info.splitk_num, m, n, ldc);
                        if (splitk_workspace_fits(*handle, need))
                            return CalcWithSplitk<Ti, To, Tc>(handle, m, n, k, alpha, A, offsetA, lda, strideA, B,
                                                              offsetB, ldb, strideB, beta, C, offsetC, ldc, strideC,
                                                              info, -1);
                    }
                }
            }
            if constexpr (Row::builtin_1m1n1k) {
                const bool fixedShape = k == 197 && m == 64 && n == 197 && transa == ZQBLAS_OP_N &&
                                        transb == ZQBLAS_OP_N && (batchCount == 8832 || batchCount == 24576);
                const bool sizes = k > 64 && batchCount == 1 && offsetsZero;
                if ((fixedShape || sizes) &&
                    (useGemm_1m1n1k(transa, transb, m, n, k, lda, ldb, ldc) || fixedShape))
                    return LaunchCppGemm_1m1n1k<false, Ti, To, Tc, TA, TD>(
                        handle, transa, transb, m, n, k, alpha, A, offsetA, lda, strideA, B, offsetB, ldb, strideB,
                        beta, C, offsetC, ldc, strideC, C, offsetC, ldc, strideC, batchCount, Ctype,
                        kernsel_computetype(computeType), 1, nullptr);
            }
        }
        return selector(nullptr);
        }
    }
}
