#include "gemm/sibling/sibling_gemm.h"

#include <cstdint>
#include <type_traits>

#include "common/operand_extent.h"
#include "common/type_catalog.h"
#include "context/handle.h"
#include "gemm/core/call_scope.h"
#include "gemm/front/gemm_template.h"
#include "gemm/core/validate_args.h"
#include "gemm/gemmex.h"
#include "gemm/mixed/gemmex_services.h"

namespace zqblaslt {
namespace {

// The untyped operands of a call: matrix pointers (strided) or arrays of them.
template <bool Batched>
struct Operands {
    using In = std::conditional_t<Batched, const void* const*, const void*>;
    using Out = std::conditional_t<Batched, void* const*, void*>;
    zqblasLtContext* handle;
    zqblasOperation_t transa, transb;
    int m, n, k;
    const void* alpha;
    In A;
    long long offsetA;
    int lda;
    long long strideA;
    In B;
    long long offsetB;
    int ldb;
    long long strideB;
    const void* beta;
    Out C;
    long long offsetC;
    int ldc;
    long long strideC;
    int batchCount;

    // The operands as the template instance of element types Ti (A and B) and To (C) takes them.
    template <class Ti>
    auto in(In p) const
    {
        if constexpr (Batched)
            return reinterpret_cast<const Ti* const*>(p);
        else
            return static_cast<const Ti*>(p);
    }
    template <class To>
    auto out() const
    {
        if constexpr (Batched)
            return reinterpret_cast<To* const*>(C);
        else
            return static_cast<To*>(C);
    }

    // The layout check of the call, in place, with elements of Ti in A and B and of To in C.
    template <class Ti, class To>
    zqblasStatus_t check_layouts() const
    {
        const OperandLayout c = operand_layout(ldc, offsetC, strideC, sizeof(To));
        return check_product_operands({.transa = transa,
                                       .transb = transb,
                                       .m = m,
                                       .n = n,
                                       .k = k,
                                       .batch = batchCount,
                                       .pointer_arrays = Batched,
                                       .A = operand_layout(lda, offsetA, strideA, sizeof(Ti)),
                                       .B = operand_layout(ldb, offsetB, strideB, sizeof(Ti)),
                                       .C = c,
                                       .D = c});
    }
};

template <bool Batched, class T>
zqblasStatus_t one_type(const Operands<Batched>& o)
{
    zqblasLtContext* const handle = o.handle;
    if (handle->is_size_query)
        return ZQBLAS_STATUS_SUCCESS;
    const T* alpha = static_cast<const T*>(o.alpha);
    const T* beta = static_cast<const T*>(o.beta);
    T hostAlpha{}, hostBeta{};
    if (const zqblasStatus_t status = bring_scalars_to_host(handle, alpha, beta, hostAlpha, hostBeta, o.k);
        status != ZQBLAS_STATUS_SUCCESS)
        return status;
    HostPointerModeScope hostMode(handle);
    const void* const C = o.C;
    const zqblasStatus_t valid = validateArgs<T>(handle, o.transa, o.transb, o.m, o.n, o.k, alpha, o.A, o.lda, o.B,
                                                 o.ldb, beta, C, o.ldc, C, o.ldc, o.batchCount);
    if (valid != kArgsValid)
        return valid;
    if (const zqblasStatus_t status = o.template check_layouts<T, T>(); status != ZQBLAS_STATUS_SUCCESS)
        return status;
    using TA = std::conditional_t<Batched, const T* const, const T>;
    using TD = std::conditional_t<Batched, T* const, T>;
    return zqblaslt_gemm_template<Batched, T, TA, TD>(handle, o.transa, o.transb, o.m, o.n, o.k, alpha,
                                                      o.template in<T>(o.A), o.offsetA, o.lda, o.strideA,
                                                      o.template in<T>(o.B), o.offsetB, o.ldb, o.strideB, beta,
                                                      o.template out<T>(), o.offsetC, o.ldc, o.strideC, o.batchCount);
}

template <bool Batched>
zqblasStatus_t by_precision(const Operands<Batched>& o, char precision)
{
    if (o.handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    switch (precision) {
#define ZQ_SIBLING_GEMM_CASE(P, T) \
    case P: return one_type<Batched, T>(o);
        ZQ_SIBLING_GEMM_TYPES(ZQ_SIBLING_GEMM_CASE)
#undef ZQ_SIBLING_GEMM_CASE
        default: return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
}

template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t mixed(const Operands<Batched>& o, tovaDataType_t Ctype, zqblasComputeType_t computeType)
{
    if (o.handle != nullptr && !o.handle->is_size_query) {
        if (const zqblasStatus_t status = o.template check_layouts<Ti, To>(); status != ZQBLAS_STATUS_SUCCESS)
            return status;
    }
    // In place: the template's D is C.
    const MatrixOperand out{.data = static_cast<const void*>(o.C), .type = Ctype, .ld = o.ldc, .stride = o.strideC,
                            .offset = o.offsetC};
    const GemmExCall call{
        .handle = o.handle,
        .problem = {.opA = o.transa,
                    .opB = o.transb,
                    .m = o.m,
                    .n = o.n,
                    .k = o.k,
                    .alpha = o.alpha,
                    .beta = o.beta,
                    .A = {.data = o.A, .type = types::code_of<Ti>, .ld = o.lda, .stride = o.strideA, .offset = o.offsetA},
                    .B = {.data = o.B, .type = types::code_of<Ti>, .ld = o.ldb, .stride = o.strideB, .offset = o.offsetB},
                    .C = out,
                    .D = out,
                    .batchCount = o.batchCount,
                    .compute = computeType,
                    .pointerArrays = Batched}};
    return run_gemmex<Batched, Ti, To, Tc>(call);
}

constexpr uint32_t triple(char ab, char c, char compute)
{
    return uint32_t(uint8_t(ab)) << 16 | uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(compute));
}

// The key of a row's letters; a row without letters has none that a call can give.
template <size_t N>
constexpr uint32_t triple(const char (&code)[N])
{
    if constexpr (N == 4)
        return triple(code[0], code[1], code[2]);
    else
        return UINT32_MAX;
}

template <bool Batched>
zqblasStatus_t by_triple(const Operands<Batched>& o, tovaDataType_t Ctype, zqblasComputeType_t computeType, char ab,
                         char c, char compute)
{
    // A compute type outside the enumeration has no kernel on any road.
    if (types::compute_type(computeType) == nullptr)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    // The lettered rows of the type configurations.
    const uint32_t key = triple(ab, c, compute);
#define ZQ_SIBLING_GEMMEX_ROW(Ti, To, Tc, computes, letters)              \
    if constexpr (sizeof(letters) == 4) {                                \
        if (key == triple(letters))                                      \
            return mixed<Batched, Ti, To, Tc>(o, Ctype, computeType);    \
    }
    ZQ_GEMM_TYPE_CONFIGS(ZQ_SIBLING_GEMMEX_ROW)
#undef ZQ_SIBLING_GEMMEX_ROW
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

}  // namespace

zqblasStatus_t sibling_gemm(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
                            int k, const void* alpha, const void* A, long long offsetA, int lda, long long strideA,
                            const void* B, long long offsetB, int ldb, long long strideB, const void* beta, void* C,
                            long long offsetC, int ldc, long long strideC, int batchCount, char precision)
{
    return by_precision(Operands<false>{handle, transa, transb, m, n, k, alpha, A, offsetA, lda, strideA, B, offsetB,
                                        ldb, strideB, beta, C, offsetC, ldc, strideC, batchCount},
                        precision);
}

zqblasStatus_t sibling_gemm_batched(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb, int m,
                                    int n, int k, const void* alpha, const void* const A[], long long offsetA, int lda,
                                    long long strideA, const void* const B[], long long offsetB, int ldb,
                                    long long strideB, const void* beta, void* const C[], long long offsetC, int ldc,
                                    long long strideC, int batchCount, char precision)
{
    return by_precision(Operands<true>{handle, transa, transb, m, n, k, alpha, A, offsetA, lda, strideA, B, offsetB,
                                       ldb, strideB, beta, C, offsetC, ldc, strideC, batchCount},
                        precision);
}

zqblasStatus_t sibling_gemmex(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb, int m,
                              int n, int k, const void* alpha, const void* A, long long offsetA, int lda,
                              long long strideA, const void* B, long long offsetB, int ldb, long long strideB,
                              const void* beta, void* C, long long offsetC, int ldc, long long strideC, int batchCount,
                              tovaDataType_t Ctype, zqblasComputeType_t computeType, char typeAB, char typeC,
                              char typeCompute)
{
    return by_triple(Operands<false>{handle, transa, transb, m, n, k, alpha, A, offsetA, lda, strideA, B, offsetB, ldb,
                                     strideB, beta, C, offsetC, ldc, strideC, batchCount},
                     Ctype, computeType, typeAB, typeC, typeCompute);
}

zqblasStatus_t sibling_gemmex_batched(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                      int m, int n, int k, const void* alpha, const void* const A[], long long offsetA,
                                      int lda, long long strideA, const void* const B[], long long offsetB, int ldb,
                                      long long strideB, const void* beta, void* const C[], long long offsetC, int ldc,
                                      long long strideC, int batchCount, tovaDataType_t Ctype,
                                      zqblasComputeType_t computeType, char typeAB, char typeC, char typeCompute)
{
    return by_triple(Operands<true>{handle, transa, transb, m, n, k, alpha, A, offsetA, lda, strideA, B, offsetB, ldb,
                                    strideB, beta, C, offsetC, ldc, strideC, batchCount},
                     Ctype, computeType, typeAB, typeC, typeCompute);
}

}  // namespace zqblaslt
