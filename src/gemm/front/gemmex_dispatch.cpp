// The three GemmEx entries' fronts: the type configurations of the catalogue
// map (A and B type, C type, compute type) onto a typed implementation or a
// GemmEx template instance.
#include <cstdio>
#include <string>
#include <type_traits>

#include "common/log.h"
#include "common/operand_extent.h"
#include "context/handle.h"
#include "gemm/core/call_scope.h"
#include "gemm/front/typed_gemm.h"
#include "gemm/gemmex.h"
#include "gemm/mixed/gemmex_rows.h"
#include "gemm/mixed/gemmex_services.h"

namespace zqblaslt {

namespace {

enum class Form { One, PointerArrays, Strided };

// One GemmEx call with its matrices untyped; strides are 0 and the batch 1
// where the form has none.
struct ExCall {
    Form form;
    zqblasLtContext* handle;
    zqblasOperation_t transa, transb;
    int m, n, k;
    const void* alpha;
    const void* A;
    tovaDataType_t Atype;
    int lda;
    long long strideA;
    const void* B;
    tovaDataType_t Btype;
    int ldb;
    long long strideB;
    const void* beta;
    void* C;
    tovaDataType_t Ctype;
    int ldc;
    long long strideC;
    int batchCount;
    zqblasComputeType_t computeType;
};

// How a row's scalars print in the call line.
enum class ScalarText { Single, Half, Int, Double, Single2, Double2 };

// How the scalars of a row with scalar type Tc print.
template <class Tc>
constexpr ScalarText scalar_text()
{
    if constexpr (std::is_same_v<Tc, __half>)
        return ScalarText::Half;
    else if constexpr (std::is_same_v<Tc, int32_t>)
        return ScalarText::Int;
    else if constexpr (std::is_same_v<Tc, double>)
        return ScalarText::Double;
    else if constexpr (std::is_same_v<Tc, float2>)
        return ScalarText::Single2;
    else if constexpr (std::is_same_v<Tc, double2>)
        return ScalarText::Double2;
    else
        return ScalarText::Single;
}

template <class... Args>
void append(std::string& line, const char* format, Args... args)
{
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, args...);
    line += buffer;
}

// The call line of a matched row, at level 2. The scalars are read only where
// the host can read them (host pointer mode, non-null); otherwise they print 0.
void log_call(const ExCall& c, ScalarText scalars)
{
    if (!utils::log_enabled(2))
        return;
    static constexpr const char* kPrefix[] = {"zqblasGemmEx", "zqblasGemmBatchedEx", "zqblasLtGemmStridedBatchedEx"};
    std::string line = kPrefix[static_cast<int>(c.form)];
    append(line, " %d %d %d %d %d %d %d %d %d %d %d %d", static_cast<int>(c.Atype), static_cast<int>(c.Btype),
           static_cast<int>(c.Ctype), static_cast<int>(c.computeType), static_cast<int>(c.transa),
           static_cast<int>(c.transb), c.m, c.n, c.k, c.lda, c.ldb, c.ldc);
    if (c.form != Form::One)
        append(line, " %d", c.batchCount);
    if (c.form == Form::Strided)
        append(line, " %ld %ld %ld", static_cast<long>(c.strideA), static_cast<long>(c.strideB),
               static_cast<long>(c.strideC));
    const bool readable = c.handle->call_pointer_mode() == ZQBLAS_POINTER_MODE_HOST;
    const auto value = [&](const void* p, auto zero) {
        using V = decltype(zero);
        return readable && p != nullptr ? *static_cast<const V*>(p) : zero;
    };
    switch (scalars) {
    case ScalarText::Single:
        append(line, " %f %f", double(value(c.alpha, 0.0f)), double(value(c.beta, 0.0f)));
        break;
    case ScalarText::Half:
        append(line, " %f %f", double(zq::half_to_float(value(c.alpha, __half{0}))),
               double(zq::half_to_float(value(c.beta, __half{0}))));
        break;
    case ScalarText::Int:
        append(line, " %d %d", value(c.alpha, 0), value(c.beta, 0));
        break;
    case ScalarText::Double:
        append(line, " %lf %lf", value(c.alpha, 0.0), value(c.beta, 0.0));
        break;
    case ScalarText::Single2: {
        const float2 a = value(c.alpha, float2{0, 0}), b = value(c.beta, float2{0, 0});
        append(line, " %f %f %f %f", double(a.x), double(a.y), double(b.x), double(b.y));
        break;
    }
    case ScalarText::Double2: {
        const double2 a = value(c.alpha, double2{0, 0}), b = value(c.beta, double2{0, 0});
        append(line, " %lf %lf %lf %lf", a.x, a.y, b.x, b.y);
        break;
    }
    }
    // The strided entry's integer form ends in a blank.
    line += c.form == Form::Strided && scalars == ScalarText::Int ? " \n" : "\n";
    ZQBLASLT_LOG(2, "%s", line.c_str());
}

template <class Ti, class To, class Tc>
zqblasStatus_t run_template(const ExCall& c, tovaDataType_t code, zqblasComputeType_t compute)
{
    const OperandLayout layoutC = operand_layout(c.ldc, 0, c.strideC, sizeof(To));
    if (const zqblasStatus_t status = c.handle->is_size_query ? ZQBLAS_STATUS_SUCCESS : check_product_operands({.transa = c.transa,
                                                              .transb = c.transb,
                                                              .m = c.m,
                                                              .n = c.n,
                                                              .k = c.k,
                                                              .batch = c.batchCount,
                                                              .pointer_arrays = c.form == Form::PointerArrays,
                                                              .A = operand_layout(c.lda, 0, c.strideA, sizeof(Ti)),
                                                              .B = operand_layout(c.ldb, 0, c.strideB, sizeof(Ti)),
                                                              .C = layoutC,
                                                              .D = layoutC});
        status != ZQBLAS_STATUS_SUCCESS)
        return status;
    // In place: D is C.
    const MatrixOperand out{.data = c.C, .type = code, .ld = c.ldc, .stride = c.strideC};
    const GemmExCall call{.handle = c.handle,
                          .problem = {.opA = c.transa,
                                      .opB = c.transb,
                                      .m = c.m,
                                      .n = c.n,
                                      .k = c.k,
                                      .alpha = c.alpha,
                                      .beta = c.beta,
                                      .A = {.data = c.A, .type = c.Atype, .ld = c.lda, .stride = c.strideA},
                                      .B = {.data = c.B, .type = c.Btype, .ld = c.ldb, .stride = c.strideB},
                                      .C = out,
                                      .D = out,
                                      .batchCount = c.batchCount,
                                      .compute = compute,
                                      .pointerArrays = c.form == Form::PointerArrays}};
    if (c.form == Form::PointerArrays)
        return run_gemmex<true, Ti, To, Tc>(call);
    return run_gemmex<false, Ti, To, Tc>(call);
}

template <class T>
zqblasStatus_t run_typed(const ExCall& c)
{
    const auto* alpha = static_cast<const T*>(c.alpha);
    const auto* beta = static_cast<const T*>(c.beta);
    switch (c.form) {
    case Form::One:
        return zqblas_gemm_impl<T>(c.handle, c.transa, c.transb, c.m, c.n, c.k, alpha, static_cast<const T*>(c.A),
                                   c.lda, static_cast<const T*>(c.B), c.ldb, beta, static_cast<T*>(c.C), c.ldc);
    case Form::PointerArrays:
        return zqblas_gemm_batched_impl<T>(c.handle, c.transa, c.transb, c.m, c.n, c.k, alpha,
                                           static_cast<const T* const*>(c.A), c.lda,
                                           static_cast<const T* const*>(c.B), c.ldb, beta,
                                           static_cast<T* const*>(c.C), c.ldc, c.batchCount);
    case Form::Strided:
        break;
    }
    return zqblas_gemm_strided_batched_impl<T>(c.handle, c.transa, c.transb, c.m, c.n, c.k, alpha,
                                               static_cast<const T*>(c.A), c.lda, c.strideA,
                                               static_cast<const T*>(c.B), c.ldb, c.strideB, beta,
                                               static_cast<T*>(c.C), c.ldc, c.strideC, c.batchCount);
}

// Single precision computed as tf32: the typed implementation runs with the
// handle in math mode 3, the caller's mode restored afterwards.
template <class T>
zqblasStatus_t run_typed_tf32(const ExCall& c)
{
    Tf32MathModeScope tf32(c.handle);
    return run_typed<T>(c);
}

constexpr bool is_pedantic(zqblasComputeType_t compute)
{
    return compute == ZQBLAS_COMPUTE_16F_PEDANTIC || compute == ZQBLAS_COMPUTE_32F_PEDANTIC ||
           compute == ZQBLAS_COMPUTE_64F_PEDANTIC || compute == ZQBLAS_COMPUTE_32I_PEDANTIC;
}

// The pedantic form of a compute type (itself where it has none).
constexpr zqblasComputeType_t pedantic(zqblasComputeType_t compute)
{
    switch (compute) {
    case ZQBLAS_COMPUTE_32F: return ZQBLAS_COMPUTE_32F_PEDANTIC;
    case ZQBLAS_COMPUTE_64F: return ZQBLAS_COMPUTE_64F_PEDANTIC;
    default: return compute;
    }
}

// One row of the type configurations with the compute type it accepted. Rows
// with typed GEMM entries run there, in math mode 3 for the tf32 compute type,
// and through the template only for their pedantic compute types; complex rows
// run the template in pedantic form.
template <class Ti, class To, class Tc>
zqblasStatus_t run_row(const ExCall& c)
{
    using Row = GemmExRow<Ti, To, Tc>;
    if constexpr (Row::front) {
        if (c.computeType == ZQBLAS_COMPUTE_32F_FAST_TF32)
            return run_typed_tf32<Ti>(c);
        if (!is_pedantic(c.computeType))
            return run_typed<Ti>(c);
    }
    return run_template<Ti, To, Tc>(c, types::code_of<To>,
                                    Row::complex ? pedantic(c.computeType) : c.computeType);
}

// The first row of the type configurations with the call's types that accepts
// its compute type decides. The block-scaled rows read their scales from a
// matmul descriptor, which these entries do not have.
zqblasStatus_t dispatch(const ExCall& c)
{
    if (c.handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    zqblasStatus_t status = ZQBLAS_STATUS_NOT_SUPPORTED;
    const bool matched =
        c.Atype == c.Btype && types::first_config(types::GemmTypeConfigs{}, [&]<class Row>() {
            using Ti = typename Row::Ti;
            using To = typename Row::To;
            using Tc = typename Row::Tc;
            if constexpr (GemmExRow<Ti, To, Tc>::fp8) {
                return false;
            } else {
                if (c.Atype != types::code_of<Ti> || c.Ctype != types::code_of<To> ||
                    !Row::computes.contains(c.computeType))
                    return false;
                log_call(c, scalar_text<Tc>());
                status = run_row<Ti, To, Tc>(c);
                return true;
            }
        });
    if (!matched) {
        ZQBLASLT_LOG(4, "Sorry, the combination of the parameters Atype, Btype and Ctype is not supported\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    return status;
}

}  // namespace

zqblasStatus_t gemm_ex(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n,
                       int k, const void* alpha, const void* A, tovaDataType_t Atype, int lda, const void* B,
                       tovaDataType_t Btype, int ldb, const void* beta, void* C, tovaDataType_t Ctype, int ldc,
                       zqblasComputeType_t computeType, zqblasGemmAlgo_t)
{
    return dispatch(ExCall{Form::One, handle, transa, transb, m, n, k, alpha, A, Atype, lda, 0, B, Btype, ldb, 0,
                           beta, C, Ctype, ldc, 0, 1, computeType});
}

zqblasStatus_t gemm_batched_ex(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb, int m,
                               int n, int k, const void* alpha, const void* const A[], tovaDataType_t Atype, int lda,
                               const void* const B[], tovaDataType_t Btype, int ldb, const void* beta,
                               void* const C[], tovaDataType_t Ctype, int ldc, int batchCount,
                               zqblasComputeType_t computeType, zqblasGemmAlgo_t)
{
    return dispatch(ExCall{Form::PointerArrays, handle, transa, transb, m, n, k, alpha, A, Atype, lda, 0, B, Btype,
                           ldb, 0, beta, const_cast<void**>(C), Ctype, ldc, 0, batchCount, computeType});
}

zqblasStatus_t gemm_strided_batched_ex(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                       int m, int n, int k, const void* alpha, const void* A, tovaDataType_t Atype,
                                       int lda, long long strideA, const void* B, tovaDataType_t Btype, int ldb,
                                       long long strideB, const void* beta, void* C, tovaDataType_t Ctype, int ldc,
                                       long long strideC, int batchCount, zqblasComputeType_t computeType,
                                       zqblasGemmAlgo_t)
{
    return dispatch(ExCall{Form::Strided, handle, transa, transb, m, n, k, alpha, A, Atype, lda, strideA, B, Btype,
                           ldb, strideB, beta, C, Ctype, ldc, strideC, batchCount, computeType});
}

}  // namespace zqblaslt
