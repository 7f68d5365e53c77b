// The flexible-bias epilogue with its activations.
#pragma once

#include <zqblasLt.h>

namespace zqblaslt {

// Whether the launchers below run (rather than only reporting their call).
bool flexible_bias_launchers_built();

// C = act(C + coef * bias term), the term chosen by biasMode (0 none, 1 one value,
// 2 one per row, 3 a matrix with ldbias); coef read on the device, 1 when null.
// Act: 0 none, 1 ReLU, 2 GELU, 3 hardswish.
template <int Act>
void add_flexible_bias_act_forward(void* C, long m, long n, tovaDataType_t Ctype, long ldc, long strideC,
                                   int batchCount, void* bias, tovaDataType_t biasType, long biasBatchStride,
                                   long ldbias, unsigned biasMode, void* coef, tovaDataType_t coefType,
                                   zqStream_t stream);

}  // namespace zqblaslt
