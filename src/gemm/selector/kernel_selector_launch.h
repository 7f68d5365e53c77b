// Definition of the kernel selector, included only by its generated
// instantiation units.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <zq_runtime.h>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "context/matmul_desc.h"
#include "gemm/core/beta_scaling.h"
#include "gemm/core/builtin_launch.h"
#include "gemm/core/call_scope.h"
#include "gemm/core/compute_type_mapping.h"
#include "gemm/core/gemm_record.h"
#include "gemm/core/gemm_request.h"
#include "gemm/core/operand_record.h"
#include "gemm/core/roads.h"
#include "gemm/core/selector_geometry.h"
#include "gemm/reference/reference_gemm.h"
#include "gemm/selector/kernel_selector.h"
#include "gemm/splitk/selector_splitk.h"
#include "gemm/unaligned/unaligned_chooser.h"
#include "kernsel/gemm_master_library.h"
#include "kernsel/operand_alignment.h"
#include "launch/gemm_launch_params.h"

namespace zqblaslt::selector_detail {

// Gives the selection problem an operation without conjugation; N and T pass unchanged. Only the
// problem sees the folded value. The request keeps C, which execute relies on to catch conjugated
// complex operands.
inline zqblasOperation_t fold_conjugate(zqblasOperation_t op)
{
    return op == ZQBLAS_OP_C ? ZQBLAS_OP_T : op;
}

// The cap depends on the element's size alone, so __half and __tova_bfloat16, both two bytes,
// share one value.
template <class T>
inline constexpr int alignment_cap = Kernsel::alignmentCap(sizeof(T));

// The reference launcher answers with a runtime error code while the selector answers with a
// library status, so its result passes through here. The other launches are returned as they come.
inline zqblasStatus_t launch_status(zqError_t code)
{
    return get_zqblas_status_for_zq_status(code);
}

// Choose: the selection library's best solution for the product, or its
// default one when the operands' alignment does not suit the best; nothing
// when the library has no solution.
template <bool Batched, class Ti, class To, class Tc>
std::optional<SelectedKernel> choose(const GemmRequest<Batched, Ti, To, Tc>& r)
{
    // The library object is bound by reference, so each call searches the one GetGemmLibrary hands
    // out and owns nothing of it.
    Kernsel::GemmMasterLibrary& library = *Kernsel::GemmMasterLibrary::GetGemmLibrary(10, 0, 0x200000);
    Kernsel::GemmProblem problem;
    // The fields are positional. Ti appears twice because A and B share an element type, and the
    // last flag is the negation of betaIsZero: it is true when C contributes to the result.
    problem.probType = {Batched,
                        fold_conjugate(r.transa),
                        fold_conjugate(r.transb),
                        kernsel_datatype<Ti>(),
                        kernsel_datatype<Ti>(),
                        types::code_of<To>,
                        r.compute,
                        !r.betaIsZero};
    // The batch count stands before k here, unlike the usual m, n, k order: m = 64, n = 32, k = 16
    // with 4 batches gives {64, 32, 4, 16}.
    problem.probSize = {r.m, r.n, r.batchCount, r.k};
    const size_t available = r.handle->workspace_available();
    // SIZE_MAX is carried over as ULONG_MAX, so the largest value stays the largest whatever the
    // width of unsigned long.
    const unsigned long workspace = available == SIZE_MAX ? ULONG_MAX : available;
    std::shared_ptr<Kernsel::GemmSolution> solution = library.findBestSolution(problem, workspace, r.D.ld);
    if (!solution) {
        ZQBLASLT_LOG(2, "Kernsel can not find solution\n");
        return std::nullopt;
    }
    SelectedKernel kernel = SelectedKernel::of(*solution);
    // Strides matter only when a second matrix is reached by stepping over the first. With one
    // batch the step is multiplied by zero, and pointer arrays locate each matrix by its own
    // pointer.
    const bool testStrides = !Batched && r.batchCount >= 2;
    if (!operands_aligned(kernel, r.transa, r.transb, {r.A.ld, r.A.offset, r.A.stride},
                          {r.B.ld, r.B.offset, r.B.stride}, {r.C.ld, r.C.offset, r.C.stride}, alignment_cap<Ti>,
                          alignment_cap<To>, testStrides)) {
        ZQBLASLT_LOG(1, "align invalid, use default kernel\n");
        solution = library.getDefaultSolution(problem);
        // The description is rebuilt whole, so that name, tiles, swizzle and split settings all
        // come from the same solution before the grid is planned from them.
        kernel = SelectedKernel::of(*solution);
    }
    return kernel;
}

// Plan: the launch grid of the chosen kernel (its tiles swapped and swizzled,
// z the batch), logged with the choice.
template <bool Batched, class Ti, class To, class Tc>
dim3 plan(const GemmRequest<Batched, Ti, To, Tc>& r, const SelectedKernel& kernel)
{
    const dim3 grid = selector_grid(r.m, r.n, kernel.tileM, kernel.tileN, kernel.swizzle, kernel.swap,
                                    static_cast<unsigned>(r.batchCount));
    ZQBLASLT_LOG(2, "Kernsel found best solution: Kernel name: %s, slt:%d, swap:%d, ksplit:%d\n",
                 kernel.name().c_str(), kernel.swizzle, kernel.swap, kernel.splits);
    return grid;
}

// Execute: the hand-offs that replace the chosen kernel (the block-scaled fp8
// chooser outside the Q200 family, the family's launch for a solution of block
// size 0, the reference kernel for a conjugated operand), else the kernel
// itself, whole or with k split.
template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t execute(const GemmRequest<Batched, Ti, To, Tc>& r, const SelectedKernel& kernel, dim3 grid)
{
    using Traits = SelectorTraits<Ti, To, Tc>;
    zqblasLtContext* const handle = r.handle;
    const bool q200 = is_q200_family(*handle);
    ZQstream_st* const stream = handle->call_stream();
    if constexpr (std::is_same_v<Ti, __tova_fp8_e4m3>) {
        // This test comes after choose and plan have run, so an fp8 product for which the library
        // has no solution is refused before it can reach the chooser.
        if (!q200) {
            // The block-scaled chooser needs the descriptor's scales: without
            // one nothing can be computed.
            ZQBLASLT_LOG(2, "Kernel name: b8/b16/b32_unalign_gemm_64x64_auto_kernsel\n");
            return zqblas::block_scaled_fp8_chooser(stream, r);
        }
    }
    // Block size 0 is intercepted only on the Q200 family, and before any path that would pass
    // kernel.blockSize on to a launch.
    if (q200 && kernel.blockSize == 0) {
        if constexpr (Traits::q200_reference_handoff) {
            ZQBLASLT_LOG(1, "using LaunchGemm1m1n1kQ200\n");
            return launch_status(launch_gemm_comm(r, stream));
        } else if constexpr (std::is_same_v<Ti, char2>) {
            // Never reached (choose refuses complex int8, which the selection
            // problem cannot describe), and the fallback has no such instance.
            return ZQBLAS_STATUS_NOT_SUPPORTED;
        } else {
            return run_q200_fallback(r);
        }
    }

    if constexpr (Traits::conjugate_on_reference) {
        // Reads the caller's own operations, since the folding in choose left the request alone.
        // One conjugated operand is enough: T for A with C for B sends the whole product to the
        // reference kernel.
        if (r.transa == ZQBLAS_OP_C || r.transb == ZQBLAS_OP_C)
            return launch_status(launch_gemm_comm(r, stream));
    }

    // The caller's operands as the record carries them.
    const zqrec::GemmRecordHead call = operand_record(r);
    // Both conditions are needed: a double product on the Q200 family still gets the plain form,
    // because its traits switch the bias form off.
    const RecordForm form = q200 && Traits::q200_bias_form ? RecordForm::Bias : RecordForm::Plain;

    if (kernel.splitkType == ZQBLASLT_SPLITK_NONE) {
        // A built-in kernel is found through type codes and takes alpha and beta as pointers
        // inside its parameters. A module kernel is found by name and takes the scalars by value,
        // in a record whose layout follows form.
        if (kernel.language == ZQBLASLT_KERNEL_LANGUAGE_BUILTIN) {
            zqblas::launch::GemmLaunchParams params =
                builtin_params(call, kernel.swizzle, kernel.swap, r.alpha, r.beta);
            return launch_builtin(q200, kernel, Batched, types::code_of<Ti>, types::code_of<To>, r.compute, grid,
                                  stream, params);
        }
        return launch_record<Tc>(kernel.name(), grid, kernel.blockSize, stream, form, call, kernel.swizzle,
                                 kernel.swap, *r.alpha, *r.beta);
    }

    // Decided at compile time, so run_selected_splitk is never instantiated for pointer-array
    // requests.
    if constexpr (Batched) {
        ZQBLASLT_LOG(4, "Kernsel found splitk kernel in batched gemm\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    } else {
        const bool builtin = kernel.language == ZQBLASLT_KERNEL_LANGUAGE_BUILTIN;
        // The slice length is computed with alignK only for built-in kernels outside the Q200
        // family; module kernels, and everything on that family, use tileK.
        const int unit = !q200 && builtin ? kernel.alignK : kernel.tileK;
        const int kslice = kslice_length(r.k, kernel.splits, unit);
        // The count follows from k and the slice length just computed, not directly from
        // kernel.splits, so later steps must use slices.
        const int slices = kslice_count(r.k, kslice);
        // The grid's z extent, set to the batch count by plan, now counts k slices. The two uses
        // cannot coexist, which is why two or more batches are refused just below, before anything
        // is launched.
        grid.z = static_cast<unsigned>(slices);
        if (r.batchCount >= 2) {
            ZQBLASLT_LOG(4, "Kernsel found splitk kernel in batch>1 stridedbatched gemm\n");
            return ZQBLAS_STATUS_NOT_SUPPORTED;
        }
        return run_selected_splitk<Traits>(r, SelectedSplit{.kernel = kernel,
                                                            .grid = grid,
                                                            .kslice = kslice,
                                                            .slices = slices,
                                                            .q200 = q200,
                                                            .form = form,
                                                            .call = call});
    }
}

}  // namespace zqblaslt::selector_detail

// The instance's fixed parameter list as one request.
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
    using Request = GemmRequest<Batched, Ti, To, Tc>;
    // TA and TD are separate template parameters, so this ties them to the request's own types:
    // const Ti and To for strided batches, arrays of pointers otherwise.
    static_assert(std::is_same_v<TA, typename Request::TA> && std::is_same_v<TD, typename Request::TD>);
    // The scalars are stored as pointers, not copied, and execute dereferences them for a module
    // launch, so they must stay readable until the call returns.
    const Request r{
        .handle = handle, .transa = transa, .transb = transb, .m = m, .n = n, .k = k, .alpha = alpha, .beta = beta,
        .A = {A, offsetA, lda, strideA}, .B = {B, offsetB, ldb, strideB}, .C = {C, offsetC, ldc, strideC},
        .D = {D, offsetD, ldd, strideD}, .batchCount = batchCount, .compute = computeType, .betaIsZero = betaIsZero,
        .desc = desc};
    return run_kernel_selector(r);
}

template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t zqblaslt::run_kernel_selector(const GemmRequest<Batched, Ti, To, Tc>& r)
{
    using namespace selector_detail;
    const std::optional<SelectedKernel> kernel = choose(r);
    if (!kernel)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    // The plan argument is evaluated before execute starts, so the choice is logged even when
    // execute then hands the product to another kernel or refuses it.
    return execute(r, *kernel, plan(r, *kernel));
}
