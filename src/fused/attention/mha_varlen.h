// Attention forward and backward over packed batches of sequences of different
// lengths, on module kernels and the caller's stream.
#pragma once

#include <string>

#include <zqblasLt.h>

namespace zqblaslt {

// "zqblas__" + base + "_is_alibi"/"_no_alibi" + "_is_causal"/"_no_causal".
std::string SelectMHAKernel(std::string base, bool is_alibi, bool is_causal);

// The backward kernel's name: "zqblas__Zqk_bf16BwdMhaVarlen_h<head_dim>_<threads>t", the
// causal and ALiBi pieces, then "_f64" (random order, double sums), nothing
// (random order, float sums) or "_no_random" (fixed order).
template <class T>
const std::string SelectBwdMhaVarlen(int threads, int head_dim, bool is_causal, bool is_alibi, bool random_order,
                                     bool f64_accum);

zqblasStatus_t mha_fwd_packed_varlen(ZQstream_st* stream, int const* seqlens_q, int const* seqlens_k, void const* q,
                                     void const* k, void const* v, void* out, void* aux_out, int max_seqlen_q,
                                     int max_seqlen_k, int batch, int heads, int head_dim, int q_row_stride,
                                     int k_row_stride, int v_row_stride, int o_row_stride, int q_head_stride,
                                     int k_head_stride, int v_head_stride, int o_head_stride, float scale,
                                     bool is_bf16, bool flag_a, bool is_causal, bool flag_b, bool is_alibi);

zqblasStatus_t mha_bwd_packed_varlen(ZQstream_st* stream, int const* seqlens_q, int const* seqlens_k, void const* in_0,
                                     void const* in_1, void const* in_2, void const* in_3, void const* in_4,
                                     void const* in_5, void* accum, void* accum_out, void* out_2, void* out_3,
                                     void* out_4, int total_rows, int max_seqlen_q, int max_seqlen_k, int batch,
                                     int heads, int head_dim, int pair_0, int pair_1, int row_stride_0,
                                     int row_stride_1, int row_stride_2, int head_stride_0, int head_stride_1,
                                     int head_stride_2, float scale, bool is_bf16, bool flag_a, bool is_causal,
                                     bool flag_b, bool is_alibi);

}  // namespace zqblaslt
