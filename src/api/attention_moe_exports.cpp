// The exported attention and mixture-of-experts entries: each builds its
// request from the positional arguments and hands it on, nothing more. They
// catch no exceptions: a failed allocation while a kernel name is built leaves
// them as std::bad_alloc, as their callers expect.
#include <zqblasLt.h>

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
    return zqblaslt::flash_attention(
        handle, {.batch = batch,
                 .heads = heads,
                 .q = {Q, seq_q, head_dim_q, q_batch_stride, q_head_stride, q_row_stride},
                 .k = {K, seq_k, head_dim_k, k_batch_stride, k_head_stride, k_row_stride},
                 .v = {V, seq_v, head_dim_v, v_batch_stride, v_head_stride, v_row_stride},
                 .o = {O, seq_o, head_dim_o, o_batch_stride, o_head_stride, o_row_stride}});
}

zqblasStatus_t zqBlasMhaFwdPackedVarlen(ZQstream_st* stream, int const* seqlens_q, int const* seqlens_k,
                                        void const* q, void const* k, void const* v, void* out, void* aux_out,
                                        int max_seqlen_q, int max_seqlen_k, int batch, int heads, int head_dim,
                                        int q_row_stride, int k_row_stride, int v_row_stride, int o_row_stride,
                                        int q_head_stride, int k_head_stride, int v_head_stride, int o_head_stride,
                                        float scale, bool is_bf16, bool flag_a, bool is_causal, bool flag_b,
                                        bool is_alibi)
{
    return zqblaslt::mha_fwd_packed_varlen({.stream = stream,
                                            .seqlens_q = seqlens_q,
                                            .seqlens_k = seqlens_k,
                                            .q = q,
                                            .k = k,
                                            .v = v,
                                            .out = out,
                                            .softmax_lse = aux_out,
                                            .max_seqlen_q = max_seqlen_q,
                                            .max_seqlen_k = max_seqlen_k,
                                            .batch = batch,
                                            .heads = heads,
                                            .head_dim = head_dim,
                                            .q_strides = {q_row_stride, q_head_stride},
                                            .k_strides = {k_row_stride, k_head_stride},
                                            .v_strides = {v_row_stride, v_head_stride},
                                            .o_strides = {o_row_stride, o_head_stride},
                                            .scale = scale,
                                            .is_bf16 = is_bf16,
                                            .reserved_a = flag_a,
                                            .is_causal = is_causal,
                                            .reserved_b = flag_b,
                                            .is_alibi = is_alibi});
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
    return zqblaslt::mha_bwd_packed_varlen({.stream = stream,
                                            .seqlens_q = seqlens_q,
                                            .seqlens_k = seqlens_k,
                                            .q = in_0,
                                            .k = in_1,
                                            .v = in_2,
                                            .dout = in_3,
                                            .unread_input = in_4,
                                            .softmax_lse = in_5,
                                            .dq_accum = accum,
                                            .dq = accum_out,
                                            .dk = out_2,
                                            .dv = out_3,
                                            .dsum = out_4,
                                            .total_rows = total_rows,
                                            .max_seqlen_q = max_seqlen_q,
                                            .max_seqlen_k = max_seqlen_k,
                                            .batch = batch,
                                            .heads = heads,
                                            .head_dim = head_dim,
                                            .unread_param = pair_0,
                                            .unread_param_copy = pair_1,
                                            .q_row_stride = row_stride_0,
                                            .k_row_stride = row_stride_1,
                                            .v_row_stride = row_stride_2,
                                            .q_head_stride = head_stride_0,
                                            .k_head_stride = head_stride_1,
                                            .v_head_stride = head_stride_2,
                                            .scale = scale,
                                            .is_bf16 = is_bf16,
                                            .reserved_a = flag_a,
                                            .is_causal = is_causal,
                                            .reserved_b = flag_b,
                                            .is_alibi = is_alibi});
}

zqblasStatus_t zqblasFusedMoe(ZQstream_st* stream, void const* A, void const* B, void* C, int const* routing_0,
                              int const* routing_1, int const* routing_2, int n, int k, int int_2, int m, int int_4,
                              int int_5, int int_6, int int_7, int int_8, int int_9, int int_10, int int_11,
                              bool use_factors, float const* factors, tovaDataType_t dtype, int tile_config)
{
    return zqblaslt::fused_moe({.stream = stream,
                                .A = A,
                                .B = B,
                                .C = C,
                                .sorted_slots = routing_0,
                                .tile_experts = routing_1,
                                .valid_positions = routing_2,
                                .n = n,
                                .k = k,
                                .valid_slots = int_2,
                                .m = m,
                                .a_row_stride = int_4,
                                .a_col_stride = int_5,
                                .expert_stride = int_6,
                                .b_col_stride = int_7,
                                .b_row_stride = int_8,
                                .c_row_stride = int_9,
                                .c_col_stride = int_10,
                                .top_k = int_11,
                                .use_factors = use_factors,
                                .factors = factors,
                                .dtype = dtype,
                                .tile_config = tile_config});
}
