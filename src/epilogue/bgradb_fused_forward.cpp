// The bias gradient of B: for every batch the n column sums of op(B) over k.
#include <utility>

#include "epilogue/bias_gradient.h"
#include "epilogue/launch_outcome.h"
#include "epilogue/launchers.h"

// Column j of op(B) is column j of B (B[kk + j ldb]), or with Trans its row j (B[j + kk ldb]).
template <bool Trans, class T, class Acc>
void bgradb_fused_fwd_kernel(zq::Block& blk, zqblaslt::epilogue::ReduceArgs<T, Acc> a)
{
    zqblaslt::epilogue::reduce_lines<!Trans>(blk, a.M, a.size1, a.size0, a.ld, a.batch_stride, a.bias, a.num_batches);
}

namespace {

struct ColumnsOfB {
    static constexpr const char* launcher = "BgradbFusedForward";
    static constexpr const char* func2 = "bgradb_fused_fwd_func2";
    template <bool Trans, class T, class Acc>
    static constexpr auto kernel = bgradb_fused_fwd_kernel<Trans, T, Acc>;
    // The kernel's sizes are k, n.
    static std::pair<long, long> sizes(long lines, long inner) { return {inner, lines}; }
};

}  // namespace

zqblasStatus_t zqblaslt::bias_gradient_of_b(const void* B, zqblasOperation_t trans, long k, long n,
                                            tovaDataType_t type_b, long ldb, long batch_stride_b, void* bias,
                                            tovaDataType_t bias_type, long bias_batch_stride, int num_batches,
                                            zqStream_t stream)
{
    return epilogue::run_bias_gradient<ColumnsOfB>(B, trans, n, k, type_b, ldb, batch_stride_b, bias, bias_type,
                                                   bias_batch_stride, num_batches, stream);
}

void BgradbFusedForward(const void* B, zqblasOperation_t trans, long k, long n, tovaDataType_t type_b, long ldb,
                        long batch_stride_b, void* bias, tovaDataType_t bias_type, long bias_batch_stride,
                        int num_batches, zqStream_t stream)
{
    zqblaslt::epilogue::launcher_boundary([&] {
        // A caller that keeps an outcome hears the failure; the launcher answers nothing.
        zqblaslt::epilogue::LaunchOutcome::record_status(zqblaslt::bias_gradient_of_b(
            B, trans, k, n, type_b, ldb, batch_stride_b, bias, bias_type, bias_batch_stride, num_batches, stream));
    });
}
