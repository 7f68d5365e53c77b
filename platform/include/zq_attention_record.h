// The argument records of the attention and mixture-of-experts module kernels:
// packed, unpadded byte images shared by the library, which fills one by field
// name and hands it to the launch as one value, and the module kernels, which
// copy a received buffer into one. The offsets are pinned below, so the two
// sides cannot drift apart. Strides count elements.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zqrec {

#pragma pack(push, 1)

// Fixed-length attention (both names of the family).
struct FlashAttentionRecord {
    const void* Q = nullptr;
    const void* K = nullptr;
    const void* V = nullptr;
    int32_t seq_q = 0;
    int32_t head_dim = 0;
    int32_t seq_k = 0;
    int32_t q_row_stride = 0;
    int32_t k_row_stride = 0;
    int32_t v_row_stride = 0;
    int32_t q_head_stride = 0;
    int32_t k_head_stride = 0;
    int32_t v_head_stride = 0;
    int32_t o_head_stride = 0;
    int32_t q_batch_stride = 0;
    int32_t k_batch_stride = 0;
    int32_t v_batch_stride = 0;
    int32_t o_batch_stride = 0;
    void* O = nullptr;
    int32_t o_row_stride = 0;
};

// Packed variable-length attention forward. The first 92 bytes follow the
// fixed-length record, with the head count where that has the head dimension
// and the row strides again where it has batch strides.
struct MhaForwardRecord {
    const void* q = nullptr;
    const void* k = nullptr;
    const void* v = nullptr;
    int32_t max_seqlen_q = 0;
    int32_t heads = 0;
    int32_t max_seqlen_k = 0;
    int32_t q_row_stride = 0;
    int32_t k_row_stride = 0;
    int32_t v_row_stride = 0;
    int32_t q_head_stride = 0;
    int32_t k_head_stride = 0;
    int32_t v_head_stride = 0;
    int32_t o_head_stride = 0;
    int32_t q_row_stride_again = 0;
    int32_t k_row_stride_again = 0;
    int32_t v_row_stride_again = 0;
    int32_t o_row_stride = 0;
    void* out = nullptr;
    int32_t o_row_stride_again = 0;
    float scale = 0.0f;
    int32_t max_seqlen_q_again = 0;
    int32_t max_seqlen_k_again = 0;
    const int32_t* seqlens_q = nullptr;
    const int32_t* seqlens_k = nullptr;
    void* softmax_lse = nullptr;  // float, one per (sequence, head, query row)
};

// Packed variable-length attention backward (all twelve names).
struct MhaBackwardRecord {
    const int32_t* seqlens_q = nullptr;
    const int32_t* seqlens_k = nullptr;
    const void* q = nullptr;
    const void* k = nullptr;
    const void* v = nullptr;
    const void* dout = nullptr;
    const void* softmax_lse = nullptr;  // the forward pass's
    void* dsum = nullptr;               // D_i = sum_j P_ij dP_ij (float, log-sum-exp layout)
    void* dq_accum = nullptr;           // dQ sums, double or float by kernel name
    int32_t max_seqlen_q = 0;
    int32_t unread_param = 0;  // passed through; no kernel of the module reads it
    int32_t heads = 0;
    int32_t q_row_stride = 0;  // also of dO
    int32_t k_row_stride = 0;  // also of dK
    int32_t v_row_stride = 0;  // also of dV
    uint32_t accum_row_stride = 0;
    uint32_t accum_row_stride_again = 0;
    int32_t q_head_stride = 0;
    int32_t k_head_stride = 0;
    int32_t v_head_stride = 0;
    uint32_t accum_head_stride = 0;
    uint32_t accum_head_stride_again = 0;
    float scale = 0.0f;
    void* dk = nullptr;
    void* dv = nullptr;
    int32_t tile_index = 0;
};

// Fused mixture-of-experts GEMM (all four names).
struct FusedMoeRecord {
    const void* A = nullptr;
    const void* B = nullptr;
    const int32_t* sorted_slots = nullptr;     // the output slot of each sorted position
    const int32_t* tile_experts = nullptr;     // the expert of each tile of positions (negative: none)
    const int32_t* valid_positions = nullptr;  // [0]: how many sorted positions are valid
    int32_t valid_slots = 0;                   // slots at or past it are padding
    int32_t top_k = 0;                         // slots per row of A
    int32_t expert_stride = 0;                 // between the experts' B
    int32_t n = 0;
    int32_t a_row_stride = 0;
    int32_t b_row_stride = 0;
    void* C = nullptr;
    const float* factors = nullptr;
    int32_t k = 0;
    int32_t c_row_stride = 0;
    int32_t use_factors = 0;
};

#pragma pack(pop)

static_assert(sizeof(FlashAttentionRecord) == 92);
static_assert(offsetof(FlashAttentionRecord, seq_q) == 24 && offsetof(FlashAttentionRecord, seq_k) == 32);
static_assert(offsetof(FlashAttentionRecord, q_row_stride) == 36 && offsetof(FlashAttentionRecord, q_head_stride) == 48);
static_assert(offsetof(FlashAttentionRecord, q_batch_stride) == 64 && offsetof(FlashAttentionRecord, O) == 80);
static_assert(offsetof(FlashAttentionRecord, o_row_stride) == 88);

static_assert(sizeof(MhaForwardRecord) == 128);
static_assert(offsetof(MhaForwardRecord, heads) == 28 && offsetof(MhaForwardRecord, q_row_stride_again) == 64);
static_assert(offsetof(MhaForwardRecord, o_row_stride) == 76 && offsetof(MhaForwardRecord, out) == 80);
static_assert(offsetof(MhaForwardRecord, scale) == 92 && offsetof(MhaForwardRecord, max_seqlen_q_again) == 96);
static_assert(offsetof(MhaForwardRecord, seqlens_q) == 104 && offsetof(MhaForwardRecord, softmax_lse) == 120);

static_assert(sizeof(MhaBackwardRecord) == 148);
static_assert(offsetof(MhaBackwardRecord, softmax_lse) == 48 && offsetof(MhaBackwardRecord, dq_accum) == 64);
static_assert(offsetof(MhaBackwardRecord, max_seqlen_q) == 72 && offsetof(MhaBackwardRecord, heads) == 80);
static_assert(offsetof(MhaBackwardRecord, accum_row_stride) == 96 && offsetof(MhaBackwardRecord, q_head_stride) == 104);
static_assert(offsetof(MhaBackwardRecord, accum_head_stride) == 116 && offsetof(MhaBackwardRecord, scale) == 124);
static_assert(offsetof(MhaBackwardRecord, dk) == 128 && offsetof(MhaBackwardRecord, tile_index) == 144);

static_assert(sizeof(FusedMoeRecord) == 92);
static_assert(offsetof(FusedMoeRecord, valid_slots) == 40 && offsetof(FusedMoeRecord, n) == 52);
static_assert(offsetof(FusedMoeRecord, C) == 64 && offsetof(FusedMoeRecord, factors) == 72);
static_assert(offsetof(FusedMoeRecord, k) == 80 && offsetof(FusedMoeRecord, use_factors) == 88);

}  // namespace zqrec
