#include "grouped/assemble_eligibility.h"

#include <sstream>

#include "common/log.h"
#include "common/type_catalog.h"
#include "grouped/grouped_instances.h"

namespace zqblas::gemmGrouped {
namespace {

float widen(float v) { return v; }
float widen(__half v) { return zq::half_to_float(v); }

// Ordered equality of the widened values: a NaN equals nothing, +0 equals -0.
template <class T>
bool sameScalars(const void* values, int count)
{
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
bool canUseAssembleKernel(const zqblasOperation_t* transA, const zqblasOperation_t* transB, const int* m,
                          const int* n, const int* k, const void* alpha, const int* lda, const int* ldb,
                          const void* beta, const int* ldc, int groupCount, const int* groupSize)
{
    if (groupCount < 1 || groupCount > 256)
        return false;
    if (groupSize[0] != 1)
        return false;
    const zqblasOperation_t a = transA[0];
    const zqblasOperation_t b = transB[0];
    if (a == ZQBLAS_OP_T && b == ZQBLAS_OP_T)
        return false;

    bool ok = true;
    for (int i = 0; i < groupCount; ++i) {
        ok &= k[i] != 0;
        ok &= groupSize[i] == 1;
    }
    ok &= sameAsFirst(transA, groupCount) && sameAsFirst(transB, groupCount);
    ok &= sameScalars<T>(alpha, groupCount) && sameScalars<T>(beta, groupCount);
    ok &= sameAsFirst(lda, groupCount) && sameAsFirst(ldb, groupCount) && sameAsFirst(ldc, groupCount);
    ok &= sameAsFirst(m, groupCount);
    if (a == ZQBLAS_OP_N && b == ZQBLAS_OP_T)
        ok &= sameAsFirst(n, groupCount);
    if ((a == ZQBLAS_OP_N || a == ZQBLAS_OP_T) && b == ZQBLAS_OP_N)
        ok &= sameAsFirst(k, groupCount);
    return ok;
}

template <class TAB, class TC, class TCompute>
void zqblas_print_gemm_grouped_batched_assemble_params(const zqblasOperation_t* transA,
                                                       const zqblasOperation_t* transB, const int* m, const int* n,
                                                       const int* k, const void* alpha, const int* lda,
                                                       const int* ldb, const void* beta, const int* ldc,
                                                       int groupCount, const int* groupSize,
                                                       zqblasComputeType_t computeType)
{
    if (!zqblaslt::utils::log_enabled(2))
        return;
    using zqblaslt::types::code_of;
    const auto scalar = [](const void* values) {
        return static_cast<double>(widen(static_cast<const TCompute*>(values)[0]));
    };
    std::ostringstream s;
    s << groupCount << ' ' << int(code_of<TAB>) << ' ' << int(code_of<TAB>) << ' ' << int(code_of<TC>) << ' '
      << int(computeType) << ' ' << int(transA[0]) << ' ' << int(transB[0]) << ' ' << lda[0] << ' ' << ldb[0] << ' '
      << ldc[0] << ' ' << groupSize[0] << ' ' << scalar(alpha) << ' ' << scalar(beta);
    const bool opA = transA[0] == ZQBLAS_OP_N || transA[0] == ZQBLAS_OP_T;
    const int* varying = nullptr;
    if (opA && transB[0] == ZQBLAS_OP_N) {
        s << ' ' << m[0] << ' ' << k[0] << " n:( ";
        varying = n;
    } else if (transA[0] == ZQBLAS_OP_N && transB[0] == ZQBLAS_OP_T) {
        s << ' ' << m[0] << ' ' << n[0] << " k:( ";
        varying = k;
    }
    if (varying != nullptr)
        for (int i = 0; i < groupCount; ++i)
            s << varying[i] << ' ';
    s << ')';
    ZQBLASLT_LOG(2, "zqBlasGemmGroupedUseAssembleKernel %s\n", s.str().c_str());
}

template bool canUseAssembleKernel<__half>(const zqblasOperation_t*, const zqblasOperation_t*, const int*,
                                           const int*, const int*, const void*, const int*, const int*,
                                           const void*, const int*, int, const int*);
template bool canUseAssembleKernel<float>(const zqblasOperation_t*, const zqblasOperation_t*, const int*,
                                          const int*, const int*, const void*, const int*, const int*, const void*,
                                          const int*, int, const int*);

#define ZQ_GROUPED_PRINT_INSTANCE(TAB, TC, TCompute)                                                                 \
    template void zqblas_print_gemm_grouped_batched_assemble_params<TAB, TC, TCompute>(                              \
        const zqblasOperation_t*, const zqblasOperation_t*, const int*, const int*, const int*, const void*,         \
        const int*, const int*, const void*, const int*, int, const int*, zqblasComputeType_t);
ZQ_GROUPED_B16_INSTANCES(ZQ_GROUPED_PRINT_INSTANCE)
#undef ZQ_GROUPED_PRINT_INSTANCE

}  // namespace zqblas::gemmGrouped
