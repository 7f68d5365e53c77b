/*
 * Runs the in-place GEMM for one matrix, arrays of matrix pointers and strided batches over one
 * shared path. Each entry writes its call line when level 2 logging is on, then hands its
 * arguments and a lambda to run_typed. That function settles the handle, size query, scalars and
 * argument checks in a fixed order and calls the lambda last. The lambda holds what differs
 * between the forms: the arguments of zqblaslt_gemm_template.
 */
#include "gemm/front/typed_gemm.h"

#include "common/type_catalog.h"

#include <string>
#include <type_traits>

#include "common/log.h"
#include "common/operand_extent.h"
#include "common/num2string.h"
#include "context/handle.h"
#include "gemm/core/call_scope.h"
#include "gemm/front/gemm_template.h"
#include "gemm/core/validate_args.h"

namespace zqblaslt {

namespace {

// Left without a body, so a type outside ZQ_TYPED_GEMM_TYPES does not build once its call line
// asks for a letter.
template <class T>
constexpr char precision_letter();
// #P makes the list's second column a string and [0] takes its first character: a P of X gives
// "X"[0], the char 'X'.
#define ZQ_TYPED_GEMM_LETTER(T, P)             \
    template <>                                \
    constexpr char precision_letter<T>()       \
    {                                          \
        return #P[0];                          \
    }
ZQ_TYPED_GEMM_TYPES(ZQ_TYPED_GEMM_LETTER)
#undef ZQ_TYPED_GEMM_LETTER

// A scalar for the call line: its value when the host can read it (a non-null
// pointer of a handle in host pointer mode), else "<unread>".
template <class T>
std::string scalar_text(const zqblasLtContext* handle, const T* value)
{
    // The call line is written before run_typed checks the handle, so null has to be handled here.
    // In device pointer mode the scalar may lie in device memory, where a host read could fault.
    if (value == nullptr || handle == nullptr || handle->call_pointer_mode() != ZQBLAS_POINTER_MODE_HOST)
        return "<unread>";
    return utils::num2string(*value);
}

// "TF32" for single precision and single complex on a handle in math mode 3.
template <class T>
const char* math_tag(const zqblasLtContext* handle)
{
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, float2>) {
        // Only the tag is dropped here; run_typed then answers ZQBLAS_STATUS_NOT_INITIALIZED for
        // the same handle.
        if (handle == nullptr) {
            ZQBLASLT_LOG(4, "Failed to get math mode!\n");
            return "";
        }
        return handle->call_math_mode() == ZQBLAS_TF32_TENSOR_OP_MATH ? "TF32" : "";
    } else {
        return "";
    }
}

// The steps every form shares after its call line: handle, size query, device
// scalars, host pointer mode, argument check (C is also D), then `gemm` with
// the host scalars.
// The batch strides of A, B and C; all 0 for a single product and for arrays of pointers.
struct Strides {
    long long A = 0, B = 0, C = 0;
};

// A, B and C are untyped so that matrix addresses and arrays of matrix pointers share this body.
// They serve only the checks; the typed pointers reach the template through the lambda's captures.
template <class T, class Gemm>
zqblasStatus_t run_typed(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
                         int k, const T* alpha, const void* A, int lda, const void* B, int ldb, const T* beta,
                         const void* C, int ldc, int batch_count, bool pointerArrays, Strides strides, Gemm&& gemm)
{
    // Comes first because the next test already dereferences the handle.
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    // A size query succeeds before scalars and sizes are looked at, so invalid arguments go
    // unreported in it.
    if (handle->is_size_query)
        return ZQBLAS_STATUS_SUCCESS;
    // These locals live until run_typed returns, so they can back the scalars during the gemm call
    // at the end.
    T hostAlpha{}, hostBeta{};
    // Has to precede the switch to host mode, since the handle's own mode tells where the caller's
    // scalars are.
    if (const zqblasStatus_t status = bring_scalars_to_host(handle, alpha, beta, hostAlpha, hostBeta, k);
        status != ZQBLAS_STATUS_SUCCESS)
        return status;
    HostPointerModeScope hostMode(handle);
    const zqblasStatus_t valid =
        validateArgs<T>(handle, transa, transb, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc, C, ldc, batch_count);
    // Compared with kArgumentsValid, not ZQBLAS_STATUS_SUCCESS: any other answer ends the call and
    // is returned unchanged.
    if (valid != kArgumentsValid)
        return valid;
    const OperandLayout c = operand_layout(ldc, 0, strides.C, sizeof(T));
    // Pointer arrays come with strides of 0 even when batch is above 1; pointer_arrays tells them
    // apart from a strided batch whose members coincide.
    if (const zqblasStatus_t status = check_product_operands({.transa = transa,
                                                              .transb = transb,
                                                              .m = m,
                                                              .n = n,
                                                              .k = k,
                                                              .batch = batch_count,
                                                              .pointer_arrays = pointerArrays,
                                                              .A = operand_layout(lda, 0, strides.A, sizeof(T)),
                                                              .B = operand_layout(ldb, 0, strides.B, sizeof(T)),
                                                              .C = c,
                                                              .D = c});
        status != ZQBLAS_STATUS_SUCCESS)
        return status;
    return gemm(alpha, beta);
}

}  // namespace

// A single product runs as a strided batch of one: count 1, strides 0, and the same template form
// as zqblas_gemm_strided_batched_impl.
template <class T>
zqblasStatus_t zqblas_gemm_impl(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb, int m,
                                int n, int k, const T* alpha, const T* A, int lda, const T* B, int ldb,
                                const T* beta, T* C, int ldc)
{
    // The level is tested first so that the scalar strings are built only when logging is on.
    if (utils::log_enabled(2)) {
        const char* tag = math_tag<T>(handle);
        ZQBLASLT_LOG(2, "zqblas%cgemm %d %d %d %d %d %d %d %d %s %s %s\n", precision_letter<T>(), transa, transb, m,
                     n, k, lda, ldb, ldc, scalar_text(handle, alpha).c_str(), scalar_text(handle, beta).c_str(),
                     tag);
    }
    // The lambda must pass on a and b. The captured alpha and beta are still the caller's pointers
    // and may lie in device memory, while the handle is in host mode by then.
    return run_typed<T>(handle, transa, transb, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc, 1, false, {},
                        [&](const T* a, const T* b) {
                            return zqblaslt_gemm_template<false, T, const T, T>(handle, transa, transb, m, n, k, a,
                                                                                A, 0, lda, 0, B, 0, ldb, 0, b, C, 0,
                                                                                ldc, 0, 1);
                        });
}

template <class T>
zqblasStatus_t zqblas_gemm_batched_impl(zqblasLtContext* handle, zqblasOperation_t transa,
                                        zqblasOperation_t transb, int m, int n, int k, const T* alpha,
                                        const T* const A[], int lda, const T* const B[], int ldb, const T* beta,
                                        T* const C[], int ldc, int batchCount)
{
    if (utils::log_enabled(2)) {
        const char* tag = math_tag<T>(handle);
        ZQBLASLT_LOG(2, "zqblas%cgemmBatched %d %d %d %d %d %d %d %d %d %s %s %s\n", precision_letter<T>(), transa,
                     transb, m, n, k, lda, ldb, ldc, batchCount, scalar_text(handle, alpha).c_str(),
                     scalar_text(handle, beta).c_str(), tag);
    }
    return run_typed<T>(handle, transa, transb, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc, batchCount, true, {},
                        [&](const T* a, const T* b) {
                            // The offsets and strides are 0 because each member's address comes
                            // from its pointer array.
                            return zqblaslt_gemm_template<true, T, const T* const, T* const>(
                                handle, transa, transb, m, n, k, a, A, 0, lda, 0, B, 0, ldb, 0, b, C, 0, ldc, 0,
                                batchCount);
                        });
}

// Member i of A starts i * strideA elements after A: with strideA 100, member 2 begins at A + 200.
template <class T>
zqblasStatus_t zqblas_gemm_strided_batched_impl(zqblasLtContext* handle, zqblasOperation_t transa,
                                                zqblasOperation_t transb, int m, int n, int k, const T* alpha,
                                                const T* A, int lda, long long strideA, const T* B, int ldb,
                                                long long strideB, const T* beta, T* C, int ldc, long long strideC,
                                                int batchCount)
{
    if (utils::log_enabled(2)) {
        const char* tag = math_tag<T>(handle);
        // The casts make the strides match %ld and affect only the printed values; the template
        // gets the long long ones.
        ZQBLASLT_LOG(2, "zqblas%cgemmStridedBatched %d %d %d %d %d %d %d %d %d %ld %ld %ld %s %s %s\n",
                     precision_letter<T>(), transa, transb, m, n, k, lda, ldb, ldc, batchCount,
                     static_cast<long>(strideA), static_cast<long>(strideB), static_cast<long>(strideC),
                     scalar_text(handle, alpha).c_str(), scalar_text(handle, beta).c_str(), tag);
    }
    return run_typed<T>(handle, transa, transb, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc, batchCount, false,
                        {strideA, strideB, strideC}, [&](const T* a, const T* b) {
                            return zqblaslt_gemm_template<false, T, const T, T>(handle, transa, transb, m, n, k, a,
                                                                                A, 0, lda, strideA, B, 0, ldb,
                                                                                strideB, b, C, 0, ldc, strideC,
                                                                                batchCount);
                        });
}

// The template bodies live in this .cpp, so callers that include only the header link against
// these explicit instances. The signatures must match the definitions.
#define ZQ_TYPED_GEMM_INSTANCES(T, P)                                                                                 \
    template zqblasStatus_t zqblas_gemm_impl<T>(zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int,  \
                                                int, const T*, const T*, int, const T*, int, const T*, T*, int);    \
    template zqblasStatus_t zqblas_gemm_batched_impl<T>(zqblasLtContext*, zqblasOperation_t, zqblasOperation_t,    \
                                                        int, int, int, const T*, const T* const[], int,             \
                                                        const T* const[], int, const T*, T* const[], int, int);     \
    template zqblasStatus_t zqblas_gemm_strided_batched_impl<T>(                                                   \
        zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const T*, const T*, int, long long, \
        const T*, int, long long, const T*, T*, int, long long, int);
ZQ_TYPED_GEMM_TYPES(ZQ_TYPED_GEMM_INSTANCES)
#undef ZQ_TYPED_GEMM_INSTANCES

}  // namespace zqblaslt
