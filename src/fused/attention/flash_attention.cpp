/*
 * Checks a fixed-length attention request and launches it as one module kernel on the handle's
 * call stream. The entry that takes a handle pointer validates the shape, then the handle, and
 * opens the call scope; the internal template answers empty problems, refuses null tensors and
 * overlapping output, and hands over to the launch. There the request is copied field by field
 * into the kernel's argument record, and the grid and kernel name are derived from the sizes. The
 * positional overload only builds a request and joins the same path after the shape check, so its
 * callers must have validated the shape themselves.
 */
#include "fused/attention/flash_attention.h"

#include <zq_attention_names.h>
#include <zq_attention_record.h>
#include <zq_written_span.h>

#include "context/handle.h"
#include "launch/module_kernel_launch.h"

namespace zqblaslt {

namespace {

constexpr int kHeadDim = 64;

// Zero sizes are let through here, except for the head dimensions, which must equal 64; the
// internal template later answers zero rows, heads or batch with success.
zqblasStatus_t check_shape(const FlashAttentionRequest<__half>& r)
{
    for (int size : {r.batch, r.heads, r.q.rows, r.q.head_dim, r.k.rows, r.k.head_dim, r.v.rows, r.v.head_dim})
        if (size < 0)
            return ZQBLAS_STATUS_INVALID_VALUE;
    // O is absent from the sign test above because its rows are tied to Q's here and its head
    // dimension to 64 below.
    if (r.k.head_dim != r.q.head_dim || r.v.rows != r.k.rows || r.o.rows != r.q.rows)
        return ZQBLAS_STATUS_INVALID_VALUE;
    if (r.q.head_dim != kHeadDim || r.v.head_dim != kHeadDim || r.o.head_dim != kHeadDim)
        return ZQBLAS_STATUS_INVALID_VALUE;
    return ZQBLAS_STATUS_SUCCESS;
}

// Expects at least one row, head and batch member, which the internal template has ensured before
// calling.
template <class T>
zqblasStatus_t launch_flashAttention(zqblasLtContext& handle, const FlashAttentionRequest<T>& request)
{
    const auto& [batch, heads, q, k, v, o] = request;
    zqrec::FlashAttentionRecord r;
    r.Q = q.data;
    r.K = k.data;
    r.V = v.data;
    r.seq_q = q.rows;
    r.head_dim = q.head_dim;
    r.seq_k = k.rows;  // 77 for the _mK77 kernel, whose name carries it
    r.q_row_stride = q.row_stride;
    r.k_row_stride = k.row_stride;
    r.v_row_stride = v.row_stride;
    r.q_head_stride = q.head_stride;
    r.k_head_stride = k.head_stride;
    r.v_head_stride = v.head_stride;
    r.o_head_stride = o.head_stride;
    r.q_batch_stride = q.batch_stride;
    r.k_batch_stride = k.batch_stride;
    r.v_batch_stride = v.batch_stride;
    r.o_batch_stride = o.batch_stride;
    r.O = o.data;
    r.o_row_stride = o.row_stride;
    // One block per 64 query rows, per head and per batch member: 64 rows give 63 / 64 + 1 = 1
    // block and 65 give 2. Zero rows would also give 1, since -1 / 64 truncates to 0, so empty
    // problems have to be answered earlier. Subtracting first also avoids the overflow that adding
    // 63 to a large row count could cause.
    const dim3 grid(static_cast<unsigned>((q.rows - 1) / 64 + 1), static_cast<unsigned>(heads),
                    static_cast<unsigned>(batch));
    const std::string name = zqname::compose(zqname::FlashAttentionName{k.rows == 77});
    return LaunchModuleKernel(name, grid, dim3(256, 1, 1), 0, handle.call_stream(), r);
}

}  // namespace

// The shape is judged before the handle, so a bad shape with a null handle answers INVALID_VALUE,
// not NOT_INITIALIZED.
zqblasStatus_t flash_attention(zqblasLtHandle_t handle, const FlashAttentionRequest<__half>& request)
{
    if (const zqblasStatus_t s = check_shape(request))
        return s;
    // Only the handle's stream is read, but there is no stream without a handle.
    if (handle == nullptr)
        return ZQBLAS_STATUS_NOT_INITIALIZED;
    // Named so that it lives until the return: the launch inside reads handle.call_stream().
    const zqblasLtCall call(handle);
    return zqblas_internal_flashAttention_template(*handle, request);
}

// The order of the tests matters: an empty problem succeeds even with null tensors or odd strides.
// For the overlap test, take 2 rows and 2 heads: row stride 128 with head stride 64 interleaves
// the heads and passes, while 64 for both would put row 1 of head 0 on row 0 of head 1 and is
// refused.
template <class T>
zqblasStatus_t zqblas_internal_flashAttention_template(zqblasLtContext& handle, const FlashAttentionRequest<T>& r)
{
    for (int size : {r.heads, r.batch, r.q.rows, r.q.head_dim, r.k.rows, r.k.head_dim, r.v.rows, r.v.head_dim,
                     r.o.rows, r.o.head_dim})
        if (size == 0)
            return ZQBLAS_STATUS_SUCCESS;
    // A problem with work needs its tensors; nothing is launched without them.
    if (r.q.data == nullptr || r.k.data == nullptr || r.v.data == nullptr || r.o.data == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    // No element of O may be written twice: rows, heads and batch members
    // nest by the magnitude of their strides (negative ones write downward in
    // memory from O), each stepping over the span of those inside it.
    if (!zqspan::writesDistinct(
            {{r.o.rows, r.o.row_stride}, {r.heads, r.o.head_stride}, {r.batch, r.o.batch_stride}}, r.o.head_dim))
        return ZQBLAS_STATUS_INVALID_VALUE;
    return launch_flashAttention(handle, r);
}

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
    // The braces fill the fields by position and all the sizes and strides are int, so a swapped
    // pair would still compile; the order must stay that of AttentionTensor, with rows and head
    // dimension before the batch, head and row strides.
    return zqblas_internal_flashAttention_template(
        handle, FlashAttentionRequest<T>{batch,
                                         heads,
                                         {Q, seq_q, head_dim_q, q_batch_stride, q_head_stride, q_row_stride},
                                         {K, seq_k, head_dim_k, k_batch_stride, k_head_stride, k_row_stride},
                                         {V, seq_v, head_dim_v, v_batch_stride, v_head_stride, v_row_stride},
                                         {O, seq_o, head_dim_o, o_batch_stride, o_head_stride, o_row_stride}});
}

template zqblasStatus_t zqblas_internal_flashAttention_template<__half>(zqblasLtContext&,
                                                                        const FlashAttentionRequest<__half>&);
template zqblasStatus_t zqblas_internal_flashAttention_template<__half>(
    zqblasLtContext&, __half*, __half*, __half*, int, int, int, int, int, int, int, int, int, int, int, int, int, int,
    int, int, int, __half*, int, int, int, int, int);

}  // namespace zqblaslt
