#include "gemm/front/gemmex_type_table.h"

#include <type_traits>

#include "common/compute_types.h"
#include "context/handle.h"
#include "gemm/core/call_scope.h"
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

}  // namespace

zqblasStatus_t run_gemmex_by_types(zqblasLtContext& handle, const GemmProblem& problem,
                                   _zqblaslt_impl_matmul_desc* desc, bool biasBroadcast)
{
    const Operands o{handle, problem, desc, biasBroadcast};
    const zqblasComputeType_t c = problem.compute;
    if (problem.A.type != problem.B.type)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    const tovaDataType_t Ct = problem.C.type;
    switch (problem.A.type) {
    case R_16F:
        if (Ct == R_16F && is_half_compute(c))
            return run<__half, __half, __half>(o, R_16F, c);
        if (Ct == R_16F && is_single_compute(c))
            return run<__half, __half, float>(o, R_16F, c);
        if (Ct == R_32F && is_single_compute(c))
            return run<__half, float, float>(o, R_32F, c);
        break;
    case R_8I:
        if (Ct == R_32I && is_int_compute(c))
            return run<int8_t, int32_t, int32_t>(o, R_32I, c);
        if (Ct == R_32F && is_single_compute(c))
            return run<int8_t, float, float>(o, R_32F, c);
        break;
    case R_16BF:
        if (Ct == R_16BF && is_single_compute(c))
            return run<__tova_bfloat16, __tova_bfloat16, float>(o, R_16BF, c);
        if (Ct == R_32F && is_single_compute(c))
            return run<__tova_bfloat16, float, float>(o, R_32F, c);
        break;
    case R_32F:
        if (Ct == R_32F)
            return run_single(o);
        break;
    case R_64F:
        if (Ct == R_64F && is_double_compute(c))
            return run<double, double, double>(o, R_64F, c);
        break;
    case C_32F:
        // Only the pedantic form is passed on; every other single-precision compute runs as 32F.
        if (Ct == C_32F && is_any_single_compute(c))
            return run<float2, float2, float2>(o, C_32F,
                                               c == ZQBLAS_COMPUTE_32F_PEDANTIC ? c : ZQBLAS_COMPUTE_32F);
        break;
    case C_8I:
        if (Ct == C_32F && is_single_compute(c))
            return run<char2, float2, float2>(o, C_32F, c);
        break;
    case C_64F:
        if (Ct == C_64F && is_double_compute(c))
            return run<double2, double2, double2>(o, C_64F, c);
        break;
    case R_8F_E4M3:
        if (o.biasBroadcast || c != ZQBLAS_COMPUTE_32F)
            break;
        if (Ct == R_32F)
            return run<__tova_fp8_e4m3, float, float>(o, R_32F, c, true);
        if (Ct == R_16BF)
            return run<__tova_fp8_e4m3, __tova_bfloat16, float>(o, R_16BF, c, true);
        break;
    default:
        break;
    }
    return ZQBLAS_STATUS_NOT_SUPPORTED;
}

}  // namespace zqblaslt
