// The bias gradient of A: for every batch the m row sums of op(A) over k.
#include <utility>

#include "epilogue/bias_gradient.h"
#include "epilogue/launch_outcome.h"
#include "epilogue/launchers.h"

// Row i of op(A) is row i of A (A[i + kk lda]), or with Trans its column i (A[kk + i lda]).
template <bool Trans, class T, class Acc>
void bgrada_fused_fwd_kernel(zq::Block& blk, zqblaslt::epilogue::ReduceArgs<T, Acc> a)
{
    zqblaslt::epilogue::reduce_lines<Trans>(blk, a.M, a.size0, a.size1, a.ld, a.batch_stride, a.bias, a.num_batches);
}

namespace {

struct RowsOfA {
    static constexpr const char* launcher = "BgradaFusedForward";
    static constexpr const char* func2 = "bgrada_fused_fwd_func2";
    template <bool Trans, class T, class Acc>
    static constexpr auto kernel = bgrada_fused_fwd_kernel<Trans, T, Acc>;
    // The kernel's sizes are m, k.
    static std::pair<long, long> sizes(long lines, long inner) { return {lines, inner}; }
};

}  // namespace

zqblasStatus_t zqblaslt::bias_gradient_of_a(const void* A, zqblasOperation_t trans, long m, long k,
                                            tovaDataType_t type_a, long lda, long batch_stride_a, void* bias,
                                            tovaDataType_t bias_type, long bias_batch_stride, int num_batches,
                                            zqStream_t stream)
{
    return epilogue::run_bias_gradient<RowsOfA>(A, trans, m, k, type_a, lda, batch_stride_a, bias, bias_type,
                                                bias_batch_stride, num_batches, stream);
}

void BgradaFusedForward(const void* A, zqblasOperation_t trans, long m, long k, tovaDataType_t type_a, long lda,
                        long batch_stride_a, void* bias, tovaDataType_t bias_type, long bias_batch_stride,
                        int num_batches, zqStream_t stream)
{
    zqblaslt::epilogue::launcher_boundary([&] {
        // A caller that keeps an outcome hears the failure; the launcher answers nothing.
        zqblaslt::epilogue::LaunchOutcome::record_status(zqblaslt::bias_gradient_of_a(
            A, trans, m, k, type_a, lda, batch_stride_a, bias, bias_type, bias_batch_stride, num_batches, stream));
    });
}
