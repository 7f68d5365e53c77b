// Fixed-length attention with head dimension 64 on one module kernel.
#pragma once

#include <zqblasLt.h>

#include "fused/attention/attention_requests.h"

namespace zqblaslt {

// The whole operation on the handle's stream: the shape is checked (the head
// dimensions are 64, V has K's rows and O Q's), then the problem is run.
zqblasStatus_t flash_attention(zqblasLtHandle_t handle, const FlashAttentionRequest<__half>& request);

// Returns success at once for an empty problem, else launches the kernel; the
// shape is validated by the caller.
template <class T>
zqblasStatus_t zqblas_internal_flashAttention_template(zqblasLtContext& handle, const FlashAttentionRequest<T>& request);

// The same in the positional form, which builds the request.
template <class T>
zqblasStatus_t zqblas_internal_flashAttention_template(zqblasLtContext& handle, T* Q, T* K, T* V, int batch, int heads,
                                                       int seq_q, int head_dim_q, int q_batch_stride,
                                                       int q_head_stride, int q_row_stride, int seq_k, int head_dim_k,
                                                       int k_batch_stride, int k_head_stride, int k_row_stride,
                                                       int seq_v, int head_dim_v, int v_batch_stride,
                                                       int v_head_stride, int v_row_stride, T* O, int seq_o,
                                                       int head_dim_o, int o_batch_stride, int o_head_stride,
                                                       int o_row_stride);

}  // namespace zqblaslt
