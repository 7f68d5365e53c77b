// The loops that the drivers' GEMV blocks of complex elements
// (complex_blocks.cpp) and of int8 elements (mixed_blocks.cpp) share: a row
// tile's updates of y from its thread rows' chains, the small-m kernel's
// column by column updates, and the small-n kernel's slices of 1024 rows.
// The updates come from the policy U:
//   U::scale(y, beta)              y with alpha zero (beta * y, or zero without reading y)
//   U::update(y, alpha, s, beta)   y from the sum s of its products
//   U::plus(a, b)                  the sum of two chains
// Only those two units include it.
#pragma once

#include <algorithm>

#include "gemv/kernels/driver_blocks.h"
#include "gemv/kernels/gemv_arith.h"

namespace zqblaslt::gemv_impl::mixed {

// The rows f < rows of a row tile at y with alpha zero: true where it has
// updated them (nothing else is to be done).
template <class U, class T, class E>
bool scaled_rows(const GemvEntry<T, E>& e, T* y, int rows)
{
    if (!is_zero(e.alpha)) return false;
    for (int f = 0; f < rows; ++f) U::scale(y[f * e.incy], e.beta);
    return true;
}

// The rows f < rows of a row tile at y from the chains of its dimY thread
// rows (row f's chain of thread row ty at acc[ty * R + f]), summed in
// increasing ty.
template <class U, class T, class E, class Acc>
void finish_rows(const GemvEntry<T, E>& e, T* y, const Acc* acc, int R, int rows, int dimY)
{
    for (int f = 0; f < rows; ++f) {
        Acc t = acc[f];
        for (int ty = 1; ty < dimY; ++ty) t = U::plus(t, acc[ty * R + f]);
        U::update(y[f * e.incy], e.alpha, t, e.beta);
    }
}

// The small-m kernel: y_j from the sum of column j that columnSum(j) answers.
template <class U, class T, class E, class ColumnSum>
void small_m_columns(const GemvEntry<T, E>& e, const ColumnSum& columnSum)
{
    for (int j = 0; j < e.n; ++j) {
        T& y = e.y[static_cast<long long>(j) * e.incy];
        if (is_zero(e.alpha)) {
            U::scale(y, e.beta);
            continue;
        }
        U::update(y, e.alpha, columnSum(j), e.beta);
    }
}

// The small-n kernel: row block rowBlock takes the slice of kSliceRows rows
// from row0 (thread t of kSliceThreads summing rows 4t ... 4t + 3), and stores
// the partial of column j in workspace[j * rowBlocks + rowBlock]; zeros with
// alpha zero. slices(row0, rows) answers the partial of column j for j.
constexpr int kSliceThreads = 256, kRowsPerThread = 4, kSliceRows = kSliceThreads * kRowsPerThread;

template <class T, class E, class Slices>
void small_n_slices(unsigned rowBlock, unsigned rowBlocks, const GemvEntry<T, E>& e, T* workspace,
                    const Slices& slices)
{
    auto slot = [&](int j) -> T& { return workspace[static_cast<long long>(j) * rowBlocks + rowBlock]; };
    if (is_zero(e.alpha)) {
        for (int j = 0; j < e.n; ++j) slot(j) = T{};
        return;
    }
    const long long row0 = static_cast<long long>(rowBlock) * kSliceRows;
    const int rows = static_cast<int>(std::clamp<long long>(e.m - row0, 0, kSliceRows));
    const auto partial = slices(row0, rows);
    for (int j = 0; j < e.n; ++j) slot(j) = partial(j);
}

}  // namespace zqblaslt::gemv_impl::mixed
