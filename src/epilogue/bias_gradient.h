// What the bias gradients of A and B share. Both sum a matrix along its inner
// dimension k into one value per line (a row of op(A), a column of op(B)) and
// batch, in five steps on the caller's stream: allocate an accumulator, clear
// it, reduce into it, convert it into the bias vectors, release it.
//
// The reduce kernel gives each block a 64 x 64 tile (64 lines by 64 inner
// positions) and its 64 x 8 threads eight positions each; the block sums each
// line in shared memory, then adds the line's partial sum into the accumulator
// with one device atomic. Sums are formed in double for float and double
// inputs, in float for 16-bit ones.
#pragma once

#include <cstdint>
#include <type_traits>

#include <zq_device.h>
#include <zq_launch.h>
#include <zq_runtime.h>

#include "common/log.h"
#include "common/status.h"
#include "epilogue/element_arith.h"
#include "epilogue/elementwise_frame.h"
#include "epilogue/type_dispatch.h"

namespace zqblaslt::epilogue {

template <class T>
using accumulator_t = std::conditional_t<is_16bit_float<T>, float, double>;

// The arguments of a reduce kernel in their order: the matrix (A, or B), its
// two sizes as that kernel names them (m, k for A; k, n for B), leading
// dimension and batch stride, the accumulator and the batch count.
template <class T, class Acc>
struct ReduceArgs {
    const T* M;
    long size0, size1, ld, batch_stride;
    Acc* bias;
    int num_batches;
};

// Adds element (line, kk) of every batch into sums[b * lines + line]: the
// element lies at M + b * batch_stride + (InnerContiguous ? kk + line * ld :
// line + kk * ld).
template <bool InnerContiguous, class T, class Acc>
void reduce_lines(zq::Block& blk, const T* M, long lines, long inner, long ld, long batch_stride, Acc* sums,
                  int num_batches)
{
    auto& partial = blk.shared<Acc[kTileRows]>();
    const int64_t line0 = static_cast<uint32_t>(blk.blockIdx.x * kTileRows);
    const int64_t left = lines - line0;
    const unsigned count = left <= 0 ? 0u : (left >= kTileRows ? kTileRows : static_cast<unsigned>(left));
    for (long b = 0; b < num_batches; ++b) {
        const T* batch = M + b * batch_stride;
        for (unsigned l = 0; l < kTileRows; ++l)  // the threads with ty = 0
            partial[l] = Acc{0};
        blk.barrier();
        for (unsigned step = 0; step < kColumnsPerThread; ++step) {
            blk.for_each_wave([&](zq::Wave w) {
                const int64_t kk = static_cast<int64_t>(static_cast<uint32_t>(blk.blockIdx.y * kTileRows + w.index)) +
                                   int64_t{8} * step;
                if (kk >= inner)
                    return;
                for (unsigned l = 0; l < count; ++l) {
                    const int64_t line = line0 + l;
                    const T x = InnerContiguous ? batch[kk + line * ld] : batch[line + kk * ld];
                    zq::atomic_add(&partial[l], static_cast<Acc>(widen(x)));
                }
            });
            blk.barrier();
        }
        for (unsigned l = 0; l < count; ++l)  // the threads with ty = 0
            zq::atomic_add(&sums[b * lines + line0 + l], partial[l]);
        blk.barrier();
    }
}

}  // namespace zqblaslt::epilogue

// bias[b * bias_batch_stride + i] = bias_tmp[b * n + i] converted to B, for the
// i < n of the block and the batch of blockIdx.y.
template <class B, class Acc>
void copy_bias(zq::Block& blk, B* bias, Acc* bias_tmp, long n, long bias_batch_stride)
{
    const int64_t first = static_cast<uint32_t>(blk.blockIdx.x * blk.blockDim.x);
    const int64_t b = blk.blockIdx.y;
    for (int64_t i = first; i < first + blk.num_threads() && i < n; ++i)
        bias[b * bias_batch_stride + i] = zqblaslt::epilogue::convert<B>(bias_tmp[b * n + i]);
}

namespace zqblaslt::epilogue {

// The launcher chain of a bias gradient: the operand type (a type without
// kernels is logged with the launcher's name), Trans from the operation, the
// bias type (any other ends the call), then the five steps. Side names the
// launcher (`launcher`, `func2`) and its reduce kernel (Side::template
// kernel<Trans, T, Acc>, whose two sizes Side::sizes(lines, inner) puts in
// the kernel's order). Answers ZQBLAS_STATUS_ALLOC_FAILED when the
// accumulator could not be allocated; the runtime's failure when it could not
// be cleared, or when a launch failed or answered an earlier failure of the
// stream (nothing is launched after it, so the bias vectors keep their
// values); success otherwise.
template <class Side>
zqblasStatus_t run_bias_gradient(const void* M, zqblasOperation_t trans, long lines, long inner, tovaDataType_t type,
                                 long ld, long batch_stride, void* bias, tovaDataType_t bias_type,
                                 long bias_batch_stride, int num_batches, zqStream_t stream)
{
    const char* func2 = Side::func2;
    zqblasStatus_t status = ZQBLAS_STATUS_SUCCESS;
    const auto with_trans = [&]<class T>() {
        const auto steps = [&]<bool Trans>() {
            with_type_in(BiasGradientTypes{}, bias_type, [&]<class B>() {
                using Acc = accumulator_t<T>;
                const uint64_t count = static_cast<uint64_t>(lines > 0 ? lines : 0) *
                                       static_cast<uint64_t>(num_batches > 0 ? num_batches : 0);
                uint64_t bytes = 0;
                void* tmp = nullptr;
                if (__builtin_mul_overflow(count, sizeof(Acc), &bytes) ||
                    zqMallocAsync(&tmp, bytes, stream) != zqSuccess) {
                    ZQBLASLT_LOG(4, "failed to allocte memory for bias_tmp in %s\n", func2);
                    status = ZQBLAS_STATUS_ALLOC_FAILED;
                    return;
                }
                struct Release {
                    void* tmp;
                    zqStream_t stream;
                    const char* func2;
                    ~Release()
                    {
                        if (zqFreeAsync(tmp, stream) != zqSuccess)
                            ZQBLASLT_LOG(4, "failed to free memory of bias_tmp in %s\n", func2);
                    }
                } release{tmp, stream, func2};
                // The reduce kernel only adds: every sum starts from this zero.
                if (const zqError_t cleared = zqMemsetAsync(tmp, 0, bytes, stream); cleared != zqSuccess) {
                    ZQBLASLT_LOG(4, "failed to clear memory of bias_tmp in %s\n", func2);
                    status = get_zqblas_status_for_zq_status(cleared);
                    return;
                }
                const auto [size0, size1] = Side::sizes(lines, inner);
                // Sums that were not formed are not converted: the copy would
                // overwrite the caller's bias with the cleared accumulator.
                if (const int reduced = launch_elementwise<Side::template kernel<Trans, T, Acc>>(
                        lines, inner, stream,
                        ReduceArgs<T, Acc>{static_cast<const T*>(M), size0, size1, ld, batch_stride,
                                           static_cast<Acc*>(tmp), num_batches})) {
                    status = get_zqblas_status_for_zq_status(static_cast<zqError_t>(reduced));
                    return;
                }
                const dim3 grid(static_cast<uint32_t>(static_cast<uint64_t>(lines) + 511u) / 512u,
                                static_cast<unsigned>(num_batches > 0 ? num_batches : 0), 1);
                status = get_zqblas_status_for_zq_status(static_cast<zqError_t>(
                    zq::launch<copy_bias<B, Acc>>(grid, dim3(512), 0, stream, static_cast<B*>(bias),
                                                  static_cast<Acc*>(tmp), lines, bias_batch_stride)));
            });
        };
        if (trans == ZQBLAS_OP_N)
            steps.template operator()<false>();
        else
            steps.template operator()<true>();
    };
    dispatch_output_type<BiasGradientTypes>(Side::launcher, type, with_trans);
    return status;
}

}  // namespace zqblaslt::epilogue
