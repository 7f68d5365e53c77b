#include "fused/attention/flash_attention.h"

#include <string>

#include <zq_attention_names.h>
#include <zq_attention_record.h>

#include "context/handle.h"
#include "launch/module_kernel_launch.h"

namespace zqblaslt {

std::string FlashAttentionKernelName(int seq_k)
{
    return zqname::compose(zqname::FlashAttentionName{seq_k == 77});
}

namespace {

template <class T>
zqblasStatus_t launch_flashAttention(zqblasLtContext& handle, T* Q, T* K, T* V, int batch, int heads, int seq_q,
                                     int head_dim, int q_batch_stride, int q_head_stride, int q_row_stride, int seq_k,
                                     int k_batch_stride, int k_head_stride, int k_row_stride, int v_batch_stride,
                                     int v_head_stride, int v_row_stride, T* O, int o_batch_stride, int o_head_stride,
                                     int o_row_stride)
{
    zqrec::FlashAttentionRecord r;
    r.Q = Q;
    r.K = K;
    r.V = V;
    r.seq_q = seq_q;
    r.head_dim = head_dim;
    r.seq_k = seq_k;  // 77 for the _mK77 kernel, whose name carries it
    r.q_row_stride = q_row_stride;
    r.k_row_stride = k_row_stride;
    r.v_row_stride = v_row_stride;
    r.q_head_stride = q_head_stride;
    r.k_head_stride = k_head_stride;
    r.v_head_stride = v_head_stride;
    r.o_head_stride = o_head_stride;
    r.q_batch_stride = q_batch_stride;
    r.k_batch_stride = k_batch_stride;
    r.v_batch_stride = v_batch_stride;
    r.o_batch_stride = o_batch_stride;
    r.O = O;
    r.o_row_stride = o_row_stride;
    const dim3 grid(static_cast<unsigned>((seq_q - 1) / 64 + 1), static_cast<unsigned>(heads),
                    static_cast<unsigned>(batch));
    return LaunchModuleKernel(FlashAttentionKernelName(seq_k), grid, dim3(256, 1, 1), 0, handle.call_stream(), r);
}

}  // namespace

template <class T>
zqblasStatus_t zqblas_internal_flashAttention_template(zqblasLtContext& handle, T* Q, T* K, T* V, int batch, int heads,
                                                       int seq_q, int head_dim_q, int q_batch_stride,
                                                       int q_head_stride, int q_row_stride, int seq_k, int head_dim_k,
                                                       int k_batch_stride, int k_head_stride, int k_row_stride,
                                                       int seq_v, int head_dim_v, int v_batch_stride,
                                                       int v_head_stride, int v_row_stride, T* O, int seq_o,
                                                       int head_dim_o, int o_batch_stride, int o_head_stride,
                                                       int o_row_stride)
{
    if (heads == 0 || batch == 0 || seq_q == 0 || head_dim_q == 0 || seq_k == 0 || head_dim_k == 0 || seq_v == 0 ||
        head_dim_v == 0 || seq_o == 0 || head_dim_o == 0)
        return ZQBLAS_STATUS_SUCCESS;
    // A problem with work needs its tensors; nothing is launched without them.
    if (Q == nullptr || K == nullptr || V == nullptr || O == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    // An output row shorter than the head dimension would be written over the next.
    if (o_row_stride < head_dim_o)
        return ZQBLAS_STATUS_INVALID_VALUE;
    return launch_flashAttention(handle, Q, K, V, batch, heads, seq_q, head_dim_q, q_batch_stride, q_head_stride,
                                 q_row_stride, seq_k, k_batch_stride, k_head_stride, k_row_stride, v_batch_stride,
                                 v_head_stride, v_row_stride, O, o_batch_stride, o_head_stride, o_row_stride);
}

template zqblasStatus_t zqblas_internal_flashAttention_template<__half>(
    zqblasLtContext&, __half*, __half*, __half*, int, int, int, int, int, int, int, int, int, int, int, int, int, int,
    int, int, int, __half*, int, int, int, int, int);

}  // namespace zqblaslt
