// The per-block work of the hand-written GEMV kernels that the drivers start
// (gemvn_kernel, the gemvt_ kernels), once per precision. The kernel templates
// (driver_kernels.h) fix the batch entry and the scalars and hand over here.
#pragma once

namespace zqblaslt::gemv_impl {

// One batch entry: its scalars and its operands, A and x located only when
// alpha is not zero. Offsets are in elements; x and y may run backwards. T is
// the accumulation type and the type of the scalars, Ti the element of A and x,
// To the element of y (16-bit elements are widened to T: b16_driver_blocks.h);
// conj asks for the conjugate of every element of A (complex elements only).
template <class T, class Ti = T, class To = T>
struct GemvEntry {
    int m = 0, n = 0;
    T alpha{}, beta{};
    const Ti* A = nullptr;
    long long lda = 0;
    const Ti* x = nullptr;
    long long incx = 0;
    To* y = nullptr;
    long long incy = 0;
    bool conj = false;
};

// The rows [row0, row0 + rows) of y that row block `rowBlock` of R rows covers.
struct RowBlock {
    long long row0;
    int rows;
};
inline RowBlock row_block(int m, unsigned rowBlock, int R)
{
    const long long row0 = static_cast<long long>(rowBlock) * R;
    const long long left = m - row0;
    return {row0, static_cast<int>(left < 0 ? 0 : left < R ? left : R)};
}

// gemvn_kernel's tail: with n mod C columns left for the last step, thread
// row ty multiplies column 0 by a zero x in this many slots past column n.
inline int padded_slots(int n, int C, int ty)
{
    const int rem = n % C;
    if (rem == 0) return 0;
    const int past = n - rem + 4 * ty + 4 - n;
    return past < 0 ? 0 : past > 4 ? 4 : past;
}

// gemvn_kernel: 4 * dimX rows of y from row block `rowBlock`, the columns
// shared out in groups of four over dimY thread rows.
void gemvn_block(unsigned rowBlock, const GemvEntry<float>& e, int dimX, int dimY, bool tf32);
void gemvn_block(unsigned rowBlock, const GemvEntry<double>& e, int dimX, int dimY, bool tf32);

// gemvt_kernel (tree) and gemvt_warp_reduce_kernel (waves): y element
// `column` from nb threads striding over the rows.
enum class ColumnReduce { tree, waves };
void gemvt_block(unsigned column, const GemvEntry<float>& e, int nb, ColumnReduce reduce, bool tf32);
void gemvt_block(unsigned column, const GemvEntry<double>& e, int nb, ColumnReduce reduce, bool tf32);

// gemvt_small_m_kernel: every y element of the entry, one column each.
void gemvt_small_m_block(const GemvEntry<float>& e, bool tf32);
void gemvt_small_m_block(const GemvEntry<double>& e, bool tf32);

// gemvt_small_n_kernel: the alpha-scaled partial sums of rows
// 1024 * rowBlock ... + 1023 of every column into workspace[j * rowBlocks + rowBlock].
void gemvt_small_n_block(unsigned rowBlock, unsigned rowBlocks, const GemvEntry<float>& e, float* workspace,
                         bool tf32);
void gemvt_small_n_block(unsigned rowBlock, unsigned rowBlocks, const GemvEntry<double>& e, double* workspace,
                         bool tf32);

// gemvt_small_n_reduce: y = sum of the nSums partial sums + beta * y, the
// partials taken `perStep` at a time by `threads` threads, then block-reduced
// over nb threads.
void gemvt_small_n_reduce_block(float* y, float beta, const float* partials, int nSums, int perStep, int threads,
                                int nb);
void gemvt_small_n_reduce_block(double* y, double beta, const double* partials, int nSums, int perStep, int threads,
                                int nb);

}  // namespace zqblaslt::gemv
