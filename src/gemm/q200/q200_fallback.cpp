// The Q200 family's launch for a selected solution of block size 0: half,
// bf16, int8 and tf32 products on the built-in unaligned kernels, other single-precision
// products on the reference kernel, double precision on a fixed module kernel
// per pair of operations.
#include <string>
#include <type_traits>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "context/matmul_desc.h"
#include "gemm/builtin/cpp_gemm_1m1n1k.h"
#include "gemm/core/gemm_record.h"
#include "gemm/core/operand_record.h"
#include "gemm/core/road_instances.h"
#include "gemm/core/roads.h"
#include "gemm/core/scalar_tests.h"
#include "gemm/names/kernel_names.h"
#include "gemm/reference/reference_gemm.h"
#include "gemm/unaligned/unaligned_chooser.h"
#include "launch/launch_outcome.h"

namespace zqblaslt {
namespace {

// 128 x 128 tiles; the k step is 32 for TN and 16 otherwise (OP_C as OP_T).
const char* double_base(zqblasOperation_t transa, zqblasOperation_t transb)
{
    // Double is a real type, so conjugation changes nothing and only whether an operand is
    // transposed matters.
    const bool ta = transa != ZQBLAS_OP_N, tb = transb != ZQBLAS_OP_N;
    if (!ta)
        return tb ? "Zqk_dgemm_nt_128x128x16_1m1n1k_256t_q200" : "Zqk_dgemm_nn_128x128x16_1m1n1k_256t_q200";
    return tb ? "Zqk_dgemm_tt_128x128x16_1m1n1k_256t_q200" : "Zqk_dgemm_tn_128x128x32_1m1n1k_256t_q200";
}

}  // namespace

// Positional entry that packs its arguments into a request and forwards it. Offset comes before
// leading dimension here, unlike in the optimised paths' product record. The data type argument is
// not carried over, because the element types are already fixed by the template.
template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t LaunchGemm1m1n1kQ200(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                    int m, int n, int k, const Tc* alpha, TA* A, long long offsetA, int lda,
                                    long long strideA, TA* B, long long offsetB, int ldb, long long strideB,
                                    const Tc* beta, const TD* C, long long offsetC, int ldc, long long strideC,
                                    TD* D, long long offsetD, int ldd, long long strideD, int batchCount,
                                    tovaDataType_t /*type*/, zqblasComputeType_t computeType,
                                    _zqblaslt_impl_matmul_desc* desc)
{
    return run_q200_fallback(GemmRequest<Batched, Ti, To, Tc>{
        .handle = handle, .transa = transa, .transb = transb, .m = m, .n = n, .k = k, .alpha = alpha, .beta = beta,
        .A = {A, offsetA, lda, strideA}, .B = {B, offsetB, ldb, strideB}, .C = {C, offsetC, ldc, strideC},
        .D = {D, offsetD, ldd, strideD}, .batchCount = batchCount, .compute = computeType, .desc = desc});
}

// The element types choose the branch at compile time; only tf32 is decided at run time. C is read
// and D is written, so the result may go to another matrix than the one scaled by beta.
template <bool Batched, class Ti, class To, class Tc>
zqblasStatus_t run_q200_fallback(const GemmRequest<Batched, Ti, To, Tc>& r)
{
    zqblasLtContext* const handle = r.handle;
    ZQstream_st* const stream = handle->call_stream();
    ZQBLASLT_LOG(1, "using LaunchGemm1m1n1kQ200\n");
    constexpr bool narrow = sizeof(Ti) < 4;  // half, bf16 and int8 operands
    // tf32 can be asked for by the call's compute type or by the handle's math mode, and either is
    // enough. Only the single-precision branch below consults it.
    const bool tf32 =
        r.compute == ZQBLAS_COMPUTE_32F_FAST_TF32 || handle->call_math_mode() == ZQBLAS_TF32_TENSOR_OP_MATH;
    // Shared by the narrow types and tf32. The strided form passes the request on whole, while
    // arrays of pointers go through the chooser, which takes each field separately. The choice is
    // made at compile time, so each form instantiates only its own call.
    const auto builtin = [&] {
        if constexpr (!Batched) {
            return run_cpp_gemm_1m1n1k(r, 1);
        } else {
            ZQBLASLT_LOG(2, "Kernel name: b8/b16/b32_unalign_gemm_64x64_auto_kernsel\n");
            // The chooser answers nothing: a kernel it cannot name is logged where
            // it fails, a launch the runtime refuses is kept by the outcome.
            const zqblas::launch::LaunchOutcome outcome;
            // The outcome has to exist before this call and be read after it, as the call itself
            // returns no status to pass on.
            zqblas::unaligned::unalign_gemm_auto_kernsel<zqblas::unaligned::ChooserOf<Ti>, true, Ti, To, Tc,
                                                         const Ti* const, To* const>(
                stream, r.transa, r.transb, r.A.data, r.B.data, r.C.data, r.D.data, r.m, r.n, r.k, r.A.ld, r.B.ld,
                r.C.ld, r.D.ld, r.A.offset, r.B.offset, r.C.offset, r.D.offset, r.A.stride, r.B.stride, r.C.stride,
                r.D.stride, r.batchCount, r.compute, r.alpha, r.beta, 1, 0);
            return outcome.status();
        }
    };
    // Tested before the narrow branch, which would otherwise catch this one-byte type as well and
    // send it to the general built-in kernels.
    if constexpr (std::is_same_v<Ti, __tova_fp8_e4m3>) {
        ZQBLASLT_LOG(2, "Kernel name: b8/b16/b32_unalign_gemm_64x64_auto_kernsel\n");
        return zqblas::block_scaled_fp8_chooser(stream, r);
    } else if constexpr (narrow) {
        return builtin();
    } else if constexpr (std::is_same_v<Tc, float>) {
        // Reached only with operands of four bytes or more and float scalars, so half and bf16
        // products never depend on the tf32 setting.
        if (tf32)
            return builtin();
        return get_zqblas_status_for_zq_status(launch_gemm_comm(r, stream));
    } else {
        // Evaluated only for types that no earlier branch takes, so adding an instance with other
        // scalars, complex ones for example, stops the build here instead of launching a double
        // kernel on them.
        static_assert(std::is_same_v<Tc, double>, "half, single and double precision only");
        // Whether beta is zero is part of the kernel choice, so beta is read on the host here,
        // before the launch. k is never split on this path.
        const std::string name = SelectMixGemmOptKernel(double_base(r.transa, r.transb), Batched, is_zero(*r.beta),
                                                        R_64F, R_64F, ZQBLAS_COMPUTE_64F, ZQBLASLT_SPLITK_NONE);
        // Rounded up to whole tiles: m = 300, n = 128 gives 3 x 1 blocks, with one z layer per
        // product of the batch. The 128 belongs to all four kernels named in double_base, so a
        // kernel with another tile needs its own grid.
        const dim3 grid(static_cast<unsigned>((r.m - 1) / 128 + 1), static_cast<unsigned>((r.n - 1) / 128 + 1),
                        static_cast<unsigned>(r.batchCount));
        // The two zeros are the swizzle and the swap: blocks map to tiles directly, which matches
        // the plain grid above.
        return launch_record<double>(name, grid, 256, stream, RecordForm::Plain, operand_record(r), 0, 0, *r.alpha,
                                     *r.beta);
    }
}

// Instantiates the positional entry and the request form together, since other files link against
// them. C's type is spelled with add_const_t because TD may itself be a pointer type, where a
// leading const would qualify the pointee instead.
#define ZQ_Q200_FALLBACK(Batched, Ti, To, Tc, TA, TD)                                                               \
    template zqblasStatus_t LaunchGemm1m1n1kQ200<Batched, Ti, To, Tc, TA, TD>(                                       \
        zqblasLtContext*, zqblasOperation_t, zqblasOperation_t, int, int, int, const Tc*, TA*, long long, int,       \
        long long, TA*, long long, int, long long, const Tc*, std::add_const_t<TD>*, long long, int, long long, TD*,  \
        long long, int, long long, int, tovaDataType_t, zqblasComputeType_t, _zqblaslt_impl_matmul_desc*);        \
    template zqblasStatus_t run_q200_fallback<Batched, Ti, To, Tc>(const GemmRequest<Batched, Ti, To, Tc>&);
#define ZQ_Q200_FALLBACK_FORMS(Ti, To, Tc)                    \
    ZQ_Q200_FALLBACK(false, Ti, To, Tc, const Ti, To)         \
    ZQ_Q200_FALLBACK(true, Ti, To, Tc, const Ti* const, To* const)
// Both operand forms for each of these types. The fp8 products below have only the strided form,
// which is why they use the single-instance macro directly.
ZQ_Q200_FALLBACK_FORMS(__half, __half, __half)
ZQ_Q200_FALLBACK_FORMS(float, float, float)
ZQ_Q200_FALLBACK_FORMS(double, double, double)
ZQ_MIXED_ROAD_INSTANCES(ZQ_Q200_FALLBACK_FORMS)
ZQ_Q200_FALLBACK(false, __tova_fp8_e4m3, float, float, const __tova_fp8_e4m3, float)
ZQ_Q200_FALLBACK(false, __tova_fp8_e4m3, __tova_bfloat16, float, const __tova_fp8_e4m3, __tova_bfloat16)
#undef ZQ_Q200_FALLBACK_FORMS
#undef ZQ_Q200_FALLBACK

}  // namespace zqblaslt
