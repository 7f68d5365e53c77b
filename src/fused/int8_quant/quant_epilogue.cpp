#include "fused/int8_quant/quant_epilogue.h"

#include <cstdint>

#include "common/log.h"
#include "epilogue/elementwise_frame.h"
#include "fused/bias_act/activation_arith.h"

namespace zqblaslt::fused {
namespace {

// The kernel's arguments in their order (a 100-byte block).
struct QuantKernelArgs {
    int8_t* output;
    const float* alpha;
    long alpha_vector_batch_stride;
    const int32_t* input;
    long m, n, ldc, batch_stride_c;
    int num_batches_a;
    const float* bias;
    long bias_batch_stride;
    long ldbias;
    float out_scale;
};

// Saturated to [-128, 127] and truncated toward zero; NaN stores 0.
inline int8_t saturate_to_int8(float s)
{
    if (!(s == s))
        return 0;
    s = s < -128.0f ? -128.0f : (s > 127.0f ? 127.0f : s);
    return static_cast<int8_t>(static_cast<int>(s));
}

template <int Act>
void quantise_column(int8_t* out, const int32_t* in, const float* alpha, bool alphaVec, const float* terms,
                     unsigned rows, float out_scale)
{
    for (unsigned l = 0; l < rows; ++l) {
        float x = (alphaVec ? alpha[l] : alpha[0]) * static_cast<float>(in[l]);
        if (terms != nullptr)
            x = x + terms[l];
        out[l] = saturate_to_int8(activate<Act>(x) * out_scale);
    }
}

// One body for the 32 instances: the alpha form, the bias mode and the
// activation change where values come from and which loop runs, nothing else.
[[gnu::noinline]] void quant_body(zq::Block& blk, const QuantKernelArgs& a, bool alphaVec, int mode, int act)
{
    using namespace zqblaslt::epilogue;
    float terms[kTileRows];
    const auto column = [&](const TileColumn& t, const float* staged) {
        const int64_t at = t.batch * a.batch_stride_c + t.column * a.ldc + t.row0;
        const float* alpha = alphaVec ? a.alpha + t.batch * a.alpha_vector_batch_stride + t.row0 : a.alpha;
        const float* add = terms;
        if (mode == 1) {
            for (unsigned l = 0; l < t.rows; ++l)
                terms[l] = a.bias[0];
        } else if (mode == 2) {
            add = staged;
        } else if (mode == 3) {
            add = a.bias + t.column * a.ldbias + t.row0;
        } else {
            add = nullptr;
        }
        with_activation(act, [&]<int Act>() {
            quantise_column<Act>(a.output + at, a.input + at, alpha, alphaVec, add, t.rows, a.out_scale);
        });
    };
    const MatrixArgs<const int32_t, float> d{a.input, a.m, a.n, a.ldc, a.batch_stride_c, a.num_batches_a,
                                             const_cast<float*>(a.bias), a.bias_batch_stride};  // only read
    if (mode == 2)
        for_each_tile_column<true>(blk, d, column);
    else
        for_each_tile_column<false>(blk, d, column);
}

}  // namespace
}  // namespace zqblaslt::fused

template <bool IsAlphaVec, int Mode, int Act>
void add_flexible_bias_act_quant_int8_kernel(zq::Block& blk, zqblaslt::fused::QuantKernelArgs a)
{
    zqblaslt::fused::quant_body(blk, a, IsAlphaVec, Mode, Act);
}

template <int Mode, int Act>
void add_flexible_bias_act_quant_int8_func(void* output, const void* alpha, bool is_alpha_vec,
                                           long alpha_vector_batch_stride, const void* input, long m, long n, long ldc,
                                           long batch_stride_c, int num_batches, const void* bias,
                                           long bias_batch_stride, long ldbias, float out_scale, zqStream_t stream)
{
    const zqblaslt::fused::QuantKernelArgs args{static_cast<int8_t*>(output),
                                                static_cast<const float*>(alpha),
                                                alpha_vector_batch_stride,
                                                static_cast<const int32_t*>(input),
                                                m,
                                                n,
                                                ldc,
                                                batch_stride_c,
                                                num_batches,
                                                static_cast<const float*>(bias),
                                                bias_batch_stride,
                                                ldbias,
                                                out_scale};
    using zqblaslt::epilogue::launch_elementwise;
    using zqblaslt::epilogue::LaunchOutcome;
    if (is_alpha_vec)
        LaunchOutcome::record(
            launch_elementwise<add_flexible_bias_act_quant_int8_kernel<true, Mode, Act>>(m, n, stream, args));
    else
        LaunchOutcome::record(
            launch_elementwise<add_flexible_bias_act_quant_int8_kernel<false, Mode, Act>>(m, n, stream, args));
}

namespace zqblaslt {

template <int Act>
void AddFlexibleBiasActQuantInt8(void* output, const void* alpha, bool is_alpha_vec, long alpha_vector_batch_stride,
                                 const void* input, long m, long n, long ldc, long batch_stride_c, int num_batches,
                                 const void* bias, long bias_batch_stride, long ldbias, unsigned bias_mode,
                                 float out_scale, zqStream_t stream)
{
    ZQBLASLT_LOG(1,
                 "is_alpha_vec: %d, alpha_vector_batch_stride: %lld, m: %lld, n: %lld, ldc: %lld, "
                 "batch_stride_c: %lld\n",
                 is_alpha_vec ? 1 : 0, static_cast<long long>(alpha_vector_batch_stride), static_cast<long long>(m),
                 static_cast<long long>(n), static_cast<long long>(ldc), static_cast<long long>(batch_stride_c));
#define ZQ_QUANT_MODE(M)                                                                                            \
    case M:                                                                                                         \
        add_flexible_bias_act_quant_int8_func<M, Act>(output, alpha, is_alpha_vec, alpha_vector_batch_stride, input, \
                                                      m, n, ldc, batch_stride_c, num_batches, bias,                  \
                                                      bias_batch_stride, ldbias, out_scale, stream);                 \
        return;
    switch (bias_mode) {
        ZQ_QUANT_MODE(0)
        ZQ_QUANT_MODE(1)
        ZQ_QUANT_MODE(2)
        ZQ_QUANT_MODE(3)
    default:
        ZQBLASLT_LOG(4, "bias_mode: %d is not supported for AddFlexibleBiasActQuantInt8\n", static_cast<int>(bias_mode));
    }
#undef ZQ_QUANT_MODE
}

#define ZQ_QUANT_ENTRY(Act)                                                                                          \
    template void AddFlexibleBiasActQuantInt8<Act>(void*, const void*, bool, long, const void*, long, long, long, long, \
                                                   int, const void*, long, long, unsigned, float, zqStream_t);
ZQ_QUANT_ENTRY(0)
ZQ_QUANT_ENTRY(1)
ZQ_QUANT_ENTRY(2)
ZQ_QUANT_ENTRY(3)
#undef ZQ_QUANT_ENTRY

}  // namespace zqblaslt
