// The flexible-bias epilogue with its activations.
#pragma once

#include <zqblasLt.h>

namespace zqblaslt {

struct EpilogueRequest;

// C = act(C + T(coef * A(bias term))) in place over every batch, the term chosen
// by bias_mode (0 none, 1 bias[0], 2 bias[b * bias_batch_stride + i], 3
// bias[j * ldbias + i]); coef read on the device, 1 when null. Act: 0 none,
// 1 ReLU, 2 GELU, 3 hardswish. One kernel on `stream`, nothing reported back:
// an output type without kernels prints and logs a line, a bias or coefficient
// type without kernels or a mode above 3 launches nothing.
template <int Act>
void AddFlexibleBiasActForward(void* C, long m, long n, tovaDataType_t type_c, long ldc, long batch_stride_c,
                               int num_batches, void* bias, tovaDataType_t bias_type, long bias_batch_stride,
                               long ldbias, unsigned bias_mode, void* bias_coef_ptr, tovaDataType_t coef_type,
                               zqStream_t stream);

// The four flexible-bias epilogues (none, ReLU, GELU, hardswish) of the
// matmul's generic path: whether `epilogue` is one, and its run, whose status
// is that of a launch the runtime refused (7 for another epilogue).
bool is_flexible_bias_epilogue(zqblasLtEpilogue_t epilogue);
zqblasStatus_t run_flexible_bias_epilogue(const EpilogueRequest& request);

// Whether the entry has kernels for these output, bias and coefficient types.
bool flexible_bias_types_served(tovaDataType_t type_c, tovaDataType_t bias_type, tovaDataType_t coef_type);

}  // namespace zqblaslt
