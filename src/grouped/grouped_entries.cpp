/*
 * Sits between the exported grouped GEMM functions and the driver: it refuses what cannot be
 * served, writes the parameter log line and picks the driver's template instance. The float and
 * double road reads and checks the request itself and joins the driver at run_checked_grouped. The
 * run-time typed road and the sibling road look for a matching catalogue row and call
 * run_grouped_template, which does the checking. Where a log line is written, device pointer mode
 * must be refused first, because the line reads alpha and beta on the host.
 */
#include "grouped/grouped_entries.h"

#include <optional>
#include <sstream>
#include <string_view>
#include <type_traits>

#include "common/log.h"
#include "common/type_catalog.h"
#include "context/handle.h"
#include "gemm/core/call_scope.h"
#include "grouped/grouped_gemm.h"
#include "grouped/grouped_rows.h"

namespace zqblas {
namespace {

double widen(float v) { return v; }
double widen(double v) { return v; }
double widen(__half v) { return zq::half_to_float(v); }

// " ( transa transb m n k lda ldb ldc groupSize alpha beta )" for each group;
// `scalars` writes " alpha beta" of group g. A null array is shown as NULL.
template <class Scalars>
void groupParts(std::ostringstream& s, const GroupedArguments& a, Scalars scalars)
{
    const auto value = [&](const auto* array, int g) {
        s << ' ';
        if (array == nullptr)
            s << "NULL";
        else
            s << int(array[g]);
    };
    // Logging runs before the arguments are checked, so any array may be null here, and groupCount
    // may be zero or negative, in which case no group is written.
    for (int g = 0; g < a.groupCount; ++g) {
        s << " (";
        value(a.transA, g);
        value(a.transB, g);
        for (const int* v : {a.m, a.n, a.k, a.lda, a.ldb, a.ldc, a.groupSize})
            value(v, g);
        scalars(g);
        s << " )";
    }
}

template <class T>
auto typedScalars(std::ostringstream& s, const void* alpha, const void* beta)
{
    // The scalar pointers are captured by value but the stream by reference, so the returned
    // closure must not outlive the stream. Nothing is dereferenced until a group is written.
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
void logTyped(char precision, const GroupedArguments& a)
{
    if (!zqblaslt::utils::log_enabled(2))
        return;
    std::ostringstream s;
    s << a.groupCount;
    // One group with both operations of enum value 0, all sizes and leading dimensions 2,
    // groupSize 3, alpha 1 and beta 0 gives "1 ( 0 0 2 2 2 2 2 2 3 1 0 )".
    groupParts(s, a, typedScalars<T>(s, a.alpha, a.beta));
    ZQBLASLT_LOG(2, "zqblas%cgemmGroupedBatched %s\n", precision, s.str().c_str());
}

void logEx(const GroupedArguments& a, const GroupedExTypes& types)
{
    if (!zqblaslt::utils::log_enabled(2))
        return;
    std::ostringstream s;
    s << a.groupCount << ' ' << int(types.A) << ' ' << int(types.B) << ' ' << int(types.C) << ' '
      << int(a.computeType);
    const auto parts = [&](auto scalars) { groupParts(s, a, scalars); };
    // The compute type decides how wide alpha and beta are, so it selects the pointer type they
    // are read through.
    switch (a.computeType) {
    case ZQBLAS_COMPUTE_16F:
    case ZQBLAS_COMPUTE_16F_PEDANTIC: parts(typedScalars<__half>(s, a.alpha, a.beta)); break;
    case ZQBLAS_COMPUTE_32F:
    case ZQBLAS_COMPUTE_32F_PEDANTIC:
    case ZQBLAS_COMPUTE_32F_FAST_TF32: parts(typedScalars<float>(s, a.alpha, a.beta)); break;
    case ZQBLAS_COMPUTE_64F:
    case ZQBLAS_COMPUTE_64F_PEDANTIC: parts(typedScalars<double>(s, a.alpha, a.beta)); break;
    // With an unlisted compute type the width of the scalars is unknown, so they are not read, and
    // NULL is printed for both even when the pointers are set.
    default: parts([&s](int) { s << " NULL NULL"; }); break;
    }
    ZQBLASLT_LOG(2, "zqblasGemmGroupedBatchedEx %s\n", s.str().c_str());
}

bool deviceScalars(const zqblasLtContext& handle) { return handle.call_pointer_mode() == ZQBLAS_POINTER_MODE_DEVICE; }

// The typed entries' compute type: tf32 follows the handle's math mode.
template <class T>
zqblasComputeType_t typedCompute(const zqblasLtContext& handle)
{
    if constexpr (std::is_same_v<T, double>)
        return ZQBLAS_COMPUTE_64F;
    else
        return handle.call_math_mode() == ZQBLAS_TF32_TENSOR_OP_MATH ? ZQBLAS_COMPUTE_32F_FAST_TF32
                                                                      : ZQBLAS_COMPUTE_32F;
}

}  // namespace

template <class T>
zqblasStatus_t run_typed_grouped(zqblasLtContext* handle, const GroupedArguments& given)
{
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    if (deviceScalars(*handle))
        return ZQBLAS_STATUS_NOT_SUPPORTED;  // the per-group scalars are read on the host
    logTyped<T>(std::is_same_v<T, float> ? 'S' : 'D', given);
    // Works on a copy because the compute type is replaced; the copy is what the request stores
    // and its groups inherit.
    GroupedArguments typed = given;
    typed.computeType = typedCompute<T>(*handle);
    GroupedRequest request;
    // A size query with invalid arguments therefore fails on this road, whereas
    // run_grouped_template answers success without looking at them.
    if (const zqblasStatus_t s = GroupedRequest::read_checked(typed, grouped_types_of<T, T, T>(), request))
        return s;
    // Checked before the size query, as the typed entries answer.
    if (handle->is_size_query)
        return ZQBLAS_STATUS_SUCCESS;
    // Entering below run_grouped_template avoids reading and checking the same arrays twice.
    return run_checked_grouped<T, T, T>(handle, request);
}

template <class T>
zqblasStatus_t zqblas_gemm_grouped_batched_impl(zqblasLtContext* handle, const zqblasOperation_t* transa,
                                                const zqblasOperation_t* transb, const int* m, const int* n,
                                                const int* k, const T* alpha, const T* const* A, const int* lda,
                                                const T* const* B, const int* ldb, const T* beta, T* const* C,
                                                const int* ldc, int groupCount, const int* groupSize)
{
    // The casts are needed because const T* const* does not convert implicitly to const void*
    // const*. computeType is left out of the list; run_typed_grouped sets it before the request is
    // read.
    return run_typed_grouped<T>(handle, {transa, transb, m, n, k, alpha, reinterpret_cast<const void* const*>(A),
                                         lda, reinterpret_cast<const void* const*>(B), ldb, beta,
                                         reinterpret_cast<void* const*>(C), ldc, groupCount, groupSize});
}

zqblasStatus_t run_grouped_ex(zqblasLtContext* handle, const GroupedArguments& given, const GroupedExTypes& types)
{
    namespace t = zqblaslt::types;
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    if (deviceScalars(*handle))
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    logEx(given, types);
    const zqblasComputeType_t c = given.computeType;
    // Stays NOT_SUPPORTED unless a row matches; from then on it holds the driver's answer.
    zqblasStatus_t status = ZQBLAS_STATUS_NOT_SUPPORTED;
    // The first grouped row of the catalogue with these types that accepts c.
    const bool matched = types.A == types.B && t::first_config(t::GemmTypeConfigs{}, [&]<class Row>() {
                             using TAB = typename Row::Ti;
                             using TC = typename Row::To;
                             using TS = typename Row::Tc;
                             // The driver has instances for the grouped rows alone, so the call
                             // below must not be instantiated for other rows; the discarded branch
                             // sees to that.
                             if constexpr (!kGroupedRow<TAB, TC, TS>) {
                                 return false;
                             } else {
                                 // Element types alone can be ambiguous: __half for both A and C
                                 // fits a row with __half scalars and one with float scalars, and
                                 // the compute type decides between them.
                                 if (types.A != t::code_of<TAB> || types.C != t::code_of<TC> ||
                                     !grouped_accepts<Row>(c))
                                     return false;
                                 // A tf32 request runs in math mode 3 and the caller's mode is put back.
                                 std::optional<zqblaslt::Tf32MathModeScope> tf32;
                                 if (c == ZQBLAS_COMPUTE_32F_FAST_TF32)
                                     tf32.emplace(handle);
                                 // Returning true afterwards ends the search even when the driver
                                 // failed, so a failure is neither retried on another row nor
                                 // logged as an unsupported combination. The tf32 scope stays
                                 // alive during the run and ends when the lambda returns.
                                 status = run_grouped_template<TAB, TC, TS>(handle, given);
                                 return true;
                             }
                         });
    if (!matched)
        ZQBLASLT_LOG(4, "Sorry, the combination of the parameters Atype, Btype and Ctype is not supported\n");
    return status;
}

zqblasStatus_t run_sibling_grouped(zqblasLtContext* handle, const GroupedArguments& given, char typeAB, char typeC,
                                   char typeCompute)
{
    // The sibling library hands its own pointer mode on: with scalars in device
    // memory the driver runs group by group, each group's GEMM fetching its
    // scalars from the device. A null handle gets its answer from the driver.
    const char key[] = {typeAB, typeC, typeCompute, '\0'};
// Each expansion compares the three characters with one row's letters and returns from the
// function on a match. This function is not a template, so a discarded branch is still compiled,
// but its call needs no driver instance at link time.
#define ZQ_SIBLING_GROUPED_ROW(TAB, TC, TS, computes, letters)                                                       \
    if constexpr (kGroupedRow<TAB, TC, TS>) {                                                                        \
        if (std::string_view(key, 3) == letters)                                                                     \
            return run_grouped_template<TAB, TC, TS>(handle, given);                                                 \
    }
    ZQ_GEMM_TYPE_CONFIGS(ZQ_SIBLING_GROUPED_ROW)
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
// Instances for callers that already hold a GroupedArguments; the fixed-list form above exists for
// the same two types.
template zqblasStatus_t run_typed_grouped<float>(zqblasLtContext*, const GroupedArguments&);
template zqblasStatus_t run_typed_grouped<double>(zqblasLtContext*, const GroupedArguments&);

}  // namespace zqblas
