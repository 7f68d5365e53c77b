/*
 * Runs a grouped batched GEMM either as one module kernel or as one GEMM per group, in group
 * order. run_grouped_template turns the caller's arrays into a checked GroupedRequest and passes
 * it to run_checked_grouped, which tries the module kernel when A and B are 16-bit and otherwise
 * falls back to run_per_group. zqblasMultiStreamGemmGroupedBatched skips the checks and goes
 * straight to the per-group loop. The alignment predicate stands apart from this path and needs no
 * handle.
 */
#include "grouped/grouped_gemm.h"

#include <cstdint>
#include <optional>
#include <type_traits>

#include "common/log.h"
#include "common/status.h"
#include "common/type_catalog.h"
#include "context/handle.h"
#include "gemm/gemmex.h"
#include "grouped/assemble_eligibility.h"
#include "grouped/assemble_launch.h"
#include "grouped/grouped_instances.h"

namespace zqblas {
namespace {

template <class T>
constexpr bool kSixteenBit = std::is_same_v<T, __half> || std::is_same_v<T, __tova_bfloat16>;

}  // namespace

// The body does not depend on the template types: each GemmProblem already carries its element
// types, compute type and scalar addresses from the reading of the request.
template <class TAB, class TC, class TCompute>
zqblasStatus_t run_per_group(zqblasLtContext* handle, const GroupedRequest& request)
{
    ZQBLASLT_LOG(2, "UseSingleStream\n");
    zqblasStatus_t first = ZQBLAS_STATUS_SUCCESS;
    for (const zqblaslt::GemmProblem& g : request.groups()) {
        // A group that was not computed must not be reported as computed, so
        // the first failure is the request's answer. A group its own arguments
        // refuse leaves the later groups to run; one the runtime failed (a
        // refused launch, memset or copy, or a launch that answered an earlier
        // failure of the stream) ends the request: a group launched after it
        // would write its C for a call that failed.
        const zqblasStatus_t s = zqblaslt::guarded([&] { return zqblaslt::run_gemm(handle, g); });
        // The first failure is kept while the loop may go on. With results success, INVALID_VALUE,
        // success, all three groups run and the call returns INVALID_VALUE; a later runtime
        // failure would stop the loop but not replace that answer.
        if (first == ZQBLAS_STATUS_SUCCESS)
            first = s;
        if (s != ZQBLAS_STATUS_SUCCESS && s != ZQBLAS_STATUS_INVALID_VALUE && s != ZQBLAS_STATUS_NOT_SUPPORTED)
            break;
    }
    return first;
}

// Expects a non-null handle and a request that was read with checks; neither is tested again here.
// run_typed_grouped enters at this point after its own checks.
template <class TAB, class TC, class TCompute>
zqblasStatus_t run_checked_grouped(zqblasLtContext* handle, const GroupedRequest& request)
{
    if (request.groups().empty())
        return ZQBLAS_STATUS_SUCCESS;
    // The one-kernel road compares and bakes in the scalars on the host, so
    // scalars in device memory go group by group, where each GEMM fetches its
    // own from the device.
    if constexpr (kSixteenBit<TAB>) {
        const GroupedArguments& given = request.given();
        if (handle->call_pointer_mode() != ZQBLAS_POINTER_MODE_DEVICE &&
            gemmGrouped::module_kernel_eligible<TCompute>(given)) {
            ZQBLASLT_LOG(2, "zqBlas may use assembly kernels for the GroupedBatchedGemm.\n");
            gemmGrouped::log_module_kernel_request<TAB, TC, TCompute>(given);
            // An empty optional lets control fall through to the per-group loop. A status it does
            // hold is final, a failure included: computing the groups after a completed launch
            // would apply beta to C a second time.
            if (const std::optional<zqblasStatus_t> launched =
                    gemmGrouped::launch_module_kernel<TAB, TC, TCompute>(handle, given))
                return *launched;
        }
    }
    return run_per_group<TAB, TC, TCompute>(handle, request);
}

template <class TAB, class TC, class TCompute>
zqblasStatus_t run_grouped_template(zqblasLtContext* handle, const GroupedArguments& given)
{
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    // Answered before the arguments are read, so a size query succeeds here even with null arrays
    // or bad sizes. The null test has to come first because this line reads the handle.
    if (handle->is_size_query)
        return ZQBLAS_STATUS_SUCCESS;
    GroupedRequest request;
    if (const zqblasStatus_t s =
            GroupedRequest::read_checked(given, grouped_types_of<TAB, TC, TCompute>(), request))
        return s;
    return run_checked_grouped<TAB, TC, TCompute>(handle, request);
}

template <class TAB, class TC, class TCompute>
zqblasStatus_t zqblasMultiStreamGemmGroupedBatched(zqblasLtContext* handle, const zqblasOperation_t* transA,
                                                   const zqblasOperation_t* transB, const int* m, const int* n,
                                                   const int* k, const void* alpha, const void* const* A,
                                                   const int* lda, const void* const* B, const int* ldb,
                                                   const void* beta, void* const* C, const int* ldc, int groupCount,
                                                   const int* groupSize, zqblasComputeType_t computeType)
{
    // The temporary request lives until the end of this full expression, so the groups
    // run_per_group walks by reference stay valid for the whole call. Neither a null handle nor a
    // size query is tested on this road.
    return run_per_group<TAB, TC, TCompute>(
        handle, GroupedRequest::read_unchecked({transA, transB, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc,
                                                groupCount, groupSize, computeType},
                                               grouped_types_of<TAB, TC, TCompute>()));
}

template <class TAB, class TC, class TCompute>
zqblasStatus_t zqblaslt_gemm_grouped_batched_template(zqblasLtContext* handle, const zqblasOperation_t* transA,
                                                      const zqblasOperation_t* transB, const int* m, const int* n,
                                                      const int* k, const void* alpha, const void* const* A,
                                                      const int* lda, const void* const* B, const int* ldb,
                                                      const void* beta, void* const* C, const int* ldc,
                                                      int groupCount, const int* groupSize,
                                                      zqblasComputeType_t computeType)
{
    // The braces fill GroupedArguments by position, so this order must match the struct's fields;
    // several neighbours share the type const int*, and a swap among them would still compile.
    return run_grouped_template<TAB, TC, TCompute>(
        handle, {transA, transB, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc, groupCount, groupSize, computeType});
}

// Stops with false at the first group that misses a requirement. With groupCount zero or negative
// no array is read and the answer is true.
template <class TAB, class TC>
bool zqblasUseMultiStreamGemmGroupedBatched(const zqblasOperation_t* transA, const zqblasOperation_t* transB,
                                            const int* m, const int* n, const int* k, const int* lda, const int* ldb,
                                            const int* ldc, int groupCount)
{
    struct Multiples {
        int m, n, k;
    };
    const auto transposed = [](zqblasOperation_t op) { return op != ZQBLAS_OP_N; };  // OP_C reads as OP_T
    for (int i = 0; i < groupCount; ++i) {
        const bool ta = transposed(transA[i]);
        const bool tb = transposed(transB[i]);
        // Required divisors by operation pair. For A transposed and B plain, m must be even, n is
        // free and k a multiple of 8: m=6, n=5, k=16 passes, while k=12 leaves 4 and fails. A size
        // of zero passes, since its remainder is 0.
        const Multiples need = !ta && !tb ? Multiples{2, 1, 4}
                             : !ta && tb  ? Multiples{4, 4, 1}
                             : ta && !tb  ? Multiples{2, 1, 8}
                                          : Multiples{2, 2, 4};
        if (m[i] % need.m != 0 || n[i] % need.n != 0 || k[i] % need.k != 0)
            return false;
        if (lda[i] % 2 != 0 || ldb[i] % 2 != 0)
            return false;
        if (kSixteenBit<TC> && ldc[i] % 2 != 0)
            return false;
    }
    return true;
}

#define ZQ_GROUPED_DRIVER_ARGS                                                                                       \
    zqblasLtContext*, const zqblasOperation_t*, const zqblasOperation_t*, const int*, const int*, const int*,        \
        const void*, const void* const*, const int*, const void* const*, const int*, const void*, void* const*,     \
        const int*, int, const int*, zqblasComputeType_t
// The template bodies live in this source file, so other translation units link against the
// instances emitted here. A new type row has to join the instance list before they can call it.
#define ZQ_GROUPED_DRIVER_INSTANCE(TAB, TC, TCompute)                                                                \
    template zqblasStatus_t zqblaslt_gemm_grouped_batched_template<TAB, TC, TCompute>(ZQ_GROUPED_DRIVER_ARGS);      \
    template zqblasStatus_t zqblasMultiStreamGemmGroupedBatched<TAB, TC, TCompute>(ZQ_GROUPED_DRIVER_ARGS);      \
    template zqblasStatus_t run_grouped_template<TAB, TC, TCompute>(zqblasLtContext*, const GroupedArguments&);    \
    template zqblasStatus_t run_checked_grouped<TAB, TC, TCompute>(zqblasLtContext*, const GroupedRequest&);
ZQ_GROUPED_GEMM_INSTANCES(ZQ_GROUPED_DRIVER_INSTANCE)
#undef ZQ_GROUPED_DRIVER_INSTANCE
#undef ZQ_GROUPED_DRIVER_ARGS

// One instance per (A, C) pair of the 16-bit rows.
#define ZQ_GROUPED_PREDICATE_INSTANCE(TAB, TC)                                                                      \
    template bool zqblasUseMultiStreamGemmGroupedBatched<TAB, TC>(const zqblasOperation_t*, const zqblasOperation_t*, \
                                                                  const int*, const int*, const int*, const int*,    \
                                                                  const int*, const int*, int);
ZQ_GROUPED_PREDICATE_INSTANCE(__half, __half)
ZQ_GROUPED_PREDICATE_INSTANCE(__half, float)
ZQ_GROUPED_PREDICATE_INSTANCE(__tova_bfloat16, __tova_bfloat16)
ZQ_GROUPED_PREDICATE_INSTANCE(__tova_bfloat16, float)
#undef ZQ_GROUPED_PREDICATE_INSTANCE

}  // namespace zqblas
