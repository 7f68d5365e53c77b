#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <zq_attention_names.h>
#include <zq_attention_record.h>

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

}  // namespace

zqblasStatus_t mha_bwd_packed_varlen(ZQstream_st* stream, int const* seqlens_q, int const* seqlens_k, void const* in_0,
                                     void const* in_1, void const* in_2, void const* in_3, void const* in_4,
                                     void const* in_5, void* accum, void* accum_out, void* out_2, void* out_3,
                                     void* out_4, int total_rows, int max_seqlen_q, int max_seqlen_k, int batch,
                                     int heads, int head_dim, int pair_0, int pair_1, int row_stride_0,
                                     int row_stride_1, int row_stride_2, int head_stride_0, int head_stride_1,
                                     int head_stride_2, float scale, bool is_bf16, bool flag_a, bool is_causal,
                                     bool flag_b, bool is_alibi)
{
    if (present("MHA_PRINT")) {
        std::printf("%p %p %p %p %p %p %p %p\n", static_cast<const void*>(seqlens_q),
                    static_cast<const void*>(seqlens_k), in_0, in_1, in_2, in_3, in_4, in_5);
        std::printf("%p %p %p %p\n", accum, out_2, out_3, out_4);
        std::printf("%d %d %d %d %d %d\n", total_rows, max_seqlen_q, max_seqlen_k, batch, heads, head_dim);
        std::printf("%d %d\n", pair_0, pair_1);
        std::printf("%d %d %d %d %d %d\n", row_stride_0, row_stride_1, row_stride_2, head_stride_0, head_stride_1,
                    head_stride_2);
        std::printf("%f %d %d %d %d %d\n", static_cast<double>(scale), int(is_bf16), int(flag_a), int(is_causal),
                    int(flag_b), int(is_alibi));
    }

    if (seqlens_q == nullptr || seqlens_k == nullptr || in_0 == nullptr || in_1 == nullptr || in_2 == nullptr ||
        in_3 == nullptr || in_4 == nullptr || in_5 == nullptr)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    if (accum == nullptr || accum_out == nullptr || out_2 == nullptr || out_3 == nullptr || out_4 == nullptr)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    if (max_seqlen_k != max_seqlen_q || head_dim != kHeadDim || pair_1 != pair_0 || row_stride_1 != row_stride_0 ||
        row_stride_2 != row_stride_0 || head_stride_1 != head_stride_0 || head_stride_2 != head_stride_0 ||
        !is_bf16 || flag_a)
        return ZQBLAS_STATUS_NOT_SUPPORTED;
    // Every size and index below is 32-bit: a negative size, or an accumulator (or
    // one of its rows) of 2^31 elements or more, would clear and convert the wrong memory.
    if (total_rows < 0 || heads < 0 || batch < 0 || max_seqlen_q < 0 ||
        int64_t(total_rows) * heads * kHeadDim >= (int64_t(1) << 31) ||
        int64_t(heads) * kHeadDim >= (int64_t(1) << 31))
        return ZQBLAS_STATUS_NOT_SUPPORTED;

    const int columns = heads * kHeadDim;
    // Rows of accum_out hold `columns` dense elements, rows of the tensors every
    // head's 128: a shorter row stride would write one row over the next.
    if (heads > 0 && row_stride_0 < std::max<int64_t>(columns, int64_t(heads - 1) * head_stride_0 + kHeadDim))
        return ZQBLAS_STATUS_INVALID_VALUE;
    // The kernel indexes the packed rows by the offsets: the queries' rows are
    // those of accum, and each key sequence spans at most the longest length.
    const int tiles = static_cast<int>((int64_t(max_seqlen_q) + kKeyTile - 1) / kKeyTile);
    const bool attend = tiles > 0 && heads > 0 && batch > 0;
    if (attend) {
        if (const zqblasStatus_t s = check_packed_offsets(stream, seqlens_q, batch, total_rows))
            return s;
        if (const zqblasStatus_t s = check_packed_offsets(stream, seqlens_k, batch, int64_t(batch) * max_seqlen_k))
            return s;
    }

    const bool fixed_order = present("MHA_FIXED_ORDER");
    const bool f64_accum = !fixed_order && !present("MHA_BWD_NO_ATOMIC_F64");
    const std::string name =
        SelectBwdMhaVarlen<__tova_bfloat16>(256, kHeadDim, is_causal, is_alibi, !fixed_order, f64_accum);
    if (present("MHA_PRINT"))
        std::printf("kernel_name: %s\n", name.c_str());

    const size_t element_bytes = f64_accum ? sizeof(double) : sizeof(float);
    // Without cleared sums nothing after this step would be right.
    if (const zqError_t err = zqMemsetAsync(accum, 0, size_t(total_rows) * size_t(columns) * element_bytes, stream))
        return get_zqblas_status_for_zq_status(err);

    zqrec::MhaBackwardRecord r;
    r.seqlens_q = seqlens_q;
    r.seqlens_k = seqlens_k;
    r.in_0 = in_0;
    r.in_1 = in_1;
    r.in_2 = in_2;
    r.in_3 = in_3;
    r.in_5 = in_5;
    r.out_4 = out_4;
    r.accum = accum;
    r.max_seqlen_q = max_seqlen_q;
    r.pair_0 = pair_0;
    r.heads = heads;
    r.row_stride_0 = r.row_stride_1 = r.row_stride_2 = row_stride_0;
    r.accum_row_stride = r.accum_row_stride_again = static_cast<unsigned>(columns);
    r.head_stride_0 = r.head_stride_1 = r.head_stride_2 = head_stride_0;
    r.accum_head_stride = r.accum_head_stride_again = kHeadDim;
    r.scale = scale;
    r.out_2 = out_2;
    r.out_3 = out_3;

    // An empty grid has nothing to compute: it is not launched, so that an empty
    // batch is not reported as a refused launch. After a refused tile the
    // later tiles are not launched: the call has failed already.
    zqblasStatus_t status = ZQBLAS_STATUS_SUCCESS;
    if (attend) {
        const dim3 block(256, 1, 1);
        if (fixed_order) {
            for (int t = 0; t < tiles && status == ZQBLAS_STATUS_SUCCESS; ++t) {
                r.tile_index = t;
                status = LaunchModuleKernel(name, dim3(1, heads, batch), block, 0, stream, r);
            }
        } else {
            r.tile_index = 0;
            status = LaunchModuleKernel(name, dim3(tiles, heads, batch), block, 0, stream, r);
        }
    }

    // The conversion runs whatever the attention kernel did, so that accum_out
    // always holds the scaled sums (zeros when no kernel ran); without heads it
    // has no columns to convert. A refused conversion is the call's status
    // unless an earlier step failed first.
    if (heads == 0)
        return status;
    const dim3 grid(2u * static_cast<unsigned>(heads), static_cast<unsigned>((total_rows - 1) / 16 + 1), 1);
    auto* dst = static_cast<__tova_bfloat16*>(accum_out);
    const int converted =
        f64_accum ? zq::launch<ZqkScaleConvert<double>>(grid, dim3(16, 16, 1), 0, stream,
                                                        static_cast<const double*>(accum), dst, total_rows, columns,
                                                        columns, row_stride_0, static_cast<double>(scale))
                  : zq::launch<ZqkScaleConvert<float>>(grid, dim3(16, 16, 1), 0, stream,
                                                       static_cast<const float*>(accum), dst, total_rows, columns,
                                                       columns, row_stride_0, scale);
    if (status == ZQBLAS_STATUS_SUCCESS && converted != 0)
        status = get_zqblas_status_for_zq_status(static_cast<zqError_t>(converted));
    return status;
}

}  // namespace zqblaslt
