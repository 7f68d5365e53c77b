// The flexible-bias kernel: C = act(C + T(coef * A(bias term))) in place, over
// every batch. Included by the generated instantiation units only (one per
// output type, see flexible_bias_instance.inc).
//
// The 2,000 kernel instances (T, B, A, Mode, Act) are thin entries into one
// body per output type and bias width, which takes the bias mode, the
// activation and the bias and coefficient types as values: they change where
// the bias comes from and which loops run, so a few bodies compiled once serve
// every instance, and the instances cost little more than their registration.
#pragma once

#include <cstddef>

#include "epilogue/elementwise_frame.h"
#include "common/type_catalog.h"
#include "fused/bias_act/flexible_bias_launch.h"

namespace zqblaslt::fused {

// The kernel's arguments in their order (an 80-byte block).
template <class T, class B, class A>
struct FlexibleBiasKernelArgs {
    T* C;
    long m, n, ldc, batch_stride_c;
    int num_batches_a;
    B* bias;
    long bias_batch_stride;
    long ldbias;
    A* bias_coef_ptr;
};

// The bias of the instance as raw elements of its width: staged and handed to
// the bias-term arithmetic unconverted.
template <size_t Bytes>
struct RawElement {
    unsigned char bytes[Bytes];
};

// Runs one block of an instance: `mode` and `act` as the instance's, the bias
// and coefficient types by their codes. Defined with its arithmetic in
// flexible_bias_body.cpp for every output type and bias width.
template <class T, size_t BiasBytes>
void flexible_bias_body(zq::Block& blk, const FlexibleBiasKernelArgs<T, RawElement<BiasBytes>, void>& a, int mode,
                        int act, tovaDataType_t bias_type, tovaDataType_t coef_type);

}  // namespace zqblaslt::fused

template <class T, class B, class A, int Mode, int Act>
void add_flexible_bias_act_fwd_kernel(zq::Block& blk, zqblaslt::fused::FlexibleBiasKernelArgs<T, B, A> a)
{
    using namespace zqblaslt::fused;
    if constexpr (Mode != 0 || Act != 0) {  // without a bias or an activation there is nothing to do
        using Raw = RawElement<sizeof(B)>;
        const FlexibleBiasKernelArgs<T, Raw, void> raw{a.C,
                                                       a.m,
                                                       a.n,
                                                       a.ldc,
                                                       a.batch_stride_c,
                                                       a.num_batches_a,
                                                       reinterpret_cast<Raw*>(a.bias),
                                                       a.bias_batch_stride,
                                                       a.ldbias,
                                                       a.bias_coef_ptr};
        flexible_bias_body(blk, raw, Mode, Act, zqblaslt::types::code_of<B>, zqblaslt::types::code_of<A>);
    }
}

template <class T, class B, class A, int Act>
void add_flexible_bias_act_fwd_func2(T* C, long m, long n, long ldc, long batch_stride_c, int num_batches, B* bias,
                                     long bias_batch_stride, long ldbias, unsigned bias_mode, A* bias_coef_ptr,
                                     zqStream_t stream)
{
    using Args = zqblaslt::fused::FlexibleBiasKernelArgs<T, B, A>;
    const Args args{C, m, n, ldc, batch_stride_c, num_batches, bias, bias_batch_stride, ldbias, bias_coef_ptr};
    using zqblaslt::epilogue::launch_elementwise;
    int code = 0;
    switch (bias_mode) {
    case 0: code = launch_elementwise<add_flexible_bias_act_fwd_kernel<T, B, A, 0, Act>>(m, n, stream, args); break;
    case 1: code = launch_elementwise<add_flexible_bias_act_fwd_kernel<T, B, A, 1, Act>>(m, n, stream, args); break;
    case 2: code = launch_elementwise<add_flexible_bias_act_fwd_kernel<T, B, A, 2, Act>>(m, n, stream, args); break;
    case 3: code = launch_elementwise<add_flexible_bias_act_fwd_kernel<T, B, A, 3, Act>>(m, n, stream, args); break;
    default: break;  // no mode beyond the matrix
    }
    zqblaslt::epilogue::LaunchOutcome::record(code);
}
