// The combine step after a split GEMV launch: y_b = sum of the slices' partial
// sums (slice order, from 0) + beta * y_b. The partials carry alpha already.
#pragma once

#include <algorithm>

#include <zq_device_block.h>

#include "gemv/kernels/b16_elements.h"

// One output per thread of thread row 0: i = block x * block width + thread x;
// batch entry = block z, its partials at reduca + b * splitk_nums * m. y is not
// read when beta is zero.
template <class To, class Tp, class Tb>
void b16gemvn_splitk_combine_kernel(zq::Block& blk, To* ya, const Tp* reduca, int splitk_nums, int m,
                                    Tb beta_device_host, [[maybe_unused]] int stride_beta, long long shifty,
                                    long long stridey)
{
    if (blk.blockIdx.y != 0) return;  // only the threads of global row 0 work
    const unsigned b = blk.blockIdx.z;
    const long long first = static_cast<long long>(blk.blockIdx.x) * blk.blockDim.x;
    const long long last = std::min<long long>(first + blk.blockDim.x, m);
    To* const y = ya + static_cast<long long>(b) * stridey + shifty;
    const Tp* const partials = reduca + static_cast<long long>(b) * splitk_nums * m;
    for (long long i = first; i < last; ++i) {
        Tp sum = Tp(0);
        for (int s = 0; s < splitk_nums; ++s) sum = sum + partials[static_cast<long long>(s) * m + i];
        // One narrowing, at the store (a bfloat16 by the platform's conversion).
        y[i] = zqblaslt::gemv_impl::narrow<To>(beta_device_host == Tb{}
                                                   ? sum
                                                   : beta_device_host * zqblaslt::gemv_impl::widen(y[i]) + sum);
    }
}
