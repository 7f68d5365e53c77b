// The small-n reduction of the drivers' GEMV kernels for a 16-bit y: the
// single-precision reduction on y widened (exact), narrowed once at the
// store. Half scalars widen exactly too: the product of a half beta and a half
// y is exact in single precision, so beta * y narrowed once is the
// half-arithmetic product.
#include "gemv/kernels/b16_driver_blocks.h"

#include "gemv/kernels/b16_elements.h"
#include "gemv/kernels/gemv_arith.h"

namespace zqblaslt::gemv_impl {

template <class To>
void gemvt_small_n_reduce_block(To* y, float beta, const float* partials, int nSums, int perStep, int threads, int nb)
{
    float value = beta != 0.0f ? widen(*y) : 0.0f;
    gemvt_small_n_reduce_block(&value, beta, partials, nSums, perStep, threads, nb);
    *y = narrow<To>(value);
}

template void gemvt_small_n_reduce_block<__tova_bfloat16>(__tova_bfloat16*, float, const float*, int, int, int, int);
template void gemvt_small_n_reduce_block<__half>(__half*, float, const float*, int, int, int, int);

}  // namespace zqblaslt::gemv_impl
