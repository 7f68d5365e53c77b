// The GELU backward epilogue: the gradient in C times the derivative of GELU
// at the pre-activation values that the forward pass kept; with Bgrad each row
// of the result is summed into the bias gradient.
#include <cstdint>
#include <type_traits>

#include "epilogue/backward_frame.h"
#include "epilogue/element_arith.h"
#include "epilogue/elementwise_frame.h"
#include "epilogue/launchers.h"

namespace zqblaslt::epilogue {

// d/dx of 0.5 x (1 + tanh(sqrt(2/pi) (x + 0.044715 x^3))) in single precision,
// with the constants to six digits and 4 / (e^-u + e^u)^2 for sech^2(u).
inline float gelu_derivative(float x)
{
    const float x3 = (x * x) * x;
    const float u = 0.797885f * x + 0.0356774f * x3;
    const float t = zq::tanh(u);
    const float s = zq::exp(-u) + zq::exp(u);
    const float p = zq::pow(s, 2.0f);
    const float a = 0.398942f * x + 0.0535161f * x3;
    return (0.5f * t + a * (4.0f / p)) + 0.5f;
}

// y * g in T: g rounded to T first (to bf16 by the device's conversion, to int
// by truncation), the product in T's arithmetic (bf16: in float, then the bf16
// rule; int: wrapping).
template <class T>
T scale_by(T y, float g)
{
    if constexpr (std::is_same_v<T, __tova_bfloat16>)
        return zq::bf16_rule(widen(y) * widen(convert<T>(g)));
    else if constexpr (std::is_same_v<T, int32_t>)
        return static_cast<int32_t>(static_cast<uint32_t>(y) * static_cast<uint32_t>(convert<T>(g)));
    else
        return y * convert<T>(g);
}

}  // namespace zqblaslt::epilogue

template <bool Bgrad, class T>
void gelu_fused_bwd_kernel(zq::Block& blk, zqblaslt::epilogue::AuxArgs<T, T, T> a)
{
    using namespace zqblaslt::epilogue;
    for_each_tile_column<false>(blk, a.d, [&](const TileColumn& t, const T*) {
        T* y = a.d.C + t.batch * a.d.batch_stride_c + t.column * a.d.ldc + t.row0;
        const T* x = a.e + t.batch * a.stride_e + t.column * a.lde + t.row0;
        [[maybe_unused]] T* sums = nullptr;
        if constexpr (Bgrad)
            sums = a.d.bias + t.batch * a.d.bias_batch_stride + t.row0;
        for (unsigned l = 0; l < t.rows; ++l) {
            const T grad = scale_by(y[l], gelu_derivative(convert<float>(x[l])));
            y[l] = grad;
            if constexpr (Bgrad)
                atomic_add_in(sums + l, grad);
        }
    });
}

namespace {

template <bool Bgrad>
struct GeluFusedBackwardKernels {
    template <class T>
    static constexpr auto body = gelu_fused_bwd_kernel<Bgrad, T>;
    template <class T>
    using Aux = T;
};

}  // namespace

template <bool Bgrad>
void GeluFusedBackward(void* C, long m, long n, tovaDataType_t type, long ldc, long batch_stride_c, int num_batches_a,
                       void* bias, long bias_batch_stride, void* e, long lde, long stride_e, zqStream_t stream)
{
    zqblaslt::epilogue::launch_backward<Bgrad, GeluFusedBackwardKernels<Bgrad>>("GeluFusedBackward", C, m, n, type, ldc, batch_stride_c,
                                                                    num_batches_a, bias, bias_batch_stride, e, lde,
                                                                    stride_e, stream);
}

template void GeluFusedBackward<false>(void*, long, long, tovaDataType_t, long, long, int, void*, long, void*, long,
                                       long, zqStream_t);
template void GeluFusedBackward<true>(void*, long, long, tovaDataType_t, long, long, int, void*, long, void*, long,
                                      long, zqStream_t);
