// Element-wise work of the GEMM kernels on the platform's pool. The launch-level
// entry runs inside the pool's arena, so these loops use its workers.
#pragma once

#include <algorithm>
#include <cstdint>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

namespace zqgemm {

// Runs fn(j, i0, i1) over rows [i0, i1) of every column j of a rows x cols
// matrix: on the calling thread when `serial`, else in chunks on the pool.
template <class Fn>
void forEachColumnChunk(bool serial, int64_t rows, int64_t cols, Fn fn) {
    constexpr int64_t kChunkRows = 8192;
    constexpr int64_t kTaskElements = 32768;
    if (rows <= 0 || cols <= 0) return;
    if (serial || rows * cols <= kTaskElements) {
        for (int64_t j = 0; j < cols; ++j) fn(j, int64_t(0), rows);
        return;
    }
    const int64_t perColumn = (rows + kChunkRows - 1) / kChunkRows;
    const int64_t chunkRows = (rows + perColumn - 1) / perColumn;
    const int64_t grain = std::max<int64_t>(1, kTaskElements / chunkRows);
    tbb::parallel_for(tbb::blocked_range<int64_t>(0, perColumn * cols, grain), [&](const tbb::blocked_range<int64_t>& r) {
        for (int64_t t = r.begin(); t < r.end(); ++t) {
            const int64_t j = t / perColumn;
            const int64_t i0 = (t % perColumn) * chunkRows;
            fn(j, i0, std::min(rows, i0 + chunkRows));
        }
    });
}

}  // namespace zqgemm
