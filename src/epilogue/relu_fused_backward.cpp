// The ReLU backward epilogue: the gradient in C passes where the forward
// pass's bit mask has its bit set and becomes +0 elsewhere; with Bgrad each row
// of the result is summed into the bias gradient.
#include <cstdint>

#include "epilogue/backward_frame.h"
#include "epilogue/element_arith.h"
#include "epilogue/elementwise_frame.h"
#include "epilogue/launchers.h"

// Each block takes 64 rows of a tile column and one mask word for them: the word is picked by
// blockIdx.x and bit l of it belongs to row t.row0 + l, the same bit order in which the forward
// kernel stores it.
template <bool Bgrad, class T>
void relu_fused_bwd_kernel(zq::Block& blk, zqblaslt::epilogue::AuxArgs<T, T, int64_t> a)
{
    using namespace zqblaslt::epilogue;
    // Both strides arrive in bits and are used as word steps, so they have to be multiples of 64:
    // an lde of 128 moves 2 words per column.
    const long batchWords = a.stride_e / 64, columnWords = a.lde / 64;
    for_each_tile_column<false>(blk, a.d, [&](const TileColumn& t, const T*) {
        T* x = a.d.C + t.batch * a.d.batch_stride_c + t.column * a.d.ldc + t.row0;
        const auto word = static_cast<uint64_t>(a.e[t.batch * batchWords + t.column * columnWords + blk.blockIdx.x]);
        [[maybe_unused]] T* sums = nullptr;
        if constexpr (Bgrad)
            sums = a.d.bias + t.batch * a.d.bias_batch_stride + t.row0;
        for (unsigned l = 0; l < t.rows; ++l) {
            // A blocked element is replaced, not multiplied by zero, so a NaN or infinity there
            // also becomes +0. With word 5 (binary 101), rows 0 and 2 keep their gradient and row
            // 1 is cleared.
            const T kept = ((word >> l) & 1u) != 0 ? x[l] : T{};
            x[l] = kept;
            if constexpr (Bgrad)
                atomic_add_in(sums + l, kept);
        }
    });
}

namespace {

// Hands the kernel to launch_backward as a template over the element type; the mask type ignores
// T, because the mask is made of 64-bit words for every element type.
template <bool Bgrad>
struct ReluFusedBackwardKernels {
    template <class T>
    static constexpr auto body = relu_fused_bwd_kernel<Bgrad, T>;
    template <class T>
    using Aux = int64_t;
};

}  // namespace

template <bool Bgrad>
void ReluFusedBackward(void* C, long m, long n, tovaDataType_t type, long ldc, long batch_stride_c, int num_batches_a,
                       void* bias, long bias_batch_stride, void* e, long lde, long stride_e, zqStream_t stream)
{
    zqblaslt::epilogue::launch_backward<Bgrad, ReluFusedBackwardKernels<Bgrad>>("ReluFusedBackward", C, m, n, type, ldc, batch_stride_c,
                                                                    num_batches_a, bias, bias_batch_stride, e, lde,
                                                                    stride_e, stream);
}

template void ReluFusedBackward<false>(void*, long, long, tovaDataType_t, long, long, int, void*, long, void*, long,
                                       long, zqStream_t);
template void ReluFusedBackward<true>(void*, long, long, tovaDataType_t, long, long, int, void*, long, void*, long,
                                      long, zqStream_t);
