// What the GELU forward launcher calls of its kernels: the function that
// picks and launches the kernel instance by the auxiliary type, defined in the
// generated instantiation units (gelu_forward_instance.inc).
#pragma once

#include <zqblasLt.h>

// Launches gelu_fused_fwd_kernel<Aux, Bias, T, B, E> for E = aux_type; any
// other aux_type launches nothing. Without a bias B is T, without an
// auxiliary output the kernel of E = T serves every aux type.
template <bool Aux, bool Bias, class T, class B>
void gelu_fused_fwd_func2(T* C, long m, long n, long ldc, long batch_stride_c, int num_batches, B* bias,
                          long bias_batch_stride, void* e, tovaDataType_t aux_type, long lde, long stride_e,
                          zqStream_t stream);

// The parameter types of gelu_fused_fwd_func2<Aux, Bias, T, B>.
#define ZQ_GELU_FWD_FUNC2_PARAMS(T, B) \
    T*, long, long, long, long, int, B*, long, void*, tovaDataType_t, long, long, zqStream_t
