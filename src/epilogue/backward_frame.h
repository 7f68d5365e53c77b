// What the ReLU and GELU backward launchers share: the launcher chain and the
// zero step of the bias gradient. Blocks run concurrently, so a barrier inside
// the kernel could not order one block's zeroing before another block's
// additions: the vectors are zeroed by a kernel of their own, queued on the
// same stream before the kernel that adds into them. Vectors of several
// batches that overlap are zeroed once and then receive the sums of every
// batch that shares them.
#pragma once

#include <cstdint>

#include <zq_launch.h>

#include "epilogue/elementwise_frame.h"
#include "epilogue/type_dispatch.h"

template <class T>
void zero_bias_grad_kernel(zq::Block& blk, T* bias, long m, long bias_batch_stride, int num_batches)
{
    const int64_t row0 = static_cast<uint32_t>(blk.blockIdx.x * blk.num_threads());
    const int64_t left = m - row0;
    const int64_t rows = left <= 0 ? 0 : (left >= blk.num_threads() ? blk.num_threads() : left);
    for (long b = 0; b < num_batches; ++b) {
        T* entry = bias + b * bias_batch_stride + row0;
        for (int64_t l = 0; l < rows; ++l)
            entry[l] = T{};
    }
}

namespace zqblaslt::epilogue {

// The chain of a backward launcher: T from `type` (any other is logged with
// the launcher's name), with Bgrad the zero step (when it cannot be queued,
// nothing is), then the kernel Kernels::template body<T>, whose auxiliary
// input `e` points to Kernels::template Aux<T>. Geometry as every element-wise
// epilogue.
template <bool Bgrad, class Kernels>
void launch_backward(const char* launcher, void* C, long m, long n, tovaDataType_t type, long ldc, long batch_stride_c,
                     int num_batches_a, void* bias, long bias_batch_stride, void* e, long lde, long stride_e,
                     zqStream_t stream)
{
    launcher_boundary([&] {
        dispatch_output_type(launcher, type, [&]<class T>() {
            if constexpr (Bgrad) {
                const dim3 grid(static_cast<uint32_t>(static_cast<uint64_t>(m) + 511u) / 512u);
                if (num_batches_a > 0) {
                    const int zeroed = zq::launch<zero_bias_grad_kernel<T>>(
                        grid, dim3(512), 0, stream, static_cast<T*>(bias), m, bias_batch_stride, num_batches_a);
                    LaunchOutcome::record(zeroed);
                    if (zeroed != 0)
                        return;
                }
            }
            using Aux = typename Kernels::template Aux<T>;
            LaunchOutcome::record(launch_elementwise<Kernels::template body<T>>(
                m, n, stream,
                AuxArgs<T, T, Aux>{
                    {static_cast<T*>(C), m, n, ldc, batch_stride_c, num_batches_a, static_cast<T*>(bias),
                     bias_batch_stride},
                    static_cast<Aux*>(e),
                    lde,
                    stride_e}));
        });
    });
}

}  // namespace zqblaslt::epilogue
