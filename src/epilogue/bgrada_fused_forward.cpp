// The bias gradient of A: for every batch the m row sums of op(A) over k.
#include <zq_launch.h>

#include "epilogue/bias_gradient.h"
#include "epilogue/launchers.h"

// Row i of op(A) is row i of A (A[i + kk lda]), or with Trans its column i (A[kk + i lda]).
template <bool Trans, class T, class Acc>
void bgrada_fused_fwd_kernel(zq::Block& blk, const T* A, long m, long k, long lda, long batch_stride_a, Acc* bias,
                             int num_batches_a)
{
    zqblaslt::epilogue::reduce_lines<Trans>(blk, A, m, k, lda, batch_stride_a, bias, num_batches_a);
}

namespace {

struct RowsOfA {
    static constexpr const char* launcher = "BgradaFusedForward";
    static constexpr const char* func2 = "bgrada_fused_fwd_func2";
    template <bool Trans, class T, class Acc>
    static void reduce(const T* A, long m, long k, long lda, long batch_stride_a, Acc* tmp, int num_batches,
                       zqStream_t stream)
    {
        (void)zq::launch<bgrada_fused_fwd_kernel<Trans, T, Acc>>(zqblaslt::epilogue::elementwise_grid(m, k),
                                                                 zqblaslt::epilogue::kElementwiseBlock, 0, stream, A,
                                                                 m, k, lda, batch_stride_a, tmp, num_batches);
    }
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
        (void)zqblaslt::bias_gradient_of_a(A, trans, m, k, type_a, lda, batch_stride_a, bias, bias_type,
                                           bias_batch_stride, num_batches, stream);
    });
}
