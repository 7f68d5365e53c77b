#include <zq_attention_names.h>
#include <zq_attention_record.h>

#include "common/log.h"
#include "fused/attention/mha_varlen.h"
#include "fused/attention/packed_offsets.h"
#include "launch/module_kernel_launch.h"

namespace zqblaslt {

std::string SelectMHAKernel(std::string base, bool is_alibi, bool is_causal)
{
    return zqname::composeMhaForward(base, is_alibi, is_causal);
}

zqblasStatus_t mha_fwd_packed_varlen(ZQstream_st* stream, int const* seqlens_q, int const* seqlens_k, void const* q,
                                     void const* k, void const* v, void* out, void* aux_out, int max_seqlen_q,
                                     int max_seqlen_k, int batch, int heads, int head_dim, int q_row_stride,
                                     int k_row_stride, int v_row_stride, int o_row_stride, int q_head_stride,
                                     int k_head_stride, int v_head_stride, int o_head_stride, float scale,
                                     bool is_bf16, bool flag_a, bool is_causal, bool flag_b, bool is_alibi)
{
    if (seqlens_q == nullptr || seqlens_k == nullptr || q == nullptr || k == nullptr || v == nullptr ||
        out == nullptr || aux_out == nullptr || flag_a)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    if (head_dim != 128)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    for (int size : {o_head_stride, v_head_stride, k_head_stride, q_head_stride, o_row_stride, v_row_stride,
                     k_row_stride, q_row_stride, heads, batch, max_seqlen_k, max_seqlen_q})
        if (size <= 0)
            return ZQBLAS_STATUS_NOT_SUPPORTED;
    if (flag_b)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    // Output rows hold every head's 128 elements: a shorter row stride would
    // write heads of one row over the next row.
    if (o_row_stride < int64_t(heads) * 128)
        return ZQBLAS_STATUS_INVALID_VALUE;
    // The kernel indexes the packed tensors by these offsets; each sequence
    // spans at most the longest length, so the batch spans at most batch times it.
    if (const zqblasStatus_t s = check_packed_offsets(stream, seqlens_q, batch, int64_t(batch) * max_seqlen_q))
        return s;
    if (const zqblasStatus_t s = check_packed_offsets(stream, seqlens_k, batch, int64_t(batch) * max_seqlen_k))
        return s;

    const std::string name = SelectMHAKernel(std::string(zqname::mhaForwardBase(is_bf16)), is_alibi, is_causal);
    ZQBLASLT_LOG(2, "kernel_name: %s\n", name.c_str());

    zqrec::MhaForwardRecord r;
    r.q = q;
    r.k = k;
    r.v = v;
    r.max_seqlen_q = r.max_seqlen_q_again = max_seqlen_q;
    r.heads = heads;
    r.max_seqlen_k = r.max_seqlen_k_again = max_seqlen_k;
    r.q_row_stride = r.q_row_stride_again = q_row_stride;
    r.k_row_stride = r.k_row_stride_again = k_row_stride;
    r.v_row_stride = r.v_row_stride_again = v_row_stride;
    r.o_row_stride = r.o_row_stride_again = o_row_stride;
    r.q_head_stride = q_head_stride;
    r.k_head_stride = k_head_stride;
    r.v_head_stride = v_head_stride;
    r.o_head_stride = o_head_stride;
    r.out = out;
    r.scale = scale;
    r.seqlens_q = seqlens_q;
    r.seqlens_k = seqlens_k;
    r.aux_out = aux_out;
    const dim3 grid(static_cast<unsigned>((max_seqlen_q - 1) / 64 + 1), static_cast<unsigned>(heads),
                    static_cast<unsigned>(batch));
    return LaunchModuleKernel(name, grid, dim3(256, 1, 1), 0, stream, r);
}

}  // namespace zqblaslt
