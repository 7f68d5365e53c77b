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
#include "gemm/core/entry_problem.h"
#include "gemm/front/typed_gemm.h"
#include "gemm/gemmex.h"
#include "gemm/mixed/gemmex_rows.h"
#include "gemm/mixed/gemmex_services.h"

namespace zqblaslt {

namespace {

enum class Form { One, PointerArrays, Strided };

// One GemmEx call: its form and the product, in place (D is C, the output type
// Ctype); strides are 0 and the batch 1 where the form has none.
struct ExCall {
    Form form;
    GemmExCall call;

    const GemmProblem& p() const { return call.problem; }
    zqblasLtContext* handle() const { return call.handle; }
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
    const GemmProblem& p = c.p();
    std::string line = kPrefix[static_cast<int>(c.form)];
    append(line, " %d %d %d %d %d %d %d %d %d %d %d %d", static_cast<int>(p.A.type), static_cast<int>(p.B.type),
           static_cast<int>(p.D.type), static_cast<int>(p.compute), static_cast<int>(p.opA), static_cast<int>(p.opB),
           static_cast<int>(p.m), static_cast<int>(p.n), static_cast<int>(p.k), static_cast<int>(p.A.ld),
           static_cast<int>(p.B.ld), static_cast<int>(p.D.ld));
    if (c.form != Form::One)
        append(line, " %d", static_cast<int>(p.batchCount));
    if (c.form == Form::Strided)
        append(line, " %ld %ld %ld", static_cast<long>(p.A.stride), static_cast<long>(p.B.stride),
               static_cast<long>(p.D.stride));
    const bool readable = c.handle()->call_pointer_mode() == ZQBLAS_POINTER_MODE_HOST;
    const auto value = [&](const void* p, auto zero) {
        using V = decltype(zero);
        return readable && p != nullptr ? *static_cast<const V*>(p) : zero;
    };
    switch (scalars) {
    case ScalarText::Single:
        append(line, " %f %f", double(value(p.alpha, 0.0f)), double(value(p.beta, 0.0f)));
        break;
    case ScalarText::Half:
        append(line, " %f %f", double(zq::half_to_float(value(p.alpha, __half{0}))),
               double(zq::half_to_float(value(p.beta, __half{0}))));
        break;
    case ScalarText::Int: append(line, " %d %d", value(p.alpha, 0), value(p.beta, 0)); break;
    case ScalarText::Double: append(line, " %lf %lf", value(p.alpha, 0.0), value(p.beta, 0.0)); break;
    case ScalarText::Single2: {
        const float2 a = value(p.alpha, float2{0, 0}), b = value(p.beta, float2{0, 0});
        append(line, " %f %f %f %f", double(a.x), double(a.y), double(b.x), double(b.y));
        break;
    }
    case ScalarText::Double2: {
        const double2 a = value(p.alpha, double2{0, 0}), b = value(p.beta, double2{0, 0});
        append(line, " %lf %lf %lf %lf", a.x, a.y, b.x, b.y);
        break;
    }
    }
    // The strided entry's integer form ends in a blank.
    line += c.form == Form::Strided && scalars == ScalarText::Int ? " \n" : "\n";
    ZQBLASLT_LOG(2, "%s", line.c_str());
}

template <class Ti, class To, class Tc>
zqblasStatus_t run_template(const ExCall& c, zqblasComputeType_t compute)
{
    const GemmProblem& p = c.p();
    if (const zqblasStatus_t status =
            c.handle()->is_size_query ? ZQBLAS_STATUS_SUCCESS : check_in_place_layouts<Ti, To>(p);
        status != ZQBLAS_STATUS_SUCCESS)
        return status;
    GemmExCall call = c.call;
    call.problem.compute = compute;
    if (p.pointerArrays)
        return run_gemmex<true, Ti, To, Tc>(call);
    return run_gemmex<false, Ti, To, Tc>(call);
}

template <class T>
zqblasStatus_t run_typed(const ExCall& c)
{
    const GemmProblem& p = c.p();
    const auto* alpha = static_cast<const T*>(p.alpha);
    const auto* beta = static_cast<const T*>(p.beta);
    const int m = static_cast<int>(p.m), n = static_cast<int>(p.n), k = static_cast<int>(p.k);
    const int lda = static_cast<int>(p.A.ld), ldb = static_cast<int>(p.B.ld), ldc = static_cast<int>(p.D.ld);
    switch (c.form) {
    case Form::One:
        return zqblas_gemm_impl<T>(c.handle(), p.opA, p.opB, m, n, k, alpha, static_cast<const T*>(p.A.data), lda,
                                   static_cast<const T*>(p.B.data), ldb, beta, static_cast<T*>(p.output()), ldc);
    case Form::PointerArrays:
        return zqblas_gemm_batched_impl<T>(c.handle(), p.opA, p.opB, m, n, k, alpha,
                                           static_cast<const T* const*>(p.A.data), lda,
                                           static_cast<const T* const*>(p.B.data), ldb, beta,
                                           static_cast<T* const*>(p.output()), ldc, static_cast<int>(p.batchCount));
    case Form::Strided:
        break;
    }
    return zqblas_gemm_strided_batched_impl<T>(
        c.handle(), p.opA, p.opB, m, n, k, alpha, static_cast<const T*>(p.A.data), lda, p.A.stride,
        static_cast<const T*>(p.B.data), ldb, p.B.stride, beta, static_cast<T*>(p.output()), ldc, p.D.stride,
        static_cast<int>(p.batchCount));
}

// Single precision computed as tf32: the typed implementation runs with the
// handle in math mode 3, the caller's mode restored afterwards.
template <class T>
zqblasStatus_t run_typed_tf32(const ExCall& c)
{
    Tf32MathModeScope tf32(c.handle());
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
        if (c.p().compute == ZQBLAS_COMPUTE_32F_FAST_TF32)
            return run_typed_tf32<Ti>(c);
        if (!is_pedantic(c.p().compute))
            return run_typed<Ti>(c);
    }
    return run_template<Ti, To, Tc>(c, Row::complex ? pedantic(c.p().compute) : c.p().compute);
}

// The first row of the type configurations with the call's types that accepts
// its compute type decides. The block-scaled rows read their scales from a
// matmul descriptor, which these entries do not have.
zqblasStatus_t dispatch(const ExCall& c)
{
    if (c.handle() == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    const GemmProblem& p = c.p();
    zqblasStatus_t status = ZQBLAS_STATUS_NOT_SUPPORTED;
    const bool matched = p.A.type == p.B.type && types::first_config(types::GemmTypeConfigs{}, [&]<class Row>() {
                             using Ti = typename Row::Ti;
                             using To = typename Row::To;
                             using Tc = typename Row::Tc;
                             if constexpr (GemmExRow<Ti, To, Tc>::fp8) {
                                 return false;
                             } else {
                                 if (p.A.type != types::code_of<Ti> || p.D.type != types::code_of<To> ||
                                     !Row::computes.contains(p.compute))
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

zqblasStatus_t run_gemm_ex(zqblasLtContext* handle, const GemmProblem& problem)
{
    GemmProblem p = problem;
    p.D.stride = 0;
    p.C = p.D;
    p.A.stride = p.B.stride = 0;
    p.batchCount = 1;
    p.pointerArrays = false;
    p.desc = nullptr;
    return dispatch({.form = Form::One, .call = {.handle = handle, .problem = p}});
}

zqblasStatus_t run_gemm(zqblasLtContext* handle, const GemmProblem& problem)
{
    GemmProblem p = problem;
    p.C = p.D;
    p.desc = nullptr;
    return dispatch({.form = p.pointerArrays ? Form::PointerArrays : Form::Strided,
                     .call = {.handle = handle, .problem = p}});
}

}  // namespace zqblaslt
