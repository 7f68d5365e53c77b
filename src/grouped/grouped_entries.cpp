#include "grouped/grouped_entries.h"

#include <sstream>
#include <type_traits>

#include "common/log.h"
#include "common/type_catalog.h"
#include "context/handle.h"
#include "gemm/core/call_scope.h"
#include "grouped/grouped_gemm.h"

namespace zqblas {
namespace {

template <class TAB, class TC, class TS>
struct Row {
    using AB = TAB;
    using C = TC;
    using S = TS;
};

double widen(float v) { return v; }
double widen(double v) { return v; }
double widen(__half v) { return zq::half_to_float(v); }

// " ( transa transb m n k lda ldb ldc groupSize alpha beta )" for each group;
// `scalars` writes " alpha beta" of group g. A null array is shown as NULL.
template <class Scalars>
void groupParts(std::ostringstream& s, const zqblasOperation_t* transa, const zqblasOperation_t* transb,
                const int* m, const int* n, const int* k, const int* lda, const int* ldb, const int* ldc,
                int groupCount, const int* groupSize, Scalars scalars)
{
    const auto value = [&](const auto* array, int g) {
        s << ' ';
        if (array == nullptr)
            s << "NULL";
        else
            s << int(array[g]);
    };
    for (int g = 0; g < groupCount; ++g) {
        s << " (";
        value(transa, g);
        value(transb, g);
        for (const int* a : {m, n, k, lda, ldb, ldc, groupSize})
            value(a, g);
        scalars(g);
        s << " )";
    }
}

template <class T>
auto typedScalars(std::ostringstream& s, const void* alpha, const void* beta)
{
    return [&s, a = static_cast<const T*>(alpha), b = static_cast<const T*>(beta)](int g) {
        for (const T* v : {a, b}) {
            s << ' ';
            if (v == nullptr)
                s << "NULL";
            else
                s << widen(v[g]);
        }
    };
}

template <class T>
void logTyped(char precision, const zqblasOperation_t* transa, const zqblasOperation_t* transb, const int* m,
              const int* n, const int* k, const T* alpha, const int* lda, const int* ldb, const T* beta,
              const int* ldc, int groupCount, const int* groupSize)
{
    if (!zqblaslt::utils::log_enabled(2))
        return;
    std::ostringstream s;
    s << groupCount;
    groupParts(s, transa, transb, m, n, k, lda, ldb, ldc, groupCount, groupSize,
               typedScalars<T>(s, alpha, beta));
    ZQBLASLT_LOG(2, "zqblas%cgemmGroupedBatched %s\n", precision, s.str().c_str());
}

void logEx(const zqblasOperation_t* transa, const zqblasOperation_t* transb, const int* m, const int* n,
           const int* k, const void* alpha, const int* lda, const int* ldb, const void* beta, const int* ldc,
           int groupCount, const int* groupSize, tovaDataType_t Atype, tovaDataType_t Btype, tovaDataType_t Ctype,
           zqblasComputeType_t computeType)
{
    if (!zqblaslt::utils::log_enabled(2))
        return;
    std::ostringstream s;
    s << groupCount << ' ' << int(Atype) << ' ' << int(Btype) << ' ' << int(Ctype) << ' ' << int(computeType);
    const auto parts = [&](auto scalars) {
        groupParts(s, transa, transb, m, n, k, lda, ldb, ldc, groupCount, groupSize, scalars);
    };
    switch (computeType) {
    case ZQBLAS_COMPUTE_16F:
    case ZQBLAS_COMPUTE_16F_PEDANTIC: parts(typedScalars<__half>(s, alpha, beta)); break;
    case ZQBLAS_COMPUTE_32F:
    case ZQBLAS_COMPUTE_32F_PEDANTIC:
    case ZQBLAS_COMPUTE_32F_FAST_TF32: parts(typedScalars<float>(s, alpha, beta)); break;
    case ZQBLAS_COMPUTE_64F:
    case ZQBLAS_COMPUTE_64F_PEDANTIC: parts(typedScalars<double>(s, alpha, beta)); break;
    default: parts([&s](int) { s << " NULL NULL"; }); break;
    }
    ZQBLASLT_LOG(2, "zqblasGemmGroupedBatchedEx %s\n", s.str().c_str());
}

template <class TAB, class TC, class TCompute>
zqblasStatus_t run(zqblasLtContext* handle, const zqblasOperation_t* transa, const zqblasOperation_t* transb,
                   const int* m, const int* n, const int* k, const void* alpha, const void* const* A, const int* lda,
                   const void* const* B, const int* ldb, const void* beta, void* const* C, const int* ldc,
                   int groupCount, const int* groupSize, zqblasComputeType_t computeType)
{
    return zqblaslt_gemm_grouped_batched_template<TAB, TC, TCompute>(handle, transa, transb, m, n, k, alpha, A, lda,
                                                                     B, ldb, beta, C, ldc, groupCount, groupSize,
                                                                     computeType);
}

// The typed entries' compute type: tf32 follows the handle's math mode.
template <class T>
zqblasComputeType_t typedCompute(const zqblasLtContext& handle)
{
    if constexpr (std::is_same_v<T, double>)
        return ZQBLAS_COMPUTE_64F;
    else
        return handle.call_math_mode() == ZQBLAS_TF32_TENSOR_OP_MATH ? ZQBLAS_COMPUTE_32F_FAST_TF32 : ZQBLAS_COMPUTE_32F;
}

bool isHalfCompute(zqblasComputeType_t c) { return c == ZQBLAS_COMPUTE_16F || c == ZQBLAS_COMPUTE_16F_PEDANTIC; }
bool isSingleCompute(zqblasComputeType_t c) { return c == ZQBLAS_COMPUTE_32F || c == ZQBLAS_COMPUTE_32F_PEDANTIC; }
bool isDoubleCompute(zqblasComputeType_t c) { return c == ZQBLAS_COMPUTE_64F || c == ZQBLAS_COMPUTE_64F_PEDANTIC; }

}  // namespace

template <class T>
zqblasStatus_t zqblas_gemm_grouped_batched_impl(zqblasLtContext* handle, const zqblasOperation_t* transa,
                                                const zqblasOperation_t* transb, const int* m, const int* n,
                                                const int* k, const T* alpha, const T* const* A, const int* lda,
                                                const T* const* B, const int* ldb, const T* beta, T* const* C,
                                                const int* ldc, int groupCount, const int* groupSize)
{
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    if (handle->call_pointer_mode() == ZQBLAS_POINTER_MODE_DEVICE)
        return ZQBLAS_STATUS_NOT_SUPPORTED;  // the per-group scalars are read on the host
    logTyped<T>(std::is_same_v<T, float> ? 'S' : 'D', transa, transb, m, n, k, alpha, lda, ldb, beta, ldc,
                groupCount, groupSize);
    const auto As = reinterpret_cast<const void* const*>(A);
    const auto Bs = reinterpret_cast<const void* const*>(B);
    const auto Cs = reinterpret_cast<void* const*>(C);
    if (const zqblasStatus_t s = check_grouped_arguments(transa, transb, m, n, k, alpha, lda, ldb, beta, ldc,
                                                         groupCount, groupSize, As, Bs, Cs))
        return s;
    if (groupCount == 0)
        return ZQBLAS_STATUS_SUCCESS;
    return run<T, T, T>(handle, transa, transb, m, n, k, alpha, As, lda, Bs, ldb, beta, Cs, ldc, groupCount,
                        groupSize, typedCompute<T>(*handle));
}

zqblasStatus_t zqblas_gemm_grouped_batched_ex(zqblasLtContext* handle, const zqblasOperation_t* transa,
                                              const zqblasOperation_t* transb, const int* m, const int* n,
                                              const int* k, const void* alpha, const void* const* A,
                                              tovaDataType_t Atype, const int* lda, const void* const* B,
                                              tovaDataType_t Btype, const int* ldb, const void* beta, void* const* C,
                                              tovaDataType_t Ctype, const int* ldc, int groupCount,
                                              const int* groupSize, zqblasComputeType_t computeType)
{
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    if (handle->call_pointer_mode() == ZQBLAS_POINTER_MODE_DEVICE)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    logEx(transa, transb, m, n, k, alpha, lda, ldb, beta, ldc, groupCount, groupSize, Atype, Btype, Ctype,
          computeType);

    const zqblasComputeType_t c = computeType;
    const auto call = [&](auto* tag) {
        using Types = std::remove_pointer_t<decltype(tag)>;
        return run<typename Types::AB, typename Types::C, typename Types::S>(
            handle, transa, transb, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc, groupCount, groupSize, c);
    };
    if (Atype == Btype) {
        switch (Atype) {
        case R_16F:
            if (Ctype == R_16F && isHalfCompute(c)) return call(static_cast<Row<__half, __half, __half>*>(nullptr));
            if (Ctype == R_16F && isSingleCompute(c)) return call(static_cast<Row<__half, __half, float>*>(nullptr));
            if (Ctype == R_32F && isSingleCompute(c)) return call(static_cast<Row<__half, float, float>*>(nullptr));
            break;
        case R_16BF:
            if (Ctype == R_16BF && isSingleCompute(c))
                return call(static_cast<Row<__tova_bfloat16, __tova_bfloat16, float>*>(nullptr));
            if (Ctype == R_32F && isSingleCompute(c))
                return call(static_cast<Row<__tova_bfloat16, float, float>*>(nullptr));
            break;
        case R_32F:
            if (Ctype == R_32F && isSingleCompute(c)) return call(static_cast<Row<float, float, float>*>(nullptr));
            if (Ctype == R_32F && c == ZQBLAS_COMPUTE_32F_FAST_TF32) {
                // The request runs in math mode 3 and the caller's mode is put back.
                zqblaslt::Tf32MathModeScope tf32(handle);
                return call(static_cast<Row<float, float, float>*>(nullptr));
            }
            break;
        case R_64F:
            if (Ctype == R_64F && isDoubleCompute(c)) return call(static_cast<Row<double, double, double>*>(nullptr));
            break;
        default: break;
        }
    }
    ZQBLASLT_LOG(4, "Sorry, the combination of the parameters Atype, Btype and Ctype is not supported\n");
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

zqblasStatus_t zqblas_sibling_gemm_grouped_batched(zqblasLtContext* handle, const zqblasOperation_t* transa,
                                                   const zqblasOperation_t* transb, const int* m, const int* n,
                                                   const int* k, const void* alpha, const void* const* A,
                                                   const int* lda, const void* const* B, const int* ldb,
                                                   const void* beta, void* const* C, const int* ldc, int groupCount,
                                                   const int* groupSize, zqblasComputeType_t computeType,
                                                   char typeAB, char typeC, char typeCompute)
{
    // The per-group scalars are read on the host, as in the other grouped
    // entries; a null handle gets its answer from the template.
    if (handle != nullptr && handle->call_pointer_mode() == ZQBLAS_POINTER_MODE_DEVICE)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
#define ZQ_SIBLING_GROUPED_ROW(AB, CC, SS, TAB, TC, TS)                                                              \
    if (typeAB == AB && typeC == CC && typeCompute == SS)                                                            \
        return run<TAB, TC, TS>(handle, transa, transb, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc, groupCount,    \
                                groupSize, computeType);
    ZQ_SIBLING_GROUPED_ROW('H', 'H', 'H', __half, __half, __half)
    ZQ_SIBLING_GROUPED_ROW('H', 'H', 'S', __half, __half, float)
    ZQ_SIBLING_GROUPED_ROW('H', 'S', 'S', __half, float, float)
    ZQ_SIBLING_GROUPED_ROW('T', 'T', 'S', __tova_bfloat16, __tova_bfloat16, float)
    ZQ_SIBLING_GROUPED_ROW('T', 'S', 'S', __tova_bfloat16, float, float)
    ZQ_SIBLING_GROUPED_ROW('S', 'S', 'S', float, float, float)
    ZQ_SIBLING_GROUPED_ROW('D', 'D', 'D', double, double, double)
#undef ZQ_SIBLING_GROUPED_ROW
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

template zqblasStatus_t zqblas_gemm_grouped_batched_impl<float>(zqblasLtContext*, const zqblasOperation_t*,
                                                                const zqblasOperation_t*, const int*, const int*,
                                                                const int*, const float*, const float* const*,
                                                                const int*, const float* const*, const int*,
                                                                const float*, float* const*, const int*, int,
                                                                const int*);
template zqblasStatus_t zqblas_gemm_grouped_batched_impl<double>(zqblasLtContext*, const zqblasOperation_t*,
                                                                 const zqblasOperation_t*, const int*, const int*,
                                                                 const int*, const double*, const double* const*,
                                                                 const int*, const double* const*, const int*,
                                                                 const double*, double* const*, const int*, int,
                                                                 const int*);

}  // namespace zqblas
