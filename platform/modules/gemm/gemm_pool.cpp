/*
 * Splits loops over matrix columns or plain indices into TBB tasks, calling back through a
 * function pointer and an opaque context. Both loops build one handoff on the calling thread and
 * run each task's body through it.
 */
#include "gemm_pool.h"

#include <algorithm>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include "zq_pool_handoff.h"

namespace zqgemm {

void forEachColumnChunk(bool serial, int64_t rows, int64_t cols, ChunkFn fn, void* context) {
    constexpr int64_t kChunkRows = 8192;
    constexpr int64_t kTaskElements = 32768;
    if (rows <= 0 || cols <= 0) return;
    // Up to 32768 elements stay on the calling thread even when `serial` is false.
    if (serial || rows * cols <= kTaskElements) {
        for (int64_t j = 0; j < cols; ++j) fn(context, j, 0, rows);
        return;
    }
    // Tall columns split into near-equal chunks: 20000 rows give perColumn 3 and chunkRows 6667,
    // so the last chunk is [13334, 20000), and grain is 4 chunks.
    const int64_t perColumn = (rows + kChunkRows - 1) / kChunkRows;
    const int64_t chunkRows = (rows + perColumn - 1) / perColumn;
    const int64_t grain = std::max<int64_t>(1, kTaskElements / chunkRows);
    const zqpool::PoolHandoff handoff;
    tbb::parallel_for(tbb::blocked_range<int64_t>(0, perColumn * cols, grain),
                      [&](const tbb::blocked_range<int64_t>& r) {
                          zqpool::runHandedOff(handoff, [&] {
                              for (int64_t t = r.begin(); t < r.end(); ++t) {
                                  const int64_t j = t / perColumn;
                                  const int64_t i0 = (t % perColumn) * chunkRows;
                                  fn(context, j, i0, std::min(rows, i0 + chunkRows));
                              }
                          });
                      });
}

void forEachIndex(size_t count, IndexFn fn, void* context) {
    const zqpool::PoolHandoff handoff;
    tbb::parallel_for(size_t(0), count,
                      [&](size_t i) { zqpool::runHandedOff(handoff, [&] { fn(context, i); }); });
}

}  // namespace zqgemm
