// The exported attention and mixture-of-experts entries. They catch no
// exceptions: a failed allocation while a kernel name is built leaves them as
// std::bad_alloc, as their callers expect.
#include <zqblasLt.h>

#include "context/handle.h"
#include "fused/attention/flash_attention.h"
#include "fused/attention/mha_varlen.h"
#include "fused/moe/fused_moe.h"

zqblasStatus_t flashattention(zqblasLtHandle_t handle, __half* Q, __half* K, __half* V, int batch, int heads,
                              int seq_q, int head_dim_q, int q_batch_stride, int q_head_stride, int q_row_stride,
                              int seq_k, int head_dim_k, int k_batch_stride, int k_head_stride, int k_row_stride,
                              int seq_v, int head_dim_v, int v_batch_stride, int v_head_stride, int v_row_stride,
                              __half* O, int seq_o, int head_dim_o, int o_batch_stride, int o_head_stride,
                              int o_row_stride, zqblasLayOut_t /*layout*/)
{
    if (batch < 0 || heads < 0 || seq_q < 0 || head_dim_q < 0 || seq_k < 0 || head_dim_k < 0 || seq_v < 0 ||
        head_dim_v < 0)
        return ZQBLAS_STATUS_INVALID_VALUE;
    if (head_dim_k != head_dim_q || seq_v != seq_k || seq_o != seq_q)
        return ZQBLAS_STATUS_INVALID_VALUE;
    if (head_dim_q != 64 || head_dim_v != 64 || head_dim_o != 64)
        return ZQBLAS_STATUS_INVALID_VALUE;
    // Only the handle's stream is read, but there is no stream without a handle.
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    const zqblasLtCall call(handle);
    // The proven-equal values stand in for the validated ones.
    return zqblaslt::zqblas_internal_flashAttention_template<__half>(
        *handle, Q, K, V, batch, heads, seq_q, 64, q_batch_stride, q_head_stride, q_row_stride, seq_k, 64,
        k_batch_stride, k_head_stride, k_row_stride, seq_k, 64, v_batch_stride, v_head_stride, v_row_stride, O, seq_q,
        64, o_batch_stride, o_head_stride, o_row_stride);
}

zqblasStatus_t zqBlasMhaFwdPackedVarlen(ZQstream_st* stream, int const* seqlens_q, int const* seqlens_k,
                                        void const* q, void const* k, void const* v, void* out, void* aux_out,
                                        int max_seqlen_q, int max_seqlen_k, int batch, int heads, int head_dim,
                                        int q_row_stride, int k_row_stride, int v_row_stride, int o_row_stride,
                                        int q_head_stride, int k_head_stride, int v_head_stride, int o_head_stride,
                                        float scale, bool is_bf16, bool flag_a, bool is_causal, bool flag_b,
                                        bool is_alibi)
{
    return zqblaslt::mha_fwd_packed_varlen(stream, seqlens_q, seqlens_k, q, k, v, out, aux_out, max_seqlen_q,
                                           max_seqlen_k, batch, heads, head_dim, q_row_stride, k_row_stride,
                                           v_row_stride, o_row_stride, q_head_stride, k_head_stride, v_head_stride,
                                           o_head_stride, scale, is_bf16, flag_a, is_causal, flag_b, is_alibi);
}

zqblasStatus_t zqBlasMhaBwdPackedVarlen(ZQstream_st* stream, int const* seqlens_q, int const* seqlens_k,
                                        void const* in_0, void const* in_1, void const* in_2, void const* in_3,
                                        void const* in_4, void const* in_5, void* accum, void* accum_out, void* out_2,
                                        void* out_3, void* out_4, int total_rows, int max_seqlen_q, int max_seqlen_k,
                                        int batch, int heads, int head_dim, int pair_0, int pair_1, int row_stride_0,
                                        int row_stride_1, int row_stride_2, int head_stride_0, int head_stride_1,
                                        int head_stride_2, float scale, bool is_bf16, bool flag_a, bool is_causal,
                                        bool flag_b, bool is_alibi)
{
    return zqblaslt::mha_bwd_packed_varlen(stream, seqlens_q, seqlens_k, in_0, in_1, in_2, in_3, in_4, in_5, accum,
                                           accum_out, out_2, out_3, out_4, total_rows, max_seqlen_q, max_seqlen_k,
                                           batch, heads, head_dim, pair_0, pair_1, row_stride_0, row_stride_1,
                                           row_stride_2, head_stride_0, head_stride_1, head_stride_2, scale, is_bf16,
                                           flag_a, is_causal, flag_b, is_alibi);
}

zqblasStatus_t zqblasFusedMoe(ZQstream_st* stream, void const* A, void const* B, void* C, int const* routing_0,
                              int const* routing_1, int const* routing_2, int n, int k, int int_2, int m, int int_4,
                              int int_5, int int_6, int int_7, int int_8, int int_9, int int_10, int int_11,
                              bool use_factors, float const* factors, tovaDataType_t dtype, int tile_config)
{
    return zqblaslt::fused_moe(stream, A, B, C, routing_0, routing_1, routing_2, n, k, int_2, m, int_4, int_5, int_6,
                               int_7, int_8, int_9, int_10, int_11, use_factors, factors, dtype, tile_config);
}
