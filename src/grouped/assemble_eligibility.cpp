/*
 * Admits or rejects a grouped GEMM request from host data alone, and formats the trace line for
 * one. The check compares each array's entries with entry 0, which is what lets later code read
 * entry 0 as the value for all groups. The log function relies on that too, so it describes a
 * request correctly only after the check has admitted it. Both entry points with long parameter
 * lists just pack a GroupedArguments and forward it.
 */
#include "grouped/assemble_eligibility.h"

#include <sstream>

#include "common/log.h"
#include "common/type_catalog.h"
#include "grouped/grouped_instances.h"

namespace zqblas::gemmGrouped {
namespace {

// Overloads for both scalar types let the templates below compare and print through float, which
// holds every half value exactly.
float widen(float v) { return v; }
float widen(__half v) { return zq::half_to_float(v); }

// Ordered equality of the widened values: a NaN equals nothing, +0 equals -0.
template <class T>
bool sameScalars(const void* values, int count)
{
    // Entry 0 is read before the loop, so count must be at least 1; the group count test in
    // module_kernel_eligible guarantees it. With a count of 1 nothing is compared, and even a NaN
    // passes.
    const T* v = static_cast<const T*>(values);
    const float first = widen(v[0]);
    bool same = true;
    for (int i = 1; i < count; ++i)
        same &= widen(v[i]) == first;
    return same;
}

template <class V>
bool sameAsFirst(const V* v, int count)
{
    bool same = true;
    for (int i = 1; i < count; ++i)
        same &= v[i] == v[0];
    return same;
}

}  // namespace

template <class T>
bool module_kernel_eligible(const GroupedArguments& r)
{
    const int groupCount = r.groupCount;
    if (groupCount < 1 || groupCount > 256)
        return false;
    // A cheap exit on the first group, before any array is walked; the loop below tests the
    // remaining groups.
    if (r.groupSize[0] != 1)
        return false;
    const zqblasOperation_t a = r.transA[0];
    const zqblasOperation_t b = r.transB[0];
    if (a == ZQBLAS_OP_T && b == ZQBLAS_OP_T)
        return false;

    // From here failures accumulate in ok instead of returning, so a mismatch in one array doesn't
    // stop the later statements from running.
    bool ok = true;
    for (int i = 0; i < groupCount; ++i) {
        // One group with k = 0 disqualifies the entire request, not just that group.
        ok &= r.k[i] != 0;
        ok &= r.groupSize[i] == 1;
    }
    ok &= sameAsFirst(r.transA, groupCount) && sameAsFirst(r.transB, groupCount);
    ok &= sameScalars<T>(r.alpha, groupCount) && sameScalars<T>(r.beta, groupCount);
    ok &= sameAsFirst(r.lda, groupCount) && sameAsFirst(r.ldb, groupCount) && sameAsFirst(r.ldc, groupCount);
    ok &= sameAsFirst(r.m, groupCount);
    // Under (N, T) k is left free and n must match: n = {64, 64} with k = {16, 32} passes, n =
    // {64, 128} does not.
    if (a == ZQBLAS_OP_N && b == ZQBLAS_OP_T)
        ok &= sameAsFirst(r.n, groupCount);
    // With B not transposed the roles swap: k must match and n is free, so n = {64, 128} with k =
    // {32, 32} passes.
    if ((a == ZQBLAS_OP_N || a == ZQBLAS_OP_T) && b == ZQBLAS_OP_N)
        ok &= sameAsFirst(r.k, groupCount);
    return ok;
}

template <class T>
bool canUseAssembleKernel(const zqblasOperation_t* transA, const zqblasOperation_t* transB, const int* m,
                          const int* n, const int* k, const void* alpha, const int* lda, const int* ldb,
                          const void* beta, const int* ldc, int groupCount, const int* groupSize)
{
    // The three nulls fill the A, B and C pointer array slots, which the check never reads.
    return module_kernel_eligible<T>(
        {transA, transB, m, n, k, alpha, nullptr, lda, nullptr, ldb, beta, nullptr, ldc, groupCount, groupSize});
}

template <class TAB, class TC, class TCompute>
void log_module_kernel_request(const GroupedArguments& r)
{
    // Leaves before any formatting, so a disabled level costs no string building.
    if (!zqblaslt::utils::log_enabled(2))
        return;
    using zqblaslt::types::code_of;
    const auto scalar = [](const void* values) {
        return static_cast<double>(widen(static_cast<const TCompute*>(values)[0]));
    };
    std::ostringstream s;
    // The TAB code appears twice because A and B share one element type. Apart from the group
    // count, the values come from entry 0.
    s << r.groupCount << ' ' << int(code_of<TAB>) << ' ' << int(code_of<TAB>) << ' ' << int(code_of<TC>) << ' '
      << int(r.computeType) << ' ' << int(r.transA[0]) << ' ' << int(r.transB[0]) << ' ' << r.lda[0] << ' '
      << r.ldb[0] << ' ' << r.ldc[0] << ' ' << r.groupSize[0] << ' ' << scalar(r.alpha) << ' ' << scalar(r.beta);
    const bool opA = r.transA[0] == ZQBLAS_OP_N || r.transA[0] == ZQBLAS_OP_T;
    // Points at the one size array that may differ between groups; it is printed in full, after
    // the two sizes that are shared.
    const int* varying = nullptr;
    if (opA && r.transB[0] == ZQBLAS_OP_N) {
        s << ' ' << r.m[0] << ' ' << r.k[0] << " n:( ";
        varying = r.n;
    } else if (r.transA[0] == ZQBLAS_OP_N && r.transB[0] == ZQBLAS_OP_T) {
        s << ' ' << r.m[0] << ' ' << r.n[0] << " k:( ";
        varying = r.k;
    }
    // For m = 32, k = 16 and n = {64, 128} the line ends in "32 16 n:( 64 128 )".
    if (varying != nullptr)
        for (int i = 0; i < r.groupCount; ++i)
            s << varying[i] << ' ';
    s << ')';
    ZQBLASLT_LOG(2, "zqBlasGemmGroupedUseAssembleKernel %s\n", s.str().c_str());
}

template <class TAB, class TC, class TCompute>
void zqblas_print_gemm_grouped_batched_assemble_params(const zqblasOperation_t* transA,
                                                       const zqblasOperation_t* transB, const int* m, const int* n,
                                                       const int* k, const void* alpha, const int* lda,
                                                       const int* ldb, const void* beta, const int* ldc,
                                                       int groupCount, const int* groupSize,
                                                       zqblasComputeType_t computeType)
{
    log_module_kernel_request<TAB, TC, TCompute>({transA, transB, m, n, k, alpha, nullptr, lda, nullptr, ldb, beta,
                                                  nullptr, ldc, groupCount, groupSize, computeType});
}

// The template bodies live in this source file, so other sources can link only against the
// instances listed here.
template bool module_kernel_eligible<__half>(const GroupedArguments&);
template bool module_kernel_eligible<float>(const GroupedArguments&);
template bool canUseAssembleKernel<__half>(const zqblasOperation_t*, const zqblasOperation_t*, const int*,
                                           const int*, const int*, const void*, const int*, const int*,
                                           const void*, const int*, int, const int*);
template bool canUseAssembleKernel<float>(const zqblasOperation_t*, const zqblasOperation_t*, const int*,
                                          const int*, const int*, const void*, const int*, const int*, const void*,
                                          const int*, int, const int*);

#define ZQ_GROUPED_PRINT_INSTANCE(TAB, TC, TCompute)                                                                 \
    template void zqblas_print_gemm_grouped_batched_assemble_params<TAB, TC, TCompute>(                              \
        const zqblasOperation_t*, const zqblasOperation_t*, const int*, const int*, const int*, const void*,         \
        const int*, const int*, const void*, const int*, int, const int*, zqblasComputeType_t);                    \
    template void log_module_kernel_request<TAB, TC, TCompute>(const GroupedArguments&);
ZQ_GROUPED_B16_INSTANCES(ZQ_GROUPED_PRINT_INSTANCE)
#undef ZQ_GROUPED_PRINT_INSTANCE

}  // namespace zqblas::gemmGrouped
