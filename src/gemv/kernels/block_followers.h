// The blocks a GEMV block takes over from its worker's run (the blocks after
// it along x), and does their work itself.
//
// Non-transposed kernels: the rows a block works on are its own tile of rows
// and those of the blocks it takes over. Rows are independent in these
// kernels (every row's chains get the same products in the same order
// whatever else runs with them), so a wider strip gives the same results
// while each column of A is read in longer pieces; and the rows' results,
// formed by the same steps for every row, are formed for several rows at
// once. Transposed kernels whose blocks each sum whole columns: the columns
// are independent, and the columns a block takes over share its set-up.
#pragma once

#include <algorithm>

#include <zq_device_followers.h>

namespace zqblaslt::gemv_impl {

struct RowStrip {
    long long first;  // first row
    int rows;         // rows from `first`, clipped to the matrix
    // Distance between the chain groups of the strip's rows in scratch: a
    // whole number of lines plus one, so that the groups' chains of one row
    // do not all fall into one set of the first-level cache.
    int stride() const { return (rows + 15) / 16 * 16 + 16; }
};

// The strip of block `blockX` of `tileRows` rows of `elementBytes` each over
// `total` rows, for a kernel with `chainsPerRow` running sums per row:
// followers are taken while their tiles hold rows, and while the strip's
// chains stay within a budget that the second-level cache holds (the block's
// own tile always counts). Tiles whose pieces of a column are long already
// take none: a block taken over can no longer go to an idle worker, and
// longer pieces gain little.
inline RowStrip take_row_strip(unsigned blockX, int tileRows, int total, int chainsPerRow, int elementBytes)
{
    constexpr long long kMaxRows = 2048, kMaxChains = 1 << 15, kLongPieceBytes = 2048;
    const long long first = static_cast<long long>(blockX) * tileRows;
    const long long left = total - first;
    if (left <= 0) return {first, 0};
    if (static_cast<long long>(tileRows) * elementBytes >= kLongPieceBytes)
        return {first, static_cast<int>(std::min<long long>(left, tileRows))};
    const long long maxRows = std::min(kMaxRows, kMaxChains / std::max(chainsPerRow, 1));
    const long long withRows = (left - 1) / tileRows;  // followers whose tiles hold rows
    const int most = static_cast<int>(std::clamp<long long>(maxRows / tileRows - 1, 0, withRows));
    const int blocks = 1 + (most > 0 ? zqBlockTakeFollowers(most) : 0);
    return {first, static_cast<int>(std::min<long long>(left, static_cast<long long>(blocks) * tileRows))};
}

// The columns a transposed GEMV block whose threads sum one whole column runs:
// its own and those of the blocks after it along x that it takes over, up to
// `mostColumns` and some megabytes of A (`columnBytes` a column, counted at
// the width its elements are summed in): a block taken over can no longer go
// to an idle worker.
inline int take_columns(long long columnBytes, int mostColumns)
{
    constexpr long long kMostTakenBytes = 2 << 20;
    const long long fit = kMostTakenBytes / std::max<long long>(1, columnBytes);
    return 1 + zqBlockTakeFollowers(static_cast<int>(std::clamp<long long>(fit, 1, mostColumns)) - 1);
}

}  // namespace zqblaslt::gemv_impl

