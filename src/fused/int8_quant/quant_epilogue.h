// The int8-quantising epilogue: int8 output from the int32 result of an int8
// GEMM.
#pragma once

#include <zqblasLt.h>

namespace zqblaslt {

// output(i, j, b) = int8(sat(act(a * float(input(i, j, b)) + bias term) * out_scale)),
// truncated toward zero (NaN gives 0), both matrices at b * batch_stride_c + j *
// ldc + i; a = alpha[b * alpha_vector_batch_stride + i] when is_alpha_vec, else
// alpha[0] (float, device memory); the bias term (float) by bias_mode as for the
// flexible bias. Act: 0 none, 1 ReLU, 2 GELU, 3 hardswish. One kernel on
// `stream`; a mode above 3 is logged and launches nothing.
template <int Act>
void AddFlexibleBiasActQuantInt8(void* output, const void* alpha, bool is_alpha_vec, long alpha_vector_batch_stride,
                                 const void* input, long m, long n, long ldc, long batch_stride_c, int num_batches,
                                 const void* bias, long bias_batch_stride, long ldbias, unsigned bias_mode,
                                 float out_scale, zqStream_t stream);

}  // namespace zqblaslt
