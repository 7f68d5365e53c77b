/*
 * Turns one GEMV request into kernel launches. The request is described to the kernel library, and
 * the solution it returns, or the default one when alignment rules that out, is copied into a
 * descriptor and a parameter record for the launch manager. Most solutions need a single launch
 * that writes y. A split solution on one strided entry needs two on the same stream: the chosen
 * kernel writes float partial sums to leased workspace, then a combine kernel folds them into y
 * with beta. A table at the end instantiates the template for the supported type configurations.
 */
#include "gemv/selector/gemv_selector.h"

#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <zq_launch.h>

#include "common/log.h"
#include "common/status.h"
#include "common/type_catalog.h"
#include "context/handle.h"
#include "gemv/kernels/splitk_combine_kernel.h"
#include "kernsel/gemv_master_library.h"
#include "launch/gemv_launch_params.h"
#include "launch/kernel_launch_manager.h"

namespace {

using zqblaslt::types::code_of;

// The workspace a split configuration may take: unlimited while the library
// manages the handle's memory, else what slot 0 has free.
unsigned long workspace_limit(const zqblasLtContext& handle)
{
    // SIZE_MAX stands for no limit. It is translated explicitly because size_t and unsigned long
    // need not have the same width.
    const size_t available = handle.workspace_available();
    return available == SIZE_MAX ? std::numeric_limits<unsigned long>::max() : available;
}

}  // namespace

// Ti, To and Tc are the element and scalar types; TiArg and ToArg are what the pointers address,
// elements in the strided form and pointers to them in the batched one. Alpha and beta must be
// readable by the host until the call returns. Rows must be at least 1, as the group counts are
// computed from rows - 1.
template <bool Batched, typename Ti, typename To, typename Tc, typename TiArg, typename ToArg>
zqblasStatus_t RunGemvKernelSelector(zqblasLtContext* handle, zqblasOperation_t trans, int m, int n, const Tc* alpha,
                                     TiArg* A, int64_t shifta, int lda, int64_t strideA, TiArg* x, int64_t shiftx,
                                     int incx, int64_t stridex, const Tc* beta, ToArg* y, int64_t shifty, int incy,
                                     int64_t stridey, int batch)
{
    const bool tf32 = handle->call_math_mode() == ZQBLAS_TF32_TENSOR_OP_MATH;
    const bool transposed = trans != ZQBLAS_OP_N;
    const int rows = transposed ? n : m;  // length of y
    const int cols = transposed ? m : n;  // length of x

    Kernsel::GemvMasterLibrary* const library = Kernsel::GemvMasterLibrary::GetGemvLibrary(10, 0, 2097152);
    Kernsel::GemvProblem problem{};
    // Any operation other than N is looked up as T; for the real types instantiated below,
    // conjugation makes no difference.
    problem.type = {Batched, transposed ? ZQBLAS_OP_T : ZQBLAS_OP_N, code_of<Ti>, code_of<Ti>, code_of<To>,
                    tf32 ? ZQBLAS_COMPUTE_32F_FAST_TF32 : ZQBLAS_COMPUTE_32F};
    problem.size = {rows, cols, batch};
    problem.lda = lda, problem.incx = incx, problem.incy = incy;
    problem.shiftA = shifta, problem.shiftX = shiftx, problem.shiftY = shifty;
    problem.strideA = strideA, problem.strideX = stridex, problem.strideY = stridey;

    std::shared_ptr<Kernsel::GemvSolution> solution = library->findBestSolution(problem, workspace_limit(*handle));
    // The default solution is taken without a second alignment check. The null test that follows
    // covers both sources.
    if (!Kernsel::kernsel_gemv_check_align(problem, solution)) {
        ZQBLASLT_LOG(2, "Kernsel check align failed, use default kernel!\n");
        solution = library->getDefaultSolution(problem);
    }
    if (!solution) {
        ZQBLASLT_LOG(2, "Kernsel can not find solution\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }

    // A reference into the solution, so the shared pointer has to stay alive until the launches
    // are made.
    const Kernsel::GemvKernelDesc& kernel = *solution->kernelDesc;
    const std::string name = kernel.name;
    const int splitkNum = solution->swizzleParams.splitkNum;
    // Only a strided single-entry launch can split: the partial-sum layout and
    // the combine cover one batch entry; any other launch runs unsplit.
    const bool split = splitkNum >= 2 && kernel.splitkType != ZQBLASLT_SPLITK_NONE;
    // With a split count of 4 and a batch of 3, slices is false and the kernel runs unsplit with a
    // grid depth of 1.
    const bool slices = split && kernel.splitkType == ZQBLASLT_SPLITK_REDUCTION && !Batched && batch == 1;
    // One group per tileM outputs, rounded up: 100 rows with tileM 32 give 99 / 32 + 1 = 4 groups.
    // Batch entries spread along the second dimension and splits along the third.
    const dim3 grid(static_cast<unsigned>((rows - 1) / kernel.tileM + 1), static_cast<unsigned>(batch),
                    slices ? static_cast<unsigned>(splitkNum) : 1u);
    const dim3 block(static_cast<unsigned>(kernel.blockSize), 1, 1);
    ZQBLASLT_LOG(2,
                 "kernel_name: %s, block_size: %d, tile_m: %d, a_vec_size: %d, x_vec_size: %d, splitk_num: %d, "
                 "splitk_type: %d, lang: %d tf32: %d\n",
                 name.c_str(), kernel.blockSize, kernel.tileM, kernel.aVecSize, kernel.xVecSize, splitkNum,
                 static_cast<int>(kernel.splitkType), static_cast<int>(kernel.kernelLanguage), tf32 ? 1 : 0);

    // Another split type is refused outright, even where the launch would have run unsplit.
    if (split && kernel.splitkType != ZQBLASLT_SPLITK_REDUCTION) {
        ZQBLASLT_LOG(4, "gemv kernel selector do not support other splitk_type\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    // Kept as a lambda so that each path can ask at its own point: the split path asks after the
    // allocation, so a failed allocation is reported first.
    auto notBuiltIn = [&] {
        if (kernel.kernelLanguage == ZQBLASLT_KERNEL_LANGUAGE_BUILTIN) return false;
        ZQBLASLT_LOG(4, "gemv kernel selector do not support asm kernel\n");
        return true;
    };

    // Split launches write float partial sums whatever To is, and the output code must say so to
    // reach the right instance. Half inputs and output with float scalars are thus requested as
    // half in, float out.
    zqblas::launch::GemvKernelDescParams desc(name, Batched, kernel.blockSize, kernel.tileM, kernel.aVecSize,
                                              kernel.xVecSize, code_of<Tc>, code_of<Ti>,
                                              slices ? R_32F : code_of<To>, tf32);
    zqblas::launch::GemvLaunchParams params;
    // M and N keep the caller's order, unlike rows and cols, which are swapped for a transposed
    // matrix.
    params.M = m, params.N = n;
    params.alpha = alpha, params.StrideAlpha = 0;
    params.A = A, params.Shifta = shifta, params.Lda = lda, params.StrideA = strideA;
    params.x = x, params.Shiftx = shiftx, params.Stridex = stridex;
    params.beta = beta, params.StrideBeta = 0;
    // In the batched form y addresses const pointers, and static_cast alone cannot drop that
    // const.
    params.y = const_cast<void*>(static_cast<const void*>(y)), params.Shifty = shifty, params.Stridey = stridey;
    // A solution with 4 splits that runs unsplit must pass 1 to match its grid depth. The split
    // path below puts the real count back.
    params.SplitkNum = splitkNum < 2 ? splitkNum : 1;
    // A refused launch is the request's answer: y was not computed.
    auto launch = [&] {
        // Captures by reference, so the split path can redirect params to the workspace before
        // calling it.
        return zqblas::launch::KernelLaunchManager::launch_cpp_kernel(
            zqblas::launch::KernelLaunchManager::cpp_gemv_launch_map, desc, grid, block, 0, handle->call_stream(),
            params);
    };

    if (Batched || !slices) {
        if (notBuiltIn()) return ZQBLAS_STATUS_NOT_SUPPORTED;
        return launch();
    }

    // The combine kernel takes y as plain elements, so this part is not compiled for pointer
    // arrays.
    if constexpr (!Batched) {
        // rows x splitkNum float partial sums, alpha applied; beta and y are the
        // combine kernel's.
        zqblasLtContext::_device_malloc lease(handle, static_cast<size_t>(rows) * static_cast<size_t>(splitkNum) * 4);
        // For 1000 rows and 4 splits the lease is 16000 bytes; widening to size_t before
        // multiplying avoids int overflow. The lease is a local that stays in scope across both
        // launches.
        if (!lease.success) {
            ZQBLASLT_LOG(4, "failed to malloc device memory for gemv kReductionSplitk\n");
            return ZQBLAS_STATUS_ALLOC_FAILED;
        }
        if (notBuiltIn()) return ZQBLAS_STATUS_NOT_SUPPORTED;
        float* const partials = static_cast<float*>(lease.pointers[0]);
        // The partial sums start at the beginning of the workspace, so the caller's shift and
        // stride for y must not apply here. They go to the combine kernel instead.
        params.y = partials, params.Shifty = 0, params.Stridey = 0, params.SplitkNum = splitkNum;
        // Stops before the combine, which would otherwise fold unwritten workspace into y.
        if (const zqblasStatus_t status = launch(); status != ZQBLAS_STATUS_SUCCESS)
            return status;
        // Each group covers 32 rows: 100 rows give (99 >> 5) + 1 = 4 groups. Both launches use the
        // handle's stream, whose work runs in order, so the partial sums are complete when the
        // combine reads them.
        const int refused = zq::launch<&b16gemvn_splitk_combine_kernel<To, float, Tc>>(
            dim3(((static_cast<unsigned>(rows) - 1) >> 5) + 1, 1, 1), dim3(32, 16, 1), 0, handle->call_stream(), y,
            static_cast<const float*>(partials), splitkNum, rows, *beta, 0, static_cast<long long>(shifty),
            static_cast<long long>(stridey));
        return get_zqblas_status_for_zq_status(static_cast<_zqError_t>(refused));
    }
    // Not reached at run time: the batched form has returned above, and every strided path returns
    // earlier too.
    return ZQBLAS_STATUS_SUCCESS;
}

namespace {

// The instances the GEMV drivers reach, from the GEMM type configurations:
// both forms of each configuration with 16-bit A and B, the strided form of
// single precision. Holding their addresses in a kept object compiles them
// here, with the export of their declaration.
template <class Ti, class To, class Tc>
constexpr auto gemv_selector_forms()
{
    // The three branches return different types, which works because if constexpr discards the
    // ones not taken. An unsupported configuration yields a null placeholder.
    if constexpr (std::is_same_v<Ti, __half> || std::is_same_v<Ti, __tova_bfloat16>)
        return std::pair{&RunGemvKernelSelector<false, Ti, To, Tc, Ti const, To>,
                         &RunGemvKernelSelector<true, Ti, To, Tc, Ti const* const, To* const>};
    else if constexpr (std::is_same_v<Ti, float> && std::is_same_v<To, float> && std::is_same_v<Tc, float>)
        return &RunGemvKernelSelector<false, float, float, float, float const, float>;
    else
        return nullptr;
}

// Each row ends in a comma, and the extra columns of the configuration list are ignored.
#define ZQ_GEMV_SELECTOR_ROW(Ti, To, Tc, ...) gemv_selector_forms<Ti, To, Tc>(),
// The final nullptr closes the list after the last row's comma. A tuple is needed because the
// entries differ in type, and the attribute keeps the otherwise unreferenced object, and with it
// the instances.
[[gnu::used]] const std::tuple kGemvSelectorInstances{ZQ_GEMM_TYPE_CONFIGS(ZQ_GEMV_SELECTOR_ROW) nullptr};
#undef ZQ_GEMV_SELECTOR_ROW

}  // namespace
