/*
 * Turns a product record and its type characters into a call of one compile-time GEMM instance.
 * Both entry functions wrap handle and record in a GemmExCall and let problem.pointerArrays fix
 * the Batched parameter. A single precision letter goes through a switch to one_type, which
 * fetches the scalars, validates and calls the GEMM template itself. Three letters are packed into
 * a key, matched against the configuration rows and passed by mixed to run_gemmex.
 */
#include "gemm/sibling/sibling_gemm.h"

#include <cstdint>
#include <type_traits>

#include "common/operand_extent.h"
#include "common/type_catalog.h"
#include "context/handle.h"
#include "gemm/core/call_scope.h"
#include "gemm/core/entry_problem.h"
#include "gemm/core/validate_args.h"
#include "gemm/front/gemm_template.h"
#include "gemm/gemmex.h"
#include "gemm/mixed/gemmex_services.h"

namespace zqblaslt {
namespace {

// A call's matrices as the template instance of element types Ti (A and B)
// and To (C) takes them: matrix pointers (strided) or arrays of them.
template <bool Batched, class Ti>
auto typed_in(const MatrixOperand& M)
{
    if constexpr (Batched)
        return static_cast<const Ti* const*>(M.data);
    else
        return static_cast<const Ti*>(M.data);
}
template <bool Batched, class To>
auto typed_out(const GemmProblem& p)
{
    if constexpr (Batched)
        return static_cast<To* const*>(p.output());
    else
        return static_cast<To*>(p.output());
}

template <bool Batched, class T>
zqblasStatus_t one_type(const GemmExCall& call)
{
    zqblasLtContext* const handle = call.handle;
    // Comes before the record is read, so a size query succeeds whatever the problem holds; a
    // letter outside the table has already been refused by the switch in by_precision.
    if (handle->is_size_query)
        return ZQBLAS_STATUS_SUCCESS;
    const GemmProblem& p = call.problem;
    const int m = static_cast<int>(p.m), n = static_cast<int>(p.n), k = static_cast<int>(p.k);
    const int lda = static_cast<int>(p.A.ld), ldb = static_cast<int>(p.B.ld), ldc = static_cast<int>(p.C.ld);
    const int batchCount = static_cast<int>(p.batchCount);
    const T* alpha = static_cast<const T*>(p.alpha);
    const T* beta = static_cast<const T*>(p.beta);
    // Declared at function scope because alpha and beta may point at these copies until the
    // template call returns.
    T hostAlpha{}, hostBeta{};
    if (const zqblasStatus_t status = bring_scalars_to_host(handle, alpha, beta, hostAlpha, hostBeta, k);
        status != ZQBLAS_STATUS_SUCCESS)
        return status;
    // Opened after the scalars are fetched, since that step still depends on the caller's pointer
    // mode; from here on validation and the template read alpha and beta as host values.
    HostPointerModeScope hostMode(handle);
    const void* const C = p.C.data;
    // C and ldc appear twice because the product is in place: the second pair stands for D.
    const zqblasStatus_t valid = validateArgs<T>(handle, p.opA, p.opB, m, n, k, alpha, p.A.data, lda, p.B.data, ldb,
                                                 beta, C, ldc, C, ldc, batchCount);
    // Success is also a final answer here, for a call with nothing to do, so the test is against
    // kArgumentsValid and not ZQBLAS_STATUS_SUCCESS.
    if (valid != kArgumentsValid)
        return valid;
    if (const zqblasStatus_t status = check_in_place_layouts<T, T>(p); status != ZQBLAS_STATUS_SUCCESS)
        return status;
    using TA = std::conditional_t<Batched, const T* const, const T>;
    using TD = std::conditional_t<Batched, T* const, T>;
    return zqblaslt_gemm_template<Batched, T, TA, TD>(handle, p.opA, p.opB, m, n, k, alpha, typed_in<Batched, T>(p.A),
                                                      p.A.offset, lda, p.A.stride, typed_in<Batched, T>(p.B),
                                                      p.B.offset, ldb, p.B.stride, beta, typed_out<Batched, T>(p),
                                                      p.C.offset, ldc, p.C.stride, batchCount);
}

template <bool Batched>
zqblasStatus_t by_precision(const GemmExCall& call, char precision)
{
    // one_type reads the handle at once, so null is caught here, before the letter is looked at.
    if (call.handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    switch (precision) {
#define ZQ_SIBLING_GEMM_CASE(P, T)                                                                                     \
    case P: return one_type<Batched, T>(call);
        ZQ_SIBLING_GEMM_TYPES(ZQ_SIBLING_GEMM_CASE)
#undef ZQ_SIBLING_GEMM_CASE
        default: return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
}

// The call's output type and compute type are the entry's; A and B take the row's type.
template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t mixed(const GemmExCall& call)
{
    // A null handle or a size query skips the layout check and is left to run_gemmex.
    if (call.handle != nullptr && !call.handle->is_size_query) {
        if (const zqblasStatus_t status = check_in_place_layouts<Ti, To>(call.problem); status != ZQBLAS_STATUS_SUCCESS)
            return status;
    }
    GemmExCall typed = call;
    typed.problem.A.type = typed.problem.B.type = types::code_of<Ti>;
    return run_gemmex<Batched, Ti, To, Tc>(typed);
}

constexpr uint32_t triple(char ab, char c, char compute)
{
    // The cast to uint8_t keeps a negative char from spreading its sign over the other letters. In
    // ASCII, 'H', 'H', 'S' are 0x48, 0x48, 0x53 and give the key 0x484853; the top byte stays
    // zero.
    return uint32_t(uint8_t(ab)) << 16 | uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(compute));
}

// The key of a row's letters; a row without letters has none that a call can give.
template <size_t N>
constexpr uint32_t triple(const char (&code)[N])
{
    // N counts the terminating null, so three letters make N = 4. UINT32_MAX has a nonzero top
    // byte, which packed letters cannot produce.
    if constexpr (N == 4)
        return triple(code[0], code[1], code[2]);
    else
        return UINT32_MAX;
}

template <bool Batched>
zqblasStatus_t by_triple(const GemmExCall& call, char ab, char c, char compute)
{
    // A compute type outside the enumeration has no kernel on any road.
    if (types::compute_type(call.problem.compute) == nullptr)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    // The lettered rows of the type configurations.
    const uint32_t key = triple(ab, c, compute);
// Rows are tried in table order and the first match returns. A row without three letters is
// discarded at compile time, so it instantiates no mixed here.
#define ZQ_SIBLING_GEMMEX_ROW(Ti, To, Tc, computes, letters)                                                           \
    if constexpr (sizeof(letters) == 4) {                                                                              \
        if (key == triple(letters))                                                                                    \
            return mixed<Batched, Ti, To, Tc>(call);                                                                   \
    }
    ZQ_GEMM_TYPE_CONFIGS(ZQ_SIBLING_GEMMEX_ROW)
#undef ZQ_SIBLING_GEMMEX_ROW
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

}  // namespace

zqblasStatus_t sibling_gemm(zqblasLtContext* handle, const GemmProblem& problem, char precision)
{
    const GemmExCall call{.handle = handle, .problem = problem};
    return problem.pointerArrays ? by_precision<true>(call, precision) : by_precision<false>(call, precision);
}

zqblasStatus_t sibling_gemmex(zqblasLtContext* handle, const GemmProblem& problem, char typeAB, char typeC,
                              char typeCompute)
{
    const GemmExCall call{.handle = handle, .problem = problem};
    return problem.pointerArrays ? by_triple<true>(call, typeAB, typeC, typeCompute)
                                 : by_triple<false>(call, typeAB, typeC, typeCompute);
}

}  // namespace zqblaslt
