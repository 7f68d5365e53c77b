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
    void* aux_out = nullptr;
};

// Packed variable-length attention backward (all twelve names).
struct MhaBackwardRecord {
    const int32_t* seqlens_q = nullptr;
    const int32_t* seqlens_k = nullptr;
    const void* in_0 = nullptr;  // Q
    const void* in_1 = nullptr;  // K
    const void* in_2 = nullptr;  // V
    const void* in_3 = nullptr;  // dO
    const void* in_5 = nullptr;  // log-sum-exp of the forward pass
    void* out_4 = nullptr;       // D (float, log-sum-exp layout)
    void* accum = nullptr;       // dQ sums, double or float by kernel name
    int32_t max_seqlen_q = 0;
    int32_t pair_0 = 0;
    int32_t heads = 0;
    int32_t row_stride_0 = 0;
    int32_t row_stride_1 = 0;
    int32_t row_stride_2 = 0;
    uint32_t accum_row_stride = 0;
    uint32_t accum_row_stride_again = 0;
    int32_t head_stride_0 = 0;
    int32_t head_stride_1 = 0;
    int32_t head_stride_2 = 0;
    uint32_t accum_head_stride = 0;
    uint32_t accum_head_stride_again = 0;
    float scale = 0.0f;
    void* out_2 = nullptr;  // dK
    void* out_3 = nullptr;  // dV
    int32_t tile_index = 0;
};

// Fused mixture-of-experts GEMM (all four names).
struct FusedMoeRecord {
    const void* A = nullptr;
    const void* B = nullptr;
    const int32_t* routing_0 = nullptr;  // slot of each sorted position
    const int32_t* routing_1 = nullptr;  // expert of each tile of positions
    const int32_t* routing_2 = nullptr;  // [0]: valid positions
    int32_t valid_slots = 0;             // int_2
    int32_t top_k = 0;                   // int_11
    int32_t expert_stride = 0;           // int_6
    int32_t n = 0;
    int32_t a_row_stride = 0;            // int_4
    int32_t b_row_stride = 0;            // int_8
    void* C = nullptr;
    const float* factors = nullptr;
    int32_t k = 0;
    int32_t c_row_stride = 0;            // int_9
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
static_assert(offsetof(MhaForwardRecord, seqlens_q) == 104 && offsetof(MhaForwardRecord, aux_out) == 120);

static_assert(sizeof(MhaBackwardRecord) == 148);
static_assert(offsetof(MhaBackwardRecord, in_5) == 48 && offsetof(MhaBackwardRecord, accum) == 64);
static_assert(offsetof(MhaBackwardRecord, max_seqlen_q) == 72 && offsetof(MhaBackwardRecord, heads) == 80);
static_assert(offsetof(MhaBackwardRecord, accum_row_stride) == 96 && offsetof(MhaBackwardRecord, head_stride_0) == 104);
static_assert(offsetof(MhaBackwardRecord, accum_head_stride) == 116 && offsetof(MhaBackwardRecord, scale) == 124);
static_assert(offsetof(MhaBackwardRecord, out_2) == 128 && offsetof(MhaBackwardRecord, tile_index) == 144);

static_assert(sizeof(FusedMoeRecord) == 92);
static_assert(offsetof(FusedMoeRecord, valid_slots) == 40 && offsetof(FusedMoeRecord, n) == 52);
static_assert(offsetof(FusedMoeRecord, C) == 64 && offsetof(FusedMoeRecord, factors) == 72);
static_assert(offsetof(FusedMoeRecord, k) == 80 && offsetof(FusedMoeRecord, use_factors) == 88);

}  // namespace zqrec
