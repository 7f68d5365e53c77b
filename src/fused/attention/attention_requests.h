// The requests of the attention entries: the exported signatures are built
// into one of these once, and everything behind them reads the fields by name.
// Sizes and strides count elements.
#pragma once

#include <zqblasLt.h>

namespace zqblaslt {

// One tensor of fixed-length attention: element (b, h, r, d) at
// data + b * batch_stride + h * head_stride + r * row_stride + d.
template <class T>
struct AttentionTensor {
    T* data = nullptr;
    int rows = 0;  // sequence length
    int head_dim = 0;
    int batch_stride = 0;
    int head_stride = 0;
    int row_stride = 0;
};

// Fixed-length attention: O = softmax(Q K^T / 8) V per batch member and head.
template <class T>
struct FlashAttentionRequest {
    int batch = 0;
    int heads = 0;
    AttentionTensor<T> q, k, v, o;
};

// The row and head strides of one packed tensor: element (r, h, d) at
// r * row + h * head + d.
struct PackedStrides {
    int row = 0;
    int head = 0;
};

// Attention forward over a packed batch of sequences (head dimension 128).
struct MhaForwardRequest {
    ZQstream_st* stream = nullptr;
    const int* seqlens_q = nullptr;  // batch + 1 offsets of the query sequences
    const int* seqlens_k = nullptr;  // the same for the keys
    const void* q = nullptr;
    const void* k = nullptr;
    const void* v = nullptr;
    void* out = nullptr;
    void* softmax_lse = nullptr;  // float, one per (sequence, head, query row)
    int max_seqlen_q = 0;
    int max_seqlen_k = 0;
    int batch = 0;
    int heads = 0;
    int head_dim = 0;
    PackedStrides q_strides, k_strides, v_strides, o_strides;
    float scale = 0.0f;
    bool is_bf16 = false;
    bool reserved_a = false;  // no kernel takes either reserved option: both are refused
    bool is_causal = false;
    bool reserved_b = false;
    bool is_alibi = false;
};

// Attention backward over a packed batch (bfloat16, head dimension 128). The
// strides come in the threes the interface carries, which must agree: the
// kernel is given one row and one head stride for every tensor.
struct MhaBackwardRequest {
    ZQstream_st* stream = nullptr;
    const int* seqlens_q = nullptr;
    const int* seqlens_k = nullptr;
    const void* q = nullptr;
    const void* k = nullptr;
    const void* v = nullptr;
    const void* dout = nullptr;
    const void* unread_input = nullptr;  // must be given; the kernel does not need it
    const void* softmax_lse = nullptr;   // the forward's, in its layout
    void* dq_accum = nullptr;            // total_rows x heads x 128 sums, dense
    void* dq = nullptr;                  // bfloat16, row stride q_row_stride
    void* dk = nullptr;
    void* dv = nullptr;
    void* dsum = nullptr;  // float D_i = sum_j P_ij dP_ij, the log-sum-exp layout
    int total_rows = 0;
    int max_seqlen_q = 0;
    int max_seqlen_k = 0;
    int batch = 0;
    int heads = 0;
    int head_dim = 0;
    int unread_param = 0;  // handed to the kernel, which does not read it
    int unread_param_copy = 0;
    int q_row_stride = 0, k_row_stride = 0, v_row_stride = 0;
    int q_head_stride = 0, k_head_stride = 0, v_head_stride = 0;
    float scale = 0.0f;
    bool is_bf16 = false;
    bool reserved_a = false;  // refused when set
    bool is_causal = false;
    bool reserved_b = false;  // printed, otherwise ignored
    bool is_alibi = false;
};

}  // namespace zqblaslt
