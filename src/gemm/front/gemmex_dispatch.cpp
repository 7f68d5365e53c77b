// The three GemmEx entries' fronts: one table maps (A and B type, C type,
// compute type) onto a typed implementation or a GemmEx template instance.
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>

#include "common/log.h"
#include "common/operand_extent.h"
#include "context/handle.h"
#include "gemm/core/call_scope.h"
#include "gemm/front/typed_gemm.h"
#include "gemm/gemmex.h"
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

// The type table: A and B type, C type, the accepted compute types (0 ends the
// list); the row number is the position, counted from 1. The first row that
// matches decides.
struct TypeRow {
    tovaDataType_t ab, c;
    int computes[4];
};

constexpr TypeRow kTypeRows[] = {
    {R_16F, R_16F, {64, 65}},        // 1: template <__half, __half, __half>
    {R_16F, R_16F, {68, 69}},        // 2: template <__half, __half, float>
    {R_16F, R_32F, {68, 69}},        // 3: template <__half, float, float>
    {R_8I, R_32I, {72, 73}},         // 4: template <signed char, int, int>
    {R_8I, R_32F, {68, 69}},         // 5: template <signed char, float, float>
    {R_16BF, R_16BF, {68, 69}},      // 6: template <bf16, bf16, float>
    {R_16BF, R_32F, {68, 69}},       // 7: template <bf16, float, float>
    {R_32F, R_32F, {68, 74, 75}},    // 8: typed float
    {R_32F, R_32F, {69}},            // 9: template <float, float, float>
    {R_32F, R_32F, {77}},            // 10: typed float in math mode 3
    {R_64F, R_64F, {70}},            // 11: typed double
    {R_64F, R_64F, {71}},            // 12: template <double, double, double>
    {C_32F, C_32F, {68, 74, 75}},    // 13: typed float2
    {C_32F, C_32F, {77}},            // 14: typed float2 in math mode 3
    {C_32F, C_32F, {69}},            // 15: template <float2, float2, float2>
    {C_8I, C_32F, {68, 69}},         // 16: template <char2, float2, float2>
    {C_64F, C_64F, {70}},            // 17: typed double2
    {C_64F, C_64F, {71}},            // 18: template <double2, double2, double2>
};

std::optional<int> match_row(tovaDataType_t a, tovaDataType_t b, tovaDataType_t c, zqblasComputeType_t compute)
{
    if (a != b)
        return std::nullopt;
    for (int row = 0; row < static_cast<int>(std::size(kTypeRows)); ++row) {
        const TypeRow& r = kTypeRows[row];
        if (r.ab != a || r.c != c)
            continue;
        for (int accepted : r.computes)
            if (accepted != 0 && accepted == static_cast<int>(compute))
                return row + 1;
    }
    return std::nullopt;
}

ScalarText scalar_text_of(int row)
{
    switch (row) {
    case 1:
        return ScalarText::Half;
    case 4:
        return ScalarText::Int;
    case 11:
    case 12:
        return ScalarText::Double;
    case 13:
    case 14:
    case 15:
    case 16:
        return ScalarText::Single2;
    case 17:
    case 18:
        return ScalarText::Double2;
    default:
        return ScalarText::Single;
    }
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

zqblasStatus_t dispatch(const ExCall& c)
{
    if (c.handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    const std::optional<int> row = match_row(c.Atype, c.Btype, c.Ctype, c.computeType);
    if (!row) {
        ZQBLASLT_LOG(4, "Sorry, the combination of the parameters Atype, Btype and Ctype is not supported\n");
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
    log_call(c, scalar_text_of(*row));
    const zqblasComputeType_t compute = c.computeType;
    switch (*row) {
    case 1: return run_template<__half, __half, __half>(c, R_16F, compute);
    case 2: return run_template<__half, __half, float>(c, R_16F, compute);
    case 3: return run_template<__half, float, float>(c, R_32F, compute);
    case 4: return run_template<int8_t, int32_t, int32_t>(c, R_32I, compute);
    case 5: return run_template<int8_t, float, float>(c, R_32F, compute);
    case 6: return run_template<__tova_bfloat16, __tova_bfloat16, float>(c, R_16BF, compute);
    case 7: return run_template<__tova_bfloat16, float, float>(c, R_32F, compute);
    case 8: return run_typed<float>(c);
    case 9: return run_template<float, float, float>(c, R_32F, ZQBLAS_COMPUTE_32F_PEDANTIC);
    case 10: return run_typed_tf32<float>(c);
    case 11: return run_typed<double>(c);
    case 12: return run_template<double, double, double>(c, R_64F, ZQBLAS_COMPUTE_64F_PEDANTIC);
    case 13: return run_typed<float2>(c);
    case 14: return run_typed_tf32<float2>(c);
    case 15: return run_template<float2, float2, float2>(c, C_32F, ZQBLAS_COMPUTE_32F_PEDANTIC);
    case 16: return run_template<char2, float2, float2>(c, C_32F, ZQBLAS_COMPUTE_32F_PEDANTIC);
    case 17: return run_typed<double2>(c);
    default: return run_template<double2, double2, double2>(c, C_64F, ZQBLAS_COMPUTE_64F_PEDANTIC);
    }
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
