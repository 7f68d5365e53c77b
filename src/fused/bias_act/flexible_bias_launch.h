// What the flexible-bias entry calls of its kernels: the last dispatch level,
// which picks the kernel instance by bias mode and launches it. Defined in
// the generated instantiation units (flexible_bias_instance.inc).
#pragma once

#include <zqblasLt.h>

// Launches add_flexible_bias_act_fwd_kernel<T, B, A, bias_mode, Act> over
// m x n on `stream`; a bias mode above 3 launches nothing.
template <class T, class B, class A, int Act>
void add_flexible_bias_act_fwd_func2(T* C, long m, long n, long ldc, long batch_stride_c, int num_batches, B* bias,
                                     long bias_batch_stride, long ldbias, unsigned bias_mode, A* bias_coef_ptr,
                                     zqStream_t stream);

// The parameter types of add_flexible_bias_act_fwd_func2<T, B, A, Act>.
#define ZQ_FLEXIBLE_BIAS_FUNC2_PARAMS(T, B, A) \
    T*, long, long, long, long, int, B*, long, long, unsigned, A*, zqStream_t
