#include "gemm/optimised/tf32_gemv_kernel.h"

#include <algorithm>

#include <zq_device.h>
#include <zq_launch.h>

// Block b owns the row quads 32b .. 32b + 31 (the last quad of the matrix
// repeats where the block runs past it); thread 32c + i of the block takes
// quad 32b + i in column lane c. On the host the block keeps the 16 lanes'
// accumulators of its rows in its shared memory (the kernel's 512 vectors of
// four floats) and fills them column by column, so each lane still adds its
// columns in ascending order. A repeated quad computes what the first holder
// of the quad computes, so it is stored once. (Global: the platform knows a
// built-in kernel by its name as the compiler spells it.)
template <bool BetaIsZero, int Threads, int RowsPerBlock, int RowsPerThread, int ColumnsPerStep>
void sgemvn_kernel(zq::Block& blk, int m, int n, float alpha, const float* dA_input, int lda, const float* dx_input,
                   int incx, float beta, float* dy_input, int incy)
{
    constexpr int kQuads = RowsPerBlock / RowsPerThread;  // row quads per block
    constexpr int kLanes = Threads / kQuads;              // column lanes
    static_assert(kQuads * kLanes == Threads && ColumnsPerStep * kLanes == 48);
    auto& lanes = blk.shared<float[kLanes][RowsPerBlock]>();

    const long long quads = (static_cast<long long>(m) + RowsPerThread - 1) / RowsPerThread;
    const long long first_row = static_cast<long long>(blk.blockIdx.x) * RowsPerBlock;
    if (first_row >= quads * RowsPerThread) return;
    // Rows of distinct quads, never past row m - 1.
    const int rows = static_cast<int>(std::min<long long>(RowsPerBlock, m - first_row));

    for (int c = 0; c < kLanes; ++c) std::fill(lanes[c], lanes[c] + rows, 0.0f);
    for (int j = 0; j < n; ++j) {
        float* acc = lanes[j % kLanes];
        const float xj = zqblaslt::tf32_round(dx_input[static_cast<long long>(j) * incx]);
        const float* column = dA_input + first_row + static_cast<long long>(j) * lda;
        for (int r = 0; r < rows; ++r) acc[r] += xj * zqblaslt::tf32_round(column[r]);
    }
    for (int r = 0; r < rows; ++r) {
        float sum = lanes[0][r];
        for (int c = 1; c < kLanes; ++c) sum += lanes[c][r];
        float& y = dy_input[(first_row + r) * incy];
        if constexpr (BetaIsZero)
            y = alpha * sum;
        else
            y = alpha * sum + beta * y;
    }
}

namespace {

template <bool BetaIsZero>
int launch(ZQstream_st* stream, int m, int n, float alpha, const float* A, int lda, const float* x, int incx,
           float beta, float* y, int incy)
{
    const dim3 grid(static_cast<unsigned>((m + 127) / 128), 1, 1);
    return zq::launch<&sgemvn_kernel<BetaIsZero, 512, 128, 4, 3>>(grid, dim3(512, 1, 1), 0, stream, m, n, alpha, A,
                                                                  lda, x, incx, beta, y, incy);
}

}  // namespace

namespace zqblaslt {

int LaunchTf32GemvKernel(ZQstream_st* stream, int m, int n, float alpha, const float* A, int lda, const float* x,
                         int incx, float beta, float* y, int incy)
{
    // NaN is not zero: only a beta equal to 0 leaves y unread.
    if (beta == 0.0f) return launch<true>(stream, m, n, alpha, A, lda, x, incx, beta, y, incy);
    return launch<false>(stream, m, n, alpha, A, lda, x, incx, beta, y, incy);
}

}  // namespace zqblaslt
