#include "gemm/front/gemmex_type_table.h"

#include <type_traits>

#include "common/compute_types.h"
#include "context/handle.h"
#include "gemm/core/call_scope.h"
#include "gemm/mixed/gemmex_rows.h"
#include "gemm/mixed/gemmex_services.h"

namespace zqblaslt {

namespace {

// The beta of a broadcast bias: one in the instance's scalar type.
template <typename Tc>
const Tc* one()
{
    static const Tc value = [] {
        if constexpr (std::is_same_v<Tc, __half>)
            return zq_math_func_host___float2half(1.0f);
        else if constexpr (std::is_same_v<Tc, float2>)
            return float2{1.0f, 0.0f};
        else if constexpr (std::is_same_v<Tc, double2>)
            return double2{1.0, 0.0};
        else
            return Tc(1);
    }();
    return &value;
}

// One request as the table rows see it.
struct Operands {
    zqblasLtContext& handle;
    const GemmProblem& p;
    _zqblaslt_impl_matmul_desc* desc;
    bool biasBroadcast;
};

template <typename Ti, typename To, typename Tc>
zqblasStatus_t run(const Operands& o, tovaDataType_t code, zqblasComputeType_t compute, bool withDesc = false)
{
    // The template's C is not const: with C == D it is the output. The bias and
    // an out-of-place C are only read.
    GemmExCall call{.handle = &o.handle, .problem = o.p};
    GemmProblem& p = call.problem;
    if (o.biasBroadcast)
        p.beta = one<Tc>();
    p.D.type = code;
    p.compute = compute;
    p.desc = withDesc ? o.desc : nullptr;
    return run_gemmex<false, Ti, To, Tc>(call);
}

zqblasStatus_t run_single(const Operands& o)
{
    switch (o.p.compute) {
    case ZQBLAS_COMPUTE_32F:
    case ZQBLAS_COMPUTE_32F_FAST_16F:
    case ZQBLAS_COMPUTE_32F_FAST_16BF:
        return run<float, float, float>(o, R_32F,
                                        o.handle.call_math_mode() == ZQBLAS_TF32_TENSOR_OP_MATH
                                            ? ZQBLAS_COMPUTE_32F_FAST_TF32
                                            : ZQBLAS_COMPUTE_32F);
    case ZQBLAS_COMPUTE_32F_PEDANTIC:
        return run<float, float, float>(o, R_32F, ZQBLAS_COMPUTE_32F_PEDANTIC);
    case ZQBLAS_COMPUTE_32F_FAST_TF32: {
        // Runs with the handle in math mode 3 (the caller's mode put back
        // afterwards), which the single-precision instance follows: the
        // operands are rounded to tf32 whatever the caller's mode was.
        Tf32MathModeScope scope(&o.handle);
        return run<float, float, float>(o, R_32F, ZQBLAS_COMPUTE_32F_FAST_TF32);
    }
    default:
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    }
}

// One row of the type configurations with the compute type it accepted.
template <typename Ti, typename To, typename Tc>
zqblasStatus_t run_row(const Operands& o, zqblasComputeType_t c)
{
    if constexpr (std::is_same_v<Ti, float> && std::is_same_v<To, float> && std::is_same_v<Tc, float>) {
        return run_single(o);
    } else if constexpr (std::is_same_v<Ti, float2> && std::is_same_v<To, float2> && std::is_same_v<Tc, float2>) {
        // Only the pedantic form is passed on; every other single-precision compute runs as 32F.
        return run<float2, float2, float2>(o, C_32F,
                                           c == ZQBLAS_COMPUTE_32F_PEDANTIC ? c : ZQBLAS_COMPUTE_32F);
    } else if constexpr (GemmExRow<Ti, To, Tc>::fp8) {
        // The block-scaled rows read their scales from the descriptor and take
        // no broadcast bias.
        if (o.biasBroadcast)
            return ZQBLAS_STATUS_NOT_SUPPORTED;
        return run<Ti, To, Tc>(o, types::code_of<To>, c, true);
    } else {
        return run<Ti, To, Tc>(o, types::code_of<To>, c);
    }
}

}  // namespace

zqblasStatus_t run_gemmex_by_types(zqblasLtContext& handle, const GemmProblem& problem,
                                   _zqblaslt_impl_matmul_desc* desc, bool biasBroadcast)
{
    const Operands o{handle, problem, desc, biasBroadcast};
    const zqblasComputeType_t c = problem.compute;
    if (problem.A.type != problem.B.type)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    // The first row of the type configurations with these types that accepts c.
    zqblasStatus_t status = ZQBLAS_STATUS_NOT_SUPPORTED;
    types::first_config(types::GemmTypeConfigs{}, [&]<class Row>() {
        using Ti = typename Row::Ti;
        using To = typename Row::To;
        using Tc = typename Row::Tc;
        if (problem.A.type != types::code_of<Ti> || problem.C.type != types::code_of<To> ||
            !Row::computes.contains(c))
            return false;
        status = run_row<Ti, To, Tc>(o, c);
        return true;
    });
    return status;
}

}  // namespace zqblaslt
