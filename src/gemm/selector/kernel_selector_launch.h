// Definition of the kernel selector, included only by its generated
// instantiation units.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include <zq_runtime.h>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "context/matmul_desc.h"
#include "gemm/core/call_scope.h"
#include "gemm/core/compute_type_mapping.h"
#include "gemm/core/roads.h"
#include "gemm/reference/reference_gemm.h"
#include "gemm/roads/operand_record.h"
#include "gemm/core/gemm_record.h"
#include "gemm/selector/kernel_selector.h"
#include "gemm/selector/selector_geometry.h"
#include "gemm/core/beta_scaling.h"
#include "gemm/unaligned/unaligned_chooser.h"
#include "kernsel/gemm_master_library.h"
#include "launch/gemm_launch_params.h"
#include "launch/kernel_launch_manager.h"

namespace zqblaslt::selector_detail {

inline zqblasOperation_t fold_conjugate(zqblasOperation_t op)
{
    return op == ZQBLAS_OP_C ? ZQBLAS_OP_T : op;
}

// Elements of T in four bytes, at least one.
template <class T>
inline constexpr int alignment_cap = sizeof(T) >= 4 ? 1 : static_cast<int>(4 / sizeof(T));

inline zqblasStatus_t launch_status(zqError_t code)
{
    return get_zqblas_status_for_zq_status(code);
}

// A built-in GEMM kernel through the family's launch map.
inline zqblasStatus_t launch_builtin(bool q200, const SelectedKernel& kernel, bool batched, tovaDataType_t abType,
                                     tovaDataType_t cType, zqblasComputeType_t computeType, const dim3& grid,
                                     ZQstream_st* stream, zqblas::launch::GemmLaunchParams& params)
{
    using zqblas::launch::KernelLaunchManager;
    zqblas::launch::GemmKernelDescParams desc(kernel.name, batched, abType, cType, computeType, kernel.splitkType,
                                              ZQBLASLT_EPILOGUE_DEFAULT);
    return KernelLaunchManager::launch_cpp_kernel(
        q200 ? KernelLaunchManager::q200_cpp_gemm_launch_map : KernelLaunchManager::q100_cpp_gemm_launch_map, desc,
        grid, dim3(static_cast<unsigned>(kernel.blockSize), 1, 1), 0, stream, params);
}

}  // namespace zqblaslt::selector_detail

template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t zqblaslt::RunKernelSelector(zqblasLtContext* handle, zqblasOperation_t transa,
                                           zqblasOperation_t transb, int m, int n, int k, const Tc* alpha, TA* A,
                                           long long offsetA, int lda, long long strideA, TA* B, long long offsetB,
                                           int ldb, long long strideB, const Tc* beta, const TD* C,
                                           long long offsetC, int ldc, long long strideC, TD* D, long long offsetD,
                                           int ldd, long long strideD, int batchCount,
                                           zqblasComputeType_t computeType, bool betaIsZero,
                                           _zqblaslt_impl_matmul_desc* desc)
{
    using namespace selector_detail;
    using Traits = SelectorTraits<Ti, To, Tc>;

    Kernsel::GemmMasterLibrary& library = *Kernsel::GemmMasterLibrary::GetGemmLibrary(10, 0, 0x200000);
    Kernsel::GemmProblem problem;
    problem.probType = {Batched,
                        fold_conjugate(transa),
                        fold_conjugate(transb),
                        kernsel_datatype<Ti>(),
                        kernsel_datatype<Ti>(),
                        types::code_of<To>,
                        computeType,
                        !betaIsZero};
    problem.probSize = {m, n, batchCount, k};
    const size_t available = handle->workspace_available();
    const unsigned long workspace = available == SIZE_MAX ? ULONG_MAX : available;
    std::shared_ptr<Kernsel::GemmSolution> solution = library.findBestSolution(problem, workspace, ldd);
    if (!solution) {
        ZQBLASLT_LOG(2, "Kernsel can not find solution\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    SelectedKernel kernel = SelectedKernel::of(*solution);
    const bool testStrides = !Batched && batchCount >= 2;
    if (!operands_aligned(kernel, transa, transb, {lda, offsetA, strideA}, {ldb, offsetB, strideB},
                          {ldc, offsetC, strideC}, alignment_cap<Ti>, alignment_cap<To>, testStrides)) {
        ZQBLASLT_LOG(1, "align invalid, use default kernel\n");
        solution = library.getDefaultSolution(problem);
        kernel = SelectedKernel::of(*solution);
    }
    dim3 grid = selector_grid(m, n, kernel.tileM, kernel.tileN, kernel.swizzle, kernel.swap,
                              static_cast<unsigned>(batchCount));
    ZQBLASLT_LOG(2, "Kernsel found best solution: Kernel name: %s, slt:%d, swap:%d, ksplit:%d\n",
                 kernel.name.c_str(), kernel.swizzle, kernel.swap, kernel.splits);

    const bool q200 = is_q200_family(*handle);
    ZQstream_st* const stream = handle->call_stream();
    if constexpr (std::is_same_v<Ti, __tova_fp8_e4m3>) {
        if (!q200) {
            // The block-scaled chooser needs the descriptor's scales: without
            // one nothing can be computed.
            ZQBLASLT_LOG(2, "Kernel name: b8/b16/b32_unalign_gemm_64x64_auto_kernsel\n");
            if (desc == nullptr)
                return ZQBLAS_STATUS_NOT_SUPPORTED;
            zqblas::b8ScaleGemm_64x64<Ti, Ti, To, To>(
                stream, transa, transb, A, B, C, D, m, n, k, lda, ldb, ldc, ldd, offsetA, offsetB, offsetC, offsetD,
                strideA, strideB, strideC, strideD, batchCount, computeType, alpha, beta, 1, 0, desc->A_scale_mode,
                desc->scaleA, desc->B_scale_mode, desc->scaleB);
            return ZQBLAS_STATUS_SUCCESS;
        }
    }
    const auto reference = [&] {
        return launch_status(launch_gemm_comm<Batched, Tc, TA, TD>(
            transa, transb, m, n, k, *alpha, A, lda, strideA, offsetA, B, ldb, strideB, offsetB, *beta, C, ldc,
            strideC, offsetC, D, ldd, strideD, offsetD, batchCount, stream));
    };
    if (q200 && kernel.blockSize == 0) {
        if constexpr (Traits::q200_reference_handoff) {
            ZQBLASLT_LOG(1, "using LaunchGemm1m1n1kQ200\n");
            return reference();
        } else {
            return LaunchGemm1m1n1kQ200<Batched, Ti, To, Tc, TA, TD>(
                handle, transa, transb, m, n, k, alpha, A, offsetA, lda, strideA, B, offsetB, ldb, strideB, beta, C,
                offsetC, ldc, strideC, D, offsetD, ldd, strideD, batchCount, types::code_of<Ti>, computeType, desc);
        }
    }

    if constexpr (Traits::conjugate_on_reference) {
        if (transa == ZQBLAS_OP_C || transb == ZQBLAS_OP_C)
            return reference();
    }

    // The caller's operands as the record carries them.
    const zqrec::GemmRecordHead call = operand_record(m, n, k, A, offsetA, lda, strideA, B, offsetB, ldb, strideB, C,
                                                      offsetC, ldc, strideC, D, offsetD, ldd, strideD);
    const RecordForm form = q200 && Traits::q200_bias_form ? RecordForm::Bias : RecordForm::Plain;
    const auto launch_module = [&](const zqrec::GemmRecordHead& head, RecordForm recordForm) {
        return launch_record<Tc>(kernel.name, grid, kernel.blockSize, stream, recordForm, head, kernel.swizzle,
                                 kernel.swap, *alpha, *beta);
    };

    if (kernel.splitkType == ZQBLASLT_SPLITK_NONE) {
        if (kernel.language == ZQBLASLT_KERNEL_LANGUAGE_BUILTIN) {
            zqblas::launch::GemmLaunchParams params = builtin_params(call, kernel.swizzle, kernel.swap, alpha, beta);
            return launch_builtin(q200, kernel, Batched, types::code_of<Ti>, types::code_of<To>, computeType, grid,
                                  stream, params);
        }
        return launch_module(call, form);
    }

    if constexpr (Batched) {
        ZQBLASLT_LOG(4, "Kernsel found splitk kernel in batched gemm\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    } else {
        const bool builtin = kernel.language == ZQBLASLT_KERNEL_LANGUAGE_BUILTIN;
        const int unit = !q200 && builtin ? kernel.alignK : kernel.tileK;
        const int kslice = kslice_length(k, kernel.splits, unit);
        const int slices = kslice_count(k, kslice);
        grid.z = static_cast<unsigned>(slices);
        if (batchCount >= 2) {
            ZQBLASLT_LOG(4, "Kernsel found splitk kernel in batch>1 stridedbatched gemm\n");
            return ZQBLAS_STATUS_NOT_SUPPORTED;
        }
        using Partial = typename Traits::Partial;
        const uint64_t mn = static_cast<uint64_t>(static_cast<int64_t>(m)) * static_cast<uint64_t>(static_cast<int64_t>(n));
        const long long sliceStride = static_cast<long long>(mn);

        switch (kernel.splitkType) {
        case ZQBLASLT_SPLITK_ATOMIC: {
            if constexpr (Traits::atomic_in_workspace) {
                const uint64_t bytes = mn * sizeof(Partial);
                zqblasLtContext::_device_malloc lease(handle, bytes);
                if (!lease.success)
                    return ZQBLAS_STATUS_ALLOC_FAILED;
                Partial* acc = static_cast<Partial*>(lease.pointers[0]);
                if (const zqError_t e = zqMemsetAsync(acc, 0, bytes, stream); e != zqSuccess)
                    return launch_status(e);
                zqrec::GemmRecordHead head = call;
                head.C = acc, head.D = acc;
                head.offsetC = 0, head.offsetD = 0, head.strideC = 0, head.strideD = 0;
                head.ldc = m, head.ldd = m, head.kslice = kslice;
                if (const zqblasStatus_t s = launch_module(head, form); s != ZQBLAS_STATUS_SUCCESS)
                    return s;
                return launch_status(zqblas::CalcDstReduction<To, Partial, Tc, 0>(
                    stream, D, C, acc, 1, m, n, ldd, ldc, m, offsetD, offsetC, 0, 0, *beta,
                    ZQBLAS_FILL_MODE_FULL, false));
            } else {
                if (const zqError_t e = zqblas::CalcBetaMultiDst<To, To*, const To*, Tc, 0>(
                        stream, D, C, m, n, ldd, ldc, offsetD, offsetC, strideD, strideC, *beta, 1,
                        ZQBLAS_FILL_MODE_FULL, false);
                    e != zqSuccess)
                    return launch_status(e);
                zqrec::GemmRecordHead head = call;
                head.C = D, head.offsetC = offsetD, head.strideC = strideD, head.ldc = ldd, head.kslice = kslice;
                return launch_module(head, form);
            }
        }
        case ZQBLASLT_SPLITK_REDUCTION: {
            const uint64_t bytes = static_cast<uint64_t>(slices) * mn * sizeof(Partial);
            zqblasLtContext::_device_malloc lease(handle, bytes);
            if (!lease.success)
                return ZQBLAS_STATUS_ALLOC_FAILED;
            Partial* partials = static_cast<Partial*>(lease.pointers[0]);
            zqrec::GemmRecordHead head = call;
            head.C = partials, head.D = partials;
            head.offsetC = 0, head.offsetD = 0, head.strideC = sliceStride, head.strideD = sliceStride;
            head.ldc = m, head.ldd = m, head.kslice = kslice;
            zqblasStatus_t launched;
            if (builtin && (!q200 || Traits::q200_builtin_reduction)) {
                // Half partials are float: that kernel takes float scalars and computes in float.
                const Partial partialAlpha = static_cast<Partial>(*alpha);
                const Partial partialBeta = static_cast<Partial>(*beta);
                zqblas::launch::GemmLaunchParams params =
                    builtin_params(head, kernel.swizzle, kernel.swap,
                                   Traits::float_partials ? static_cast<const void*>(&partialAlpha) : alpha,
                                   Traits::float_partials ? static_cast<const void*>(&partialBeta) : beta);
                const zqblasComputeType_t partialCompute = Traits::float_partials ? ZQBLAS_COMPUTE_32F : computeType;
                launched = launch_builtin(q200, kernel, false, types::code_of<Ti>, types::code_of<Partial>,
                                          partialCompute, grid, stream, params);
            } else {
                launched = launch_module(head, form);
            }
            if (launched != ZQBLAS_STATUS_SUCCESS)
                return launched;
            return launch_status(zqblas::CalcDstReduction<To, Partial, Tc, 0>(
                stream, D, C, partials, static_cast<unsigned>(slices), m, n, ldd, ldc, m, offsetD, offsetC, 0,
                sliceStride, *beta, ZQBLAS_FILL_MODE_FULL, false));
        }
        case ZQBLASLT_SPLITK_FUSE: {
            if constexpr (!Traits::fuse) {
                ZQBLASLT_LOG(4, "kernsel fuseSplitk not support type error\n");
                return ZQBLAS_STATUS_NOT_SUPPORTED;
            } else {
                zqblasLtContext::_device_malloc lease(handle, fuse_workspace_bytes(slices, ldd, n));
                if (!lease.success)
                    return ZQBLAS_STATUS_ALLOC_FAILED;
                // The slots of the batch strides carry the combination's state.
                zqrec::GemmRecordHead head = call;
                head.strideA = static_cast<int64_t>(reinterpret_cast<uintptr_t>(handle->call_signal_buffer()));
                head.strideB = static_cast<int64_t>((static_cast<uint64_t>(slices) << 32) | 15u);
                head.strideC = static_cast<int64_t>(reinterpret_cast<uintptr_t>(lease.pointers[0]));
                head.strideD = 0;
                head.kslice = kslice;
                return launch_module(head, RecordForm::Plain);
            }
        }
        default:
            ZQBLASLT_LOG(4, "kernsel kernel splitk type error\n");
            return ZQBLAS_STATUS_NOT_SUPPORTED;
        }
    }
}
