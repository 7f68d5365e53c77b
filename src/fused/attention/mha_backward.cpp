#include <cstdio>
#include <cstdlib>

#include <zq_attention_names.h>
#include <zq_attention_record.h>
#include <zq_written_span.h>

#include "common/status.h"
#include "fused/attention/mha_varlen.h"
#include "fused/attention/packed_offsets.h"
#include "fused/attention/scale_convert.h"
#include "launch/module_kernel_launch.h"

namespace zqblaslt {

template <class T>
const std::string SelectBwdMhaVarlen(int threads, int head_dim, bool is_causal, bool is_alibi, bool random_order,
                                     bool f64_accum)
{
    const zqname::BackwardSums sums = !random_order ? zqname::BackwardSums::FixedOrder
                                      : f64_accum   ? zqname::BackwardSums::Double
                                                    : zqname::BackwardSums::Float;
    return zqname::compose(zqname::MhaBackwardName{head_dim, threads, is_causal, is_alibi, sums});
}

template const std::string SelectBwdMhaVarlen<__tova_bfloat16>(int, int, bool, bool, bool, bool);

namespace {

bool present(const char* variable) { return std::getenv(variable) != nullptr; }

constexpr int kHeadDim = 128;
constexpr int kKeyTile = 128;

void print_arguments(const MhaBackwardRequest& r)
{
    std::printf("%p %p %p %p %p %p %p %p\n", static_cast<const void*>(r.seqlens_q),
                static_cast<const void*>(r.seqlens_k), r.q, r.k, r.v, r.dout, r.unread_input, r.softmax_lse);
    std::printf("%p %p %p %p\n", r.dq_accum, r.dk, r.dv, r.dsum);
    std::printf("%d %d %d %d %d %d\n", r.total_rows, r.max_seqlen_q, r.max_seqlen_k, r.batch, r.heads, r.head_dim);
    std::printf("%d %d\n", r.unread_param, r.unread_param_copy);
    std::printf("%d %d %d %d %d %d\n", r.q_row_stride, r.k_row_stride, r.v_row_stride, r.q_head_stride,
                r.k_head_stride, r.v_head_stride);
    std::printf("%f %d %d %d %d %d\n", static_cast<double>(r.scale), int(r.is_bf16), int(r.reserved_a),
                int(r.is_causal), int(r.reserved_b), int(r.is_alibi));
}

zqblasStatus_t check(const MhaBackwardRequest& r)
{
    if (r.seqlens_q == nullptr || r.seqlens_k == nullptr || r.q == nullptr || r.k == nullptr || r.v == nullptr ||
        r.dout == nullptr || r.unread_input == nullptr || r.softmax_lse == nullptr)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    if (r.dq_accum == nullptr || r.dq == nullptr || r.dk == nullptr || r.dv == nullptr || r.dsum == nullptr)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    if (r.max_seqlen_k != r.max_seqlen_q || r.head_dim != kHeadDim || r.unread_param_copy != r.unread_param ||
        r.k_row_stride != r.q_row_stride || r.v_row_stride != r.q_row_stride || r.k_head_stride != r.q_head_stride ||
        r.v_head_stride != r.q_head_stride || !r.is_bf16 || r.reserved_a)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    // Every size and index below is 32-bit: a negative size, or an accumulator (or
    // one of its rows) of 2^31 elements or more, would clear and convert the wrong memory.
    if (r.total_rows < 0 || r.heads < 0 || r.batch < 0 || r.max_seqlen_q < 0 ||
        int64_t(r.total_rows) * r.heads * kHeadDim >= (int64_t(1) << 31) ||
        int64_t(r.heads) * kHeadDim >= (int64_t(1) << 31))
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    // No element of a result may be written twice. The conversion writes
    // every row of dq with all heads' 128 elements side by side; the kernel
    // writes dK and dV with the tensors' strides, for the key rows the offsets
    // reach, which only the device knows: here the heads of one row, the rows
    // in the kernel, which fails its launch before writing.
    if (!zqspan::writesDistinct({{r.total_rows, r.q_row_stride}, {r.heads, kHeadDim}}, kHeadDim) ||
        !zqspan::writesDistinct({{1, r.q_row_stride}, {r.heads, r.q_head_stride}}, kHeadDim))
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    return ZQBLAS_STATUS_SUCCESS;
}

int key_tiles(const MhaBackwardRequest& r) { return static_cast<int>((int64_t(r.max_seqlen_q) + kKeyTile - 1) / kKeyTile); }

// Whether the attention kernel has work: key tiles, heads and sequences.
bool attends(const MhaBackwardRequest& r) { return key_tiles(r) > 0 && r.heads > 0 && r.batch > 0; }

}  // namespace

zqblasStatus_t mha_bwd_packed_varlen(const MhaBackwardRequest& req)
{
    if (present("MHA_PRINT"))
        print_arguments(req);
    if (const zqblasStatus_t s = check(req))
        return s;
    const bool fixed_order = present("MHA_FIXED_ORDER");
    const bool f64_accum = !fixed_order && !present("MHA_BWD_NO_ATOMIC_F64");
    const std::string name =
        SelectBwdMhaVarlen<__tova_bfloat16>(256, kHeadDim, req.is_causal, req.is_alibi, !fixed_order, f64_accum);
    if (present("MHA_PRINT"))
        std::printf("kernel_name: %s\n", name.c_str());

    const int columns = req.heads * kHeadDim;
    const size_t element_bytes = f64_accum ? sizeof(double) : sizeof(float);
    // Without cleared sums nothing after this step would be right.
    if (const zqError_t err =
            zqMemsetAsync(req.dq_accum, 0, size_t(req.total_rows) * size_t(columns) * element_bytes, req.stream))
        return get_zqblas_status_for_zq_status(err);

    zqrec::MhaBackwardRecord r;
    r.seqlens_q = req.seqlens_q;
    r.seqlens_k = req.seqlens_k;
    r.q = req.q;
    r.k = req.k;
    r.v = req.v;
    r.dout = req.dout;
    r.softmax_lse = req.softmax_lse;
    r.dsum = req.dsum;
    r.dq_accum = req.dq_accum;
    r.max_seqlen_q = req.max_seqlen_q;
    r.unread_param = req.unread_param;
    r.heads = req.heads;
    // The three strides agree (checked): the first stands for all.
    r.q_row_stride = r.k_row_stride = r.v_row_stride = req.q_row_stride;
    r.accum_row_stride = r.accum_row_stride_again = static_cast<unsigned>(columns);
    r.q_head_stride = r.k_head_stride = r.v_head_stride = req.q_head_stride;
    r.accum_head_stride = r.accum_head_stride_again = kHeadDim;
    r.scale = req.scale;
    r.dk = req.dk;
    r.dv = req.dv;

    // An empty grid has nothing to compute: it is not launched, so that an empty
    // batch is not reported as a refused launch. After a refused tile the
    // later tiles are not launched: the call has failed already.
    zqblasStatus_t status = ZQBLAS_STATUS_SUCCESS;
    if (attends(req)) {
        // The queries' rows are those of the sums, which the kernel is not
        // told: a check on the stream stops the kernels behind it when the
        // offsets reach past them. Without it nothing may be launched.
        if (const int checked = zq::launch<ZqkCheckPackedRows>(dim3(1, 1, 1), dim3(1, 1, 1), 0, req.stream,
                                                               req.seqlens_q, req.batch, req.total_rows))
            return get_zqblas_status_for_zq_status(static_cast<zqError_t>(checked));
        const dim3 block(256, 1, 1);
        const int tiles = key_tiles(req);
        if (fixed_order) {
            for (int t = 0; t < tiles && status == ZQBLAS_STATUS_SUCCESS; ++t) {
                r.tile_index = t;
                status = LaunchModuleKernel(name, dim3(1, req.heads, req.batch), block, 0, req.stream, r);
            }
        } else {
            r.tile_index = 0;
            status = LaunchModuleKernel(name, dim3(tiles, req.heads, req.batch), block, 0, req.stream, r);
        }
    }

    // A launch that failed, or answered an earlier failure of the stream, ends
    // the call: the stream would run a conversion queued after it, writing dq
    // from sums no kernel completed, and the failure is answered once already.
    // Otherwise the conversion runs, so that dq holds the scaled sums (zeros
    // when no attention kernel was launched); without heads it has no columns
    // to convert.
    if (status != ZQBLAS_STATUS_SUCCESS || req.heads == 0)
        return status;
    const dim3 grid(2u * static_cast<unsigned>(req.heads), static_cast<unsigned>((req.total_rows - 1) / 16 + 1), 1);
    auto* dst = static_cast<__tova_bfloat16*>(req.dq);
    const int converted =
        f64_accum ? zq::launch<ZqkScaleConvert<double>>(grid, dim3(16, 16, 1), 0, req.stream,
                                                        static_cast<const double*>(req.dq_accum), dst,
                                                        req.total_rows, columns, columns, req.q_row_stride,
                                                        static_cast<double>(req.scale))
                  : zq::launch<ZqkScaleConvert<float>>(grid, dim3(16, 16, 1), 0, req.stream,
                                                       static_cast<const float*>(req.dq_accum), dst, req.total_rows,
                                                       columns, columns, req.q_row_stride, req.scale);
    return get_zqblas_status_for_zq_status(static_cast<zqError_t>(converted));
}

}  // namespace zqblaslt
