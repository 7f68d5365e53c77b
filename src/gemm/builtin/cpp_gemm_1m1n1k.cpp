/*
 * Runs strided GEMMs through the choosers that accept odd sizes and leading dimensions, and
 * decides when such a product is worth cutting along k. A request goes straight to one chooser
 * pass, or to a pass that writes partial products into leased handle workspace followed by a
 * reduction that adds them up with beta * C into D. Both launches of the split path go to the
 * handle's stream in that order, so the reduction finds finished partials without a host wait. The
 * size rules at the top are plain functions that touch no handle or device state.
 */
#include "gemm/builtin/cpp_gemm_1m1n1k.h"

#include <cstdint>
#include <type_traits>

#include <zq_types.h>

#include "common/log.h"
#include "common/status.h"
#include "context/handle.h"
#include "gemm/core/splitk_workspace.h"
#include "gemm/core/beta_scaling.h"
#include "gemm/unaligned/unaligned_chooser.h"
#include "launch/launch_outcome.h"

namespace zqblaslt {

namespace {

// The built-in unaligned chooser of A's type for strided operands: output TC, scalars TCompute.
template <class Ti, class TC, class TCompute>
constexpr auto chooser =
    &zqblas::unaligned::unalign_gemm_auto_kernsel<zqblas::unaligned::ChooserOf<Ti>, false, Ti, TC, TCompute, const Ti,
                                                  TC>;

}  // namespace

int cpp_gemm_split_target(int m, int n, int k)
{
    // The split needs all three bounds: 156 x 128 with k = 4096 is still split, while 157 rows or
    // k = 4095 gives one pass.
    if (m >= 157 || n >= 129 || k < 4096)
        return 1;
    const bool smallM = m < 65, smallN = n < 65;
    // Smaller outputs get more slices, as each slice costs one m x n partial: 64 x 64 aims at 208,
    // 64 x 100 at 104 and 100 x 100 at 52.
    if (smallM && smallN)
        return 208;
    if (smallM != smallN)
        return 104;
    return 52;
}

bool useGemm_1m1n1k(zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k, int lda, int ldb,
                    int ldc)
{
    const auto odd = [](int v) { return (v & 1) != 0; };
    // The size tested is the length of a stored column: m for A as given, k when it is transposed.
    const bool aUnaligned = odd(lda) || (transa == ZQBLAS_OP_N && odd(m)) || (transa == ZQBLAS_OP_T && odd(k));
    const bool bUnaligned = odd(ldb) || (transb == ZQBLAS_OP_N && odd(k)) || (transb == ZQBLAS_OP_T && odd(n));
    const bool cUnaligned = odd(ldc) || odd(m);
    // This exception comes before the verdict and ignores m and ldc: transposed A with even lda
    // and ldb, n = 4, k = 8 and m = 5 answers false although C has an odd column length.
    if (transa == ZQBLAS_OP_T && !odd(lda) && !odd(ldb) && (n & 3) == 0 && (k & 3) == 0)
        return false;
    return aUnaligned || bUnaligned || cUnaligned;
}

template <bool Batched, class Ti, class To, class Tc, class TA, class TD>
zqblasStatus_t LaunchCppGemm_1m1n1k(zqblasLtContext* handle, zqblasOperation_t transa, zqblasOperation_t transb,
                                    int m, int n, int k, const Tc* alpha, TA* A, long long offsetA, int lda,
                                    long long strideA, TA* B, long long offsetB, int ldb, long long strideB,
                                    const Tc* beta, const To* C, long long offsetC, int ldc, long long strideC,
                                    TD* D, long long offsetD, int ldd, long long strideD, int batchCount,
                                    tovaDataType_t /*dataType*/, zqblasComputeType_t computeType, int splitCount,
                                    _zqblaslt_impl_matmul_desc* /*desc*/)
{
    // The assertion depends on the template parameter, so it fires only if a batched instance is
    // requested.
    static_assert(!Batched, "strided form");
    return run_cpp_gemm_1m1n1k(
        GemmRequest<false, Ti, To, Tc>{
            .handle = handle, .transa = transa, .transb = transb, .m = m, .n = n, .k = k, .alpha = alpha,
            .beta = beta, .A = {A, offsetA, lda, strideA}, .B = {B, offsetB, ldb, strideB},
            .C = {C, offsetC, ldc, strideC}, .D = {D, offsetD, ldd, strideD}, .batchCount = batchCount,
            .compute = computeType},
        splitCount);
}

template <class Ti, class To, class Tc>
zqblasStatus_t run_cpp_gemm_1m1n1k(const GemmRequest<false, Ti, To, Tc>& r, int splitCount)
{
    ZQBLASLT_LOG(2, "Kernel name: b8/b16/b32_unalign_gemm_64x64_auto_kernsel\n");
    zqblasLtContext* const handle = r.handle;
    const int m = r.m, n = r.n, k = r.k;
    // The choosers answer nothing: a kernel they cannot name is logged where it
    // fails, a launch the runtime refuses is kept by an outcome.
    const auto one_pass = [&](int slices, int kslice) {
        // Created before the chooser call so that it covers the launch, whose result the chooser
        // does not return.
        const zqblas::launch::LaunchOutcome outcome;
        chooser<Ti, To, Tc>(handle->call_stream(), r.transa, r.transb, r.A.data, r.B.data, r.C.data, r.D.data, m, n,
                            k, r.A.ld, r.B.ld, r.C.ld, r.D.ld, r.A.offset, r.B.offset, r.C.offset, r.D.offset,
                            r.A.stride, r.B.stride, r.C.stride, r.D.stride, r.batchCount, r.compute, r.alpha, r.beta,
                            slices, kslice);
        return outcome.status();
    };
    // Slices and batch members are not combined, so any count other than 1 takes the plain pass
    // even when the caller asked for a split.
    if (r.batchCount != 1)
        return one_pass(1, 0);
    // A caller's 0 or 1 does not force a single pass; it leaves the choice to the size rule.
    const int target = splitCount >= 2 ? splitCount : cpp_gemm_split_target(m, n, k);
    if (target == 1)
        return one_pass(1, 0);
    // Rounding the slice length up means the real count can fall below the target: k = 4096 with
    // target 208 gives kslice 20 and 205 slices, the last holding 16.
    const int kslice = (k + target - 1) / target;
    const int splits = (k + kslice - 1) / kslice;
    // Partial products: float, except int32 for int8 operands into int32.
    using Partial = std::conditional_t<std::is_same_v<To, int32_t>, int32_t, float>;
    // Widening before the product keeps m * n from overflowing int. A 64 x 64 float result in 205
    // slices needs 4096 * 4 * 205 = 3358720 bytes.
    const uint64_t mn = static_cast<uint64_t>(static_cast<int64_t>(m)) * static_cast<uint64_t>(static_cast<int64_t>(n));
    const uint64_t bytes = mn * sizeof(Partial) * static_cast<uint64_t>(splits);
    if (splits < 2 || !splitk_workspace_fits(*handle, bytes))
        return one_pass(1, kslice);

    ZQBLASLT_LOG(2, "reduce splitk calc with kslice: %d splitk_num: %d \n", kslice, splits);
    // The lease stays in scope until the function returns, past the launch that writes the
    // partials and the one that reads them.
    zqblasLtContext::_device_malloc lease(handle, bytes);
    if (!lease.success)
        return ZQBLAS_STATUS_ALLOC_FAILED;
    Partial* partials = static_cast<Partial*>(lease.pointers[0]);
    const long long slice = static_cast<long long>(mn);
    const zqblas::launch::LaunchOutcome outcome;
    if constexpr (is_sixteen_bit<Ti>) {
        // 16-bit operands: single-precision partials with float scalars (alpha
        // widened, beta 0); beta is applied only in the reduction.
        float partialAlpha;
        if constexpr (std::is_same_v<Tc, __half>)
            partialAlpha = zq::half_to_float(*r.alpha);
        else
            partialAlpha = static_cast<float>(*r.alpha);
        const float partialBeta = 0.0f;
        // Partial s is a packed m x n matrix (leading dimension m) at element s * m * n. The
        // workspace stands in for both C and D, which is harmless because beta is 0 and its old
        // contents do not count.
        chooser<Ti, float, float>(handle->call_stream(), r.transa, r.transb, r.A.data, r.B.data, partials, partials, m,
                                  n, k, r.A.ld, r.B.ld, m, m, r.A.offset, r.B.offset, 0, 0, r.A.stride, r.B.stride,
                                  slice, slice, 1, ZQBLAS_COMPUTE_32F, &partialAlpha, &partialBeta, splits, kslice);
    } else {
        // The 32-bit and 8-bit kernels take beta as 0 in a split of k.
        chooser<Ti, Partial, Tc>(handle->call_stream(), r.transa, r.transb, r.A.data, r.B.data, partials, partials, m,
                                 n, k, r.A.ld, r.B.ld, m, m, r.A.offset, r.B.offset, 0, 0, r.A.stride, r.B.stride,
                                 slice, slice, 1, r.compute, r.alpha, r.beta, splits, kslice);
    }
    // Stop here if the partials were refused, since the reduction would otherwise add up workspace
    // that was never written.
    if (const zqblasStatus_t refused = outcome.status())
        return refused;
    // The leading dimension m and stride m * n must match those given to the chooser above. The
    // request's beta and C enter here, once, and the sum is rounded to the output type only at the
    // end.
    return get_zqblas_status_for_zq_status(zqblas::CalcDstReduction<To, Partial, Tc, 0>(
        handle->call_stream(), r.D.data, r.C.data, partials, static_cast<unsigned>(splits), m, n, r.D.ld, r.C.ld, m,
        r.D.offset, r.C.offset, 0, slice, *r.beta, ZQBLAS_FILL_MODE_FULL, false));
}

// The empty first argument turns the header's extern declarations into the definitions of both
// templates.
#define ZQ_CPP_GEMM_1M1N1K_INSTANCE(Ti, To, Tc) ZQ_CPP_GEMM_1M1N1K_DECLARE(, Ti, To, Tc)
ZQ_CPP_GEMM_1M1N1K_INSTANCES(ZQ_CPP_GEMM_1M1N1K_INSTANCE)
#undef ZQ_CPP_GEMM_1M1N1K_INSTANCE

}  // namespace zqblaslt
