// The GELU forward kernel and the function that picks its instance by the
// auxiliary type. Included by the generated instantiation units only (one per
// output type, see gelu_forward_instance.inc); the launcher sees
// gelu_forward_launch.h.
#pragma once

#include <type_traits>

#include "epilogue/element_arith.h"
#include "epilogue/elementwise_frame.h"
#include "epilogue/gelu_forward_launch.h"
#include "epilogue/type_dispatch.h"

namespace zqblaslt::epilogue {

// GELU in its tanh form, in single precision, in this order and uncontracted:
// 0.5 v (1 + tanh(0.7978845834732056 v (1 + 0.044715 v^2))).
inline float gelu(float v)
{
    float s = v * v;
    s = s * 0.044715f;
    s = s + 1.0f;
    const float w = v * s;
    const float u = w * 0.7978845834732056f;
    const float t = zq::tanh(u);
    float r = t + 1.0f;
    r = v * r;
    return r * 0.5f;
}

}  // namespace zqblaslt::epilogue

template <bool Aux, bool Bias, class T, class B, class E>
void gelu_fused_fwd_kernel(zq::Block& blk, zqblaslt::epilogue::AuxArgs<T, B, E> a)
{
    using namespace zqblaslt::epilogue;
    for_each_tile_column<Bias>(blk, a.d, [&](const TileColumn& t, [[maybe_unused]] const B* staged) {
        T* x = a.d.C + t.batch * a.d.batch_stride_c + t.column * a.d.ldc + t.row0;
        [[maybe_unused]] E* kept = nullptr;
        if constexpr (Aux)
            kept = a.e + t.batch * a.stride_e + t.column * a.lde + t.row0;
        for (unsigned l = 0; l < t.rows; ++l) {
            T v = x[l];
            if constexpr (Bias)
                v = add_in(v, convert<T>(staged[l]));
            if constexpr (Aux)
                kept[l] = convert<E>(v);  // the activation's input, before it
            x[l] = convert<T>(gelu(convert<float>(v)));
        }
    });
}

template <bool Aux, bool Bias, class T, class B>
void gelu_fused_fwd_func2(T* C, long m, long n, long ldc, long batch_stride_c, int num_batches, B* bias,
                          long bias_batch_stride, void* e, tovaDataType_t aux_type, long lde, long stride_e,
                          zqStream_t stream)
{
    zqblaslt::epilogue::with_element_type(aux_type, [&]<class E>() {
        // Without an auxiliary output the kernels of every aux type do the same work: one serves them all.
        using K = std::conditional_t<Aux, E, T>;
        zqblaslt::epilogue::LaunchOutcome::record(
            zqblaslt::epilogue::launch_elementwise<gelu_fused_fwd_kernel<Aux, Bias, T, B, K>>(
                m, n, stream,
                zqblaslt::epilogue::AuxArgs<T, B, K>{
                    {C, m, n, ldc, batch_stride_c, num_batches, bias, bias_batch_stride},
                    static_cast<K*>(e),
                    lde,
                    stride_e}));
    });
}
