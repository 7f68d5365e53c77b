/*
 * Turns a packed-batch attention request into one module-kernel launch on the caller's stream. The
 * request is checked first, then its bf16, ALiBi and causal flags choose the kernel name, and its
 * fields are copied into the launch record. A request that fails the check returns before anything
 * is logged or enqueued. The pointers are passed on as they are, so the sequence offsets are not
 * read on the host here.
 */
#include <zq_attention_names.h>
#include <zq_attention_record.h>
#include <zq_written_span.h>

#include "common/log.h"
#include "fused/attention/mha_varlen.h"
#include "launch/module_kernel_launch.h"

namespace zqblaslt {

std::string SelectMHAKernel(std::string base, bool is_alibi, bool is_causal)
{
    return zqname::composeMhaForward(base, is_alibi, is_causal);
}

namespace {

constexpr int kHeadDim = 128;

zqblasStatus_t check(const MhaForwardRequest& r)
{
    if (r.seqlens_q == nullptr || r.seqlens_k == nullptr || r.q == nullptr || r.k == nullptr || r.v == nullptr ||
        r.out == nullptr || r.softmax_lse == nullptr || r.reserved_a)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    if (r.head_dim != kHeadDim)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    // Zero is refused as well as negative values: the grid formula below would still give one
    // block for a max_seqlen_q of 0, since (0 - 1) / 64 + 1 is 1, and heads and batch are cast to
    // unsigned.
    for (int size : {r.o_strides.head, r.v_strides.head, r.k_strides.head, r.q_strides.head, r.o_strides.row,
                     r.v_strides.row, r.k_strides.row, r.q_strides.row, r.heads, r.batch, r.max_seqlen_k,
                     r.max_seqlen_q})
        if (size <= 0)
            return ZQBLAS_STATUS_NOT_SUPPORTED;
    if (r.reserved_b)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    // The heads of one output row must not be written over each other. How
    // many rows the offsets reach only the device knows: the kernel checks
    // the rows (and the offsets) before it writes, and fails its launch.
    if (!zqspan::writesDistinct({{1, r.o_strides.row}, {r.heads, r.o_strides.head}}, kHeadDim))
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    return ZQBLAS_STATUS_SUCCESS;
}

}  // namespace

zqblasStatus_t mha_fwd_packed_varlen(const MhaForwardRequest& req)
{
    if (const zqblasStatus_t s = check(req))
        return s;
    const std::string name =
        SelectMHAKernel(std::string(zqname::mhaForwardBase(req.is_bf16)), req.is_alibi, req.is_causal);
    ZQBLASLT_LOG(2, "kernel_name: %s\n", name.c_str());

    zqrec::MhaForwardRecord r;
    r.q = req.q;
    r.k = req.k;
    r.v = req.v;
    // The record holds both lengths and the four row strides twice; each pair must be set to the
    // same request value.
    r.max_seqlen_q = r.max_seqlen_q_again = req.max_seqlen_q;
    r.heads = req.heads;
    r.max_seqlen_k = r.max_seqlen_k_again = req.max_seqlen_k;
    r.q_row_stride = r.q_row_stride_again = req.q_strides.row;
    r.k_row_stride = r.k_row_stride_again = req.k_strides.row;
    r.v_row_stride = r.v_row_stride_again = req.v_strides.row;
    r.o_row_stride = r.o_row_stride_again = req.o_strides.row;
    r.q_head_stride = req.q_strides.head;
    r.k_head_stride = req.k_strides.head;
    r.v_head_stride = req.v_strides.head;
    r.o_head_stride = req.o_strides.head;
    r.out = req.out;
    r.scale = req.scale;
    r.seqlens_q = req.seqlens_q;
    r.seqlens_k = req.seqlens_k;
    r.softmax_lse = req.softmax_lse;
    // One block covers up to 64 query rows of one head of one sequence, rounded up: max_seqlen_q
    // 64 gives (63 / 64) + 1 = 1 block, 65 gives 2.
    const dim3 grid(static_cast<unsigned>((req.max_seqlen_q - 1) / 64 + 1), static_cast<unsigned>(req.heads),
                    static_cast<unsigned>(req.batch));
    return LaunchModuleKernel(name, grid, dim3(256, 1, 1), 0, req.stream, r);
}

}  // namespace zqblaslt
