// The int8 reduction kernel of the outside framework's GEMM and its launcher.
#include "gemm/core/beta_scaling.h"
#include "gemm/core/beta_scaling_launch.h"

template struct zq::Kernel<&zqblas::DevDstElementwiseAdd_JRT<signed char>>;

namespace zqblas {

template <class T>
zqError_t CalcDstReduction_JRT(ZQstream_st* stream, T* dst, float* dst_reduc, const float* bias,
                               unsigned int splitk_nums, int m, int n, int lda, int lda_reduc, long long offset,
                               long long offset_reduc, long long stride_reduc, bool quickreturn)
{
    using namespace splitk_detail;
    // The grid and kElementBlock together have to cover m x n, since each thread writes one
    // element and those beyond m or n do nothing. One layer is enough: the kernel never reads
    // blockIdx.z.
    return static_cast<zqError_t>(zq::launch<&DevDstElementwiseAdd_JRT<T>>(
        element_grid(m, n, 1), kElementBlock, 0, stream, dst, dst_reduc, bias, splitk_nums, m, n, lda, lda_reduc,
        offset, offset_reduc, stride_reduc, quickreturn));
}

// The template is defined in this source, so callers elsewhere can link only to the element type
// instantiated here.
template zqError_t CalcDstReduction_JRT<signed char>(ZQstream_st*, signed char*, float*, const float*, unsigned int,
                                                     int, int, int, int, long long, long long, long long, bool);

}  // namespace zqblas
