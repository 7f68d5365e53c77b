// The frame every element-wise epilogue kernel shares: the launch geometry
// (a 64 x 64 tile of D per block of 64 x 8 threads, batches looped inside the
// kernel), the per-batch staging of the block's 64 bias values between two
// barriers, and the walk over the tile's columns.
//
// Thread (tx, ty) owns row 64 bx + tx and the columns 64 by + ty + 8 k,
// k = 0..7. The 64 threads of one ty form one wave (lane tx), so the frame
// hands a kernel one column of one wave at a time: the rows 64 bx .. 64 bx +
// rows - 1 of column j of batch b.
#pragma once

#include <cstdint>

#include <zq_device.h>
#include <zq_launch.h>
#include <zq_runtime.h>

#include "epilogue/launch_outcome.h"

namespace zqblaslt::epilogue {

inline constexpr unsigned kTileRows = 64;
inline constexpr unsigned kColumnsPerThread = 8;
inline constexpr dim3 kElementwiseBlock{kTileRows, kColumnsPerThread, 1};

// ceil(extent / 64) from the low 32 bits of extent + 63.
constexpr unsigned tiles_of(long extent)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(extent) + 63u) / 64u;
}

// The grid of an element-wise epilogue over m x n.
constexpr dim3 elementwise_grid(long m, long n)
{
    return dim3(tiles_of(m), tiles_of(n), 1);
}

// The arguments of an element-wise kernel in the family's order: the matrix,
// its sizes and strides, the batch count, the bias (or bias gradient) with its
// batch stride. The kernels take them as one record, which the launch copies
// with the layout the list of single parameters would have.
template <class T, class B>
struct MatrixArgs {
    T* C;
    long m, n, ldc, batch_stride_c;
    int num_batches_a;
    B* bias;
    long bias_batch_stride;
};

// The same followed by the auxiliary matrix or mask `e` with its leading
// dimension and batch stride.
template <class T, class B, class E>
struct AuxArgs {
    MatrixArgs<T, B> d;
    E* e;
    long lde, stride_e;
};

// Launches one element-wise kernel instance over m x n on the caller's
// stream and answers the runtime's code: 0 when it is queued, else a refused
// configuration or launch, or an earlier failure of the stream that the launch
// answered. A launcher of one kernel hands the code to the thread's
// LaunchOutcome; one of several launches nothing after a failed one. An empty
// matrix has no element to touch: nothing is launched (its grid would have a
// zero extent, which the runtime refuses), 0. Kept out of line: inlined, a
// launcher's type dispatch would grow into one function holding the launch of
// every instance it can pick, which is slow to compile.
template <auto Kernel, class Args>
ZQ_CHECKED [[gnu::noinline]] int launch_elementwise(long m, long n, ZQstream_st* stream, const Args& args)
{
    if (m <= 0 || n <= 0)
        return 0;
    return zq::launch<Kernel>(elementwise_grid(m, n), kElementwiseBlock, 0, stream, args);
}

// One column of one wave: batch b, column j, the tile's first row and the
// number of its rows below m (the lanes that touch memory).
struct TileColumn {
    long batch;
    long column;
    int64_t row0;
    unsigned rows;
    zq::Wave wave;  // exec: the lanes of those rows
};

// Runs column(TileColumn, const B* staged) for every column of the block's
// tile in bounds, batch after batch; `column` addresses a.C itself. With a
// bias, the block's 64 values of each batch are staged in shared memory first
// (`staged[l]` is row row0 + l) and every thread passes both barriers around
// their use; without one, `staged` is null and no barrier is needed.
template <bool Bias, class T, class B, class Column>
void for_each_tile_column(zq::Block& blk, const MatrixArgs<T, B>& a, Column&& column)
{
    const long m = a.m, n = a.n, bias_batch_stride = a.bias_batch_stride;
    const int num_batches = a.num_batches_a;
    const B* bias = a.bias;
    if (num_batches <= 0)
        return;
    const int64_t row0 = static_cast<uint32_t>(blk.blockIdx.x * kTileRows);
    const int64_t left = m - row0;
    const unsigned rows = left <= 0 ? 0u : (left >= kTileRows ? kTileRows : static_cast<unsigned>(left));
    const zq::LaneMask rowLanes = rows == kTileRows ? zq::kAllLanes : ((zq::LaneMask(1) << rows) - 1);
    B* staged = nullptr;
    if constexpr (Bias)
        staged = blk.shared<B[kTileRows]>();

    for (long b = 0; b < num_batches; ++b) {
        if constexpr (Bias) {
            // The threads with ty = 0 stage their row's value of this batch.
            const B* src = bias + b * bias_batch_stride + row0;
            for (unsigned l = 0; l < rows; ++l)
                staged[l] = src[l];
            blk.barrier();
        }
        blk.for_each_wave([&](zq::Wave w) {
            const int64_t first = static_cast<uint32_t>(blk.blockIdx.y * kTileRows + w.index);
            for (unsigned k = 0; k < kColumnsPerThread; ++k) {
                const int64_t j = first + int64_t{8} * k;
                if (j < n && rows != 0)
                    column(TileColumn{b, j, row0, rows, zq::Wave{w.index, w.exec & rowLanes}},
                           static_cast<const B*>(staged));
            }
        });
        if constexpr (Bias)
            blk.barrier();  // nobody stages the next batch while another thread still reads this one
    }
}

}  // namespace zqblaslt::epilogue
